/*
 * Holds the single definition of lcPulse that its users link to.
 */
#include "PulseLogging.h"

Q_LOGGING_CATEGORY(lcPulse, "brimlet.playback.devices")
