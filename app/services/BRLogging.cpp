/*
 * Defines the two categories whose names decide which log file receives a message.
 */
#include "BRLogging.h"

Q_LOGGING_CATEGORY(lcApplication, "brimlet.application")
Q_LOGGING_CATEGORY(lcSync, "brimlet.sync")
