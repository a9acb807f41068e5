/*
 * Defines the one lcFiles category object that its header declares.
 */
#include "PlatformLogging.h"

Q_LOGGING_CATEGORY(lcFiles, "brimlet.files")
