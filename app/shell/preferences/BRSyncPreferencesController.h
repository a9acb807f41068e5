#pragma once

#include "PreferencesController.h"

class CloudAccountService;
class QLabel;
class QPushButton;

// The Sync pane: the cloud account's state, and signing in, creating an account, signing out and
// the reset-password page. The account and its sheets are the cloud account service's; the pane
// starts them and follows its state. An action the service cannot run has its button disabled.
class BRSyncPreferencesController : public BRPreferencesPane {
    Q_OBJECT
public:
    // Without a cloud account service the pane offers none of the actions.
    explicit BRSyncPreferencesController(CloudAccountService* cloud = nullptr, QWidget* parent = nullptr);

    QString account() const;
    QString loginButtonTitle() const;
    QString descriptionTextFieldValue() const;
    bool canSetup() const;
    // Why the account's login does not last (no secret service), or nothing.
    QString passwordWarning() const;

    void loginAction();
    void createAccountAction();
    void forgotPasswordAction();

    QLabel* accountTextField() const { return m_account; }
    QLabel* descriptionTextField() const { return m_description; }
    QLabel* accountWarningTextField() const { return m_warning; }
    QPushButton* loginButton() const { return m_login; }
    QPushButton* createAccountButton() const { return m_createAccount; }
    QPushButton* forgotPasswordButton() const { return m_forgotPassword; }

    // Re-reads the service's state into the controls.
    void update();

private:
    CloudAccountService* m_cloud = nullptr;
    QLabel* m_account = nullptr;
    QLabel* m_description = nullptr;
    QLabel* m_warning = nullptr;
    QPushButton* m_login = nullptr;
    QPushButton* m_createAccount = nullptr;
    QPushButton* m_forgotPassword = nullptr;
};
