#include "MediaLogging.h"

Q_LOGGING_CATEGORY(lcMedia, "brimlet.media")
