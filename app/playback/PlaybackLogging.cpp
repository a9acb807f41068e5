#include "PlaybackLogging.h"

Q_LOGGING_CATEGORY(lcPlayback, "brimlet.playback")
