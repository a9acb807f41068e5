#pragma once

#include <QObject>
#include <QString>

class QWidget;

// The controller of the credentials window ("HTTPAuthenticationView"): a text naming the host, a
// user-name field, a secure password field, OK (enabled while a user name is entered) and Cancel.
// Like a window controller it owns its window; the window is built when first needed.
class BRAuthenticationWindowController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString host READ host WRITE setHost)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword)
    Q_PROPERTY(bool canAuthenticate READ canAuthenticate NOTIFY canAuthenticateChanged)
public:
    enum ModalCode { AuthenticateCode = 0, CancelCode = 1 };

    explicit BRAuthenticationWindowController(QObject* parent = nullptr);
    ~BRAuthenticationWindowController() override;

    QString host() const { return m_host; }
    void setHost(const QString& host);
    QString username() const { return m_username; }
    void setUsername(const QString& username);
    QString password() const { return m_password; }
    void setPassword(const QString& password);
    bool canAuthenticate() const { return !m_username.isEmpty(); }

    void setWindowTitle(const QString& title);
    QWidget* window();

    // Beeps and shows the window application-modal; modalRunEnded reports how it ended.
    void runModal();

public Q_SLOTS:
    void authenticate();
    void cancel();

Q_SIGNALS:
    void usernameChanged(const QString& username);
    void canAuthenticateChanged(bool canAuthenticate);
    void modalRunEnded(int code);

private:
    void windowDidLoad();
    void endModal(int code);

    QString m_host;
    QString m_username;
    QString m_password;
    QString m_title;
    QWidget* m_window = nullptr;
    bool m_running = false;
};
