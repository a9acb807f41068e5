#pragma once

#include "Url.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

class BRAuthenticationWindowController;

// Runs the credentials window for one request and reports the answer. Main thread only. The
// window is application-modal; the completion runs when the user presses OK or Cancel.
class HTTPAuthentication : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(bool ok, const QString& username, const QString& password)>;

    explicit HTTPAuthentication(QObject* parent = nullptr);
    ~HTTPAuthentication() override;

    // Titled "Authentication failed" when failedBefore, else "Authentication", naming url's host.
    void showAuthenticationDialogCompletion(Completion completion);
    void showAuthenticationDialogWithTitle(const QString& title, const QString& host, Completion completion);
    // Ends a running prompt as if Cancel had been pressed.
    void dismissAnimated(bool animated = false);

    const Url& url() const { return m_url; }
    void setUrl(const Url& url) { m_url = url; }
    bool failedBefore() const { return m_failedBefore; }
    void setFailedBefore(bool failed) { m_failedBefore = failed; }
    // The caller's user name; not put into the window.
    const QString& username() const { return m_username; }
    void setUsername(const QString& username) { m_username = username; }
    const QVariant& userInfo() const { return m_userInfo; }
    void setUserInfo(const QVariant& info) { m_userInfo = info; }
    BRAuthenticationWindowController* windowController() const { return m_windowController; }

private:
    Url m_url;
    bool m_failedBefore = false;
    QString m_username;
    QVariant m_userInfo;
    BRAuthenticationWindowController* m_windowController = nullptr; // a child: goes with this object
};
