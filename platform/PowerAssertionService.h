#pragma once

#include "PowerAssertions.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

// Power assertions through the desktop's D-Bus services: the display one through the
// freedesktop ScreenSaver inhibitor on the session bus, the system one as an "idle" inhibitor
// lock of logind on the system bus. Calls are made without waiting; an assertion whose request
// fails is logged and counts as given back.
class PowerAssertionService : public QObject, public PowerAssertions {
    Q_OBJECT
public:
    struct Endpoint {
        QString service;
        QString path;
        QString interface;
    };
    struct Settings {
        Endpoint screenSaver{QStringLiteral("org.freedesktop.ScreenSaver"),
                             QStringLiteral("/org/freedesktop/ScreenSaver"),
                             QStringLiteral("org.freedesktop.ScreenSaver")};
        Endpoint login{QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                       QStringLiteral("org.freedesktop.login1.Manager")};
        QString applicationName = QStringLiteral("Brimlet");
    };

    // The session bus for the display assertion, the system bus for the system one.
    PowerAssertionService(const QDBusConnection& sessionBus, const QDBusConnection& systemBus,
                          const Settings& settings, QObject* parent = nullptr);
    explicit PowerAssertionService(QObject* parent = nullptr);
    ~PowerAssertionService() override;

    quint32 create(Type type, const QString& name) override;
    bool release(quint32 identifier) override;

    // True once the service has granted the assertion (for tests and diagnostics).
    bool isGranted(quint32 identifier) const;

private:
    struct Assertion {
        Type type;
        bool granted = false;
        quint32 cookie = 0; // ScreenSaver
        int fd = -1;        // logind lock
    };
    void giveBack(const Assertion& assertion);

    QDBusConnection m_sessionBus;
    QDBusConnection m_systemBus;
    Settings m_settings;
    quint32 m_nextIdentifier = 1;
    QHash<quint32, Assertion> m_assertions;
};
