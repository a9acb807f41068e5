#pragma once

#include <QLoggingCategory>

// The application object's own messages. Messages of "brimlet.sync" go to "Sync.Log", those of
// every other "brimlet.*" category to "Application.Log".
Q_DECLARE_LOGGING_CATEGORY(lcApplication)
