/*
 * Defines the logging category that the qCWarning calls of the feed code name.
 */
#include "FeedsLogging.h"

Q_LOGGING_CATEGORY(lcFeeds, "brimlet.feeds")
