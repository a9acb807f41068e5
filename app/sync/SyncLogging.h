#pragma once

#include <QLoggingCategory>

// The sync handlers, the cloud account and the local push; written to "Sync.Log".
Q_DECLARE_LOGGING_CATEGORY(lcSync)
