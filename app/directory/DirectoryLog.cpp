/*
 * Defines the logging category lcDirectory under the name "brimlet.directory".
 */
#include "DirectoryLog.h"

Q_LOGGING_CATEGORY(lcDirectory, "brimlet.directory")
