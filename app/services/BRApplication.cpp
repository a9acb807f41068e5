#include "BRApplication.h"

#include "MainThread.h"
#include "OperationQueue.h"
#include "UserDefaults.h"

#include <QThread>

namespace {
BRApplication* g_application = nullptr;
}

BRApplication* BRApplication::sharedApplication() {
    if (!g_application)
        g_application = new BRApplication;
    return g_application;
}

void BRApplication::resetSharedApplicationForTesting() {
    delete g_application;
    g_application = nullptr;
}

BRApplication::BRApplication()
    : m_applicationLogger(std::make_unique<Logger>(QStringLiteral("Application.Log"))),
      m_syncLogger(std::make_unique<Logger>(QStringLiteral("Sync.Log"))) {}

BRApplication::~BRApplication() {
    if (m_mainQueue) {
        m_mainQueue->cancelAllOperations();
        delete m_mainQueue;
    }
}

void BRApplication::setNetworkAccessTechnology(int technology) {
    m_networkAccessTechnology = technology;
    Q_EMIT networkAccessTechnologyChanged(technology);
}

void BRApplication::retainNetworkActivity() {
    const int count = ++m_networkActivity;
    QMetaObject::invokeMethod(this, [this, count] { Q_EMIT networkActivityCountChanged(count); }, Qt::QueuedConnection);
}

void BRApplication::releaseNetworkActivity() {
    int current = m_networkActivity.load();
    while (current > 0 && !m_networkActivity.compare_exchange_weak(current, current - 1)) {
    }
    const int count = m_networkActivity.load();
    QMetaObject::invokeMethod(this, [this, count] { Q_EMIT networkActivityCountChanged(count); }, Qt::QueuedConnection);
}

OperationQueue* BRApplication::mainQueue() {
    if (!m_mainQueue)
        m_mainQueue = new OperationQueue(QStringLiteral("BRApplication.mainQueue"), 4);
    return m_mainQueue;
}

void BRApplication::playUISound(const QString& name) {
    if (!UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("UISoundEnabled")))
        return;
    if (m_isPlaybackPaused && !m_isPlaybackPaused())
        return;
    if (m_soundPlayer)
        m_soundPlayer(name);
}

void PlayUISound(const QString& name, int) { BRApplication::sharedApplication()->playUISound(name); }
