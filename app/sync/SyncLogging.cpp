/*
 * Defines the logging category whose name, "brimlet.sync", Qt's filter rules match.
 */
#include "SyncLogging.h"

Q_LOGGING_CATEGORY(lcSync, "brimlet.sync")
