#pragma once

#include <QLoggingCategory>

// The subsystem's log messages; warnings and errors go to "Application.Log".
Q_DECLARE_LOGGING_CATEGORY(lcFeeds)
