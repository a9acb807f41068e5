/*
 * Defines the logging category that carries the "brimlet.sharing" messages.
 */
#include "SharingLog.h"

Q_LOGGING_CATEGORY(lcSharing, "brimlet.sharing")
