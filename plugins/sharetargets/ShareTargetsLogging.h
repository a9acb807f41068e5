#pragma once

#include <QLoggingCategory>

// The ShareTargets and Tipjar services' messages.
Q_DECLARE_LOGGING_CATEGORY(lcShareTargets)
