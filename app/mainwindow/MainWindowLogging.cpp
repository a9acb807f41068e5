/*
 * Defines the logging category whose output can be switched by its name.
 */
#include "MainWindowLogging.h"

Q_LOGGING_CATEGORY(lcMainWindow, "brimlet.mainwindow")
