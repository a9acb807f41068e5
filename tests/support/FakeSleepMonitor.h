#pragma once

#include "SleepMonitor.h"

// A sleep notice the test sends.
class FakeSleepMonitor : public SleepMonitor {
    Q_OBJECT
public:
    using SleepMonitor::SleepMonitor;
    void sleep() { Q_EMIT willSleep(); }
    void wake() { Q_EMIT didWake(); }
};
