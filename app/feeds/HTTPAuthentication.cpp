/*
 * Shows a credentials window and turns the code its modal run ends with into one completion call.
 * The URL and the failedBefore flag have to be set before the dialog is shown, because the title
 * and host are taken from them at that moment.
 */
#include "HTTPAuthentication.h"

#include "BRAuthenticationWindowController.h"
#include "Localization.h"

HTTPAuthentication::HTTPAuthentication(QObject* parent) : QObject(parent) {}

HTTPAuthentication::~HTTPAuthentication() = default;

void HTTPAuthentication::showAuthenticationDialogCompletion(Completion completion) {
    const QString title =
        m_failedBefore ? ls(QStringLiteral("Authentication failed")) : ls(QStringLiteral("Authentication"));
    showAuthenticationDialogWithTitle(title, m_url.host(), std::move(completion));
}

void HTTPAuthentication::showAuthenticationDialogWithTitle(const QString& title, const QString& host,
                                                           Completion completion) {
    if (m_windowController)
        m_windowController->deleteLater();
    auto* controller = new BRAuthenticationWindowController(this);
    m_windowController = controller;
    connect(controller, &QObject::destroyed, this, [this, controller] {
        // A replaced window is destroyed later, from the event loop, when the pointer may already
        // name its successor. The comparison keeps that late signal from clearing the newer
        // window.
        if (m_windowController == controller)
            m_windowController = nullptr;
    });
    controller->setHost(host);
    controller->setWindowTitle(title);
    connect(controller, &BRAuthenticationWindowController::modalRunEnded, this,
            [controller, completion](int code) {
                if (!completion)
                    return;
                // Any code other than CancelCode counts as an answer. An empty password field is
                // passed on as a null QString, which is what CredentialsPrompt promises its
                // callers.
                if (code == BRAuthenticationWindowController::CancelCode)
                    completion(false, QString(), QString());
                else
                    completion(true, controller->username(),
                               controller->password().isEmpty() ? QString() : controller->password());
            });
    controller->runModal();
}

void HTTPAuthentication::dismissAnimated(bool) {
    if (m_windowController)
        m_windowController->cancel();
}
