/*
 * Defines the category behind lcShareTargets, which logging rules can filter as
 * "brimlet.sharetargets".
 */
#include "ShareTargetsLogging.h"

Q_LOGGING_CATEGORY(lcShareTargets, "brimlet.sharetargets")
