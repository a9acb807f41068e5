/*
 * Defines the log category that carries the name "brimlet.metadata".
 */
#include "MetadataLogging.h"

Q_LOGGING_CATEGORY(lcMetadata, "brimlet.metadata")
