/*
 * Defines the log categories, each with the name that logging filter rules match.
 */
#include "MediaLogging.h"

Q_LOGGING_CATEGORY(lcMedia, "brimlet.media")
Q_LOGGING_CATEGORY(lcMetadata, "brimlet.metadata")
Q_LOGGING_CATEGORY(lcArtwork, "brimlet.media.artwork")
