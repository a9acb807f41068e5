#pragma once

#include <QString>

#include <atomic>
#include <memory>

class QObject;
class QProcess;
class QThread;

// A stand-in for the desktop's secret service on a private session bus of its own: a dbus-daemon it
// starts, and on that bus "org.freedesktop.secrets" as a service that has no keyring yet. Storing a
// password there asks for a new keyring, and that question (a prompt) stays open until the caller
// dismisses it, as a keyring waiting for the user does; a prompt left open is dismissed by the
// stand-in after kWaitTimeoutMs, so a failing test cannot hang. It answers on a thread of its own,
// so a thread blocked on the service does not block it.
//
// Point the process at busAddress() (DBUS_SESSION_BUS_ADDRESS) before libsecret is first used.
class SecretServiceStandIn {
public:
    SecretServiceStandIn();
    ~SecretServiceStandIn();
    SecretServiceStandIn(const SecretServiceStandIn&) = delete;
    SecretServiceStandIn& operator=(const SecretServiceStandIn&) = delete;

    // False when no bus could be started (dbus-daemon missing).
    bool isRunning() const { return !m_address.isEmpty(); }
    QString busAddress() const { return m_address; }

    // Prompts shown to the user, dismissed by the caller, and dismissed by the stand-in's own limit.
    int promptsShown() const { return m_state->shown.load(); }
    int promptsDismissed() const { return m_state->dismissed.load(); }
    int promptsExpired() const { return m_state->expired.load(); }

    struct State {
        std::atomic<int> shown{0};
        std::atomic<int> dismissed{0};
        std::atomic<int> expired{0};
    };

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::unique_ptr<QProcess> m_daemon;
    QThread* m_thread = nullptr;
    QObject* m_home = nullptr; // lives on the thread; the service's objects are its children
    QString m_address;
};
