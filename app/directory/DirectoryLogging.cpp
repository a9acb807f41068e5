/*
 * Defines lcDirectory, the logging category named "brimlet.directory".
 */
#include "DirectoryLogging.h"

Q_LOGGING_CATEGORY(lcDirectory, "brimlet.directory")
