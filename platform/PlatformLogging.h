#pragma once

#include <QLoggingCategory>

// The platform layer's file writes (atomic replacement, permissions).
Q_DECLARE_LOGGING_CATEGORY(lcFiles)
