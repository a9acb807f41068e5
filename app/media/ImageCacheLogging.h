#pragma once

#include <QLoggingCategory>

// The artwork cache and its fetch operations.
Q_DECLARE_LOGGING_CATEGORY(lcArtwork)
