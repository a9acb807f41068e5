#pragma once

#include <QLoggingCategory>

// The application object's own messages, and the sync log: messages of "brimlet.sync" go to
// "Sync.Log", those of every other "brimlet.*" category to "Application.Log".
Q_DECLARE_LOGGING_CATEGORY(lcApplication)
Q_DECLARE_LOGGING_CATEGORY(lcSync)
