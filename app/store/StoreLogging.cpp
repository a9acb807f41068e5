/*
 * Defines the logging category that the store's warnings are written to.
 */
#include "StoreLogging.h"

Q_LOGGING_CATEGORY(lcStore, "brimlet.store")
