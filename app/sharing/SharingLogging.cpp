/*
 * Defines the lcSharing logging category under the name "brimlet.sharing".
 */
#include "SharingLogging.h"

Q_LOGGING_CATEGORY(lcSharing, "brimlet.sharing")
