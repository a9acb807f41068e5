#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

#include <memory>

class QLockFile;

// One instance per user: the first launch owns a name on the session bus and offers the
// org.freedesktop.Application interface there; a later launch hands its URLs and files to it
// (Open) or asks it to come forward (Activate), and then exits. Whoever runs also holds a lock
// file in the profile folder, so that no second process opens the same store and settings: not
// when the running instance is too busy to answer on the bus, nor when there is no bus at all.
class BRSingleInstance : public QObject {
    Q_OBJECT
public:
    static QString defaultServiceName() { return QStringLiteral("org.brimlet.Brimlet"); }
    static QString objectPathFor(const QString& serviceName);

    explicit BRSingleInstance(const QString& serviceName = defaultServiceName(),
                              const QDBusConnection& connection = QDBusConnection::sessionBus(),
                              QObject* parent = nullptr);
    ~BRSingleInstance() override;

    // The folder whose lock this process takes; none means the documents folder of the profile.
    void setProfileFolder(const QString& folder) { m_profileFolder = folder; }
    static QString lockFileName() { return QStringLiteral(".Brimlet.lock"); }

    // True when this process is the one instance and holds the profile (also when there is no
    // session bus to ask); false when this process should exit: another instance has taken the
    // arguments, or holds the profile without answering (isBusy()), or the profile's lock cannot
    // be written (lockFailure()).
    bool claim(const QStringList& uris);
    bool isPrimary() const { return m_primary; }
    bool isBusy() const { return m_busy; }
    // Why the profile's lock could not be written although nobody holds it (its folder and the
    // system's reason, as the end of a sentence); empty when it was not that.
    QString lockFailure() const { return m_lockFailure; }
    // What a launch that found the profile held tells the user.
    static QString busyMessage();

    // Command-line arguments as URIs: a URL (anything that starts with a scheme) is kept exactly
    // as given; anything else is a file, made absolute.
    static QStringList urisFromArguments(const QStringList& arguments);

    // Called by the bus interface.
    void activate();
    void open(const QStringList& uris);

Q_SIGNALS:
    void activated();
    void openRequested(const QStringList& uris);

private:
    bool lockProfile();
    void releaseServiceName();

    QString m_serviceName;
    QString m_profileFolder;
    std::unique_ptr<QLockFile> m_profileLock;
    QDBusConnection m_connection;
    bool m_primary = false;
    bool m_registered = false;
    bool m_busy = false;
    QString m_lockFailure;
};
