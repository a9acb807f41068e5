/*
 * Defines the application category, whose "brimlet." prefix gets its messages into the log file.
 */
#include "ServicesLogging.h"

Q_LOGGING_CATEGORY(lcApplication, "brimlet.application")
