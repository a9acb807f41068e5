#pragma once

#include <QLoggingCategory>

// The sound server's connection and its output devices.
Q_DECLARE_LOGGING_CATEGORY(lcPulse)
