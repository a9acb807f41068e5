/*
 * Shows the state of the cloud account and starts logging in or out, creating an account and
 * resetting the password. The pane keeps no account state of its own: update() derives each text
 * and each enabled button from the CloudAccountService, at the start, when the service reports a
 * change and right after a sign-out. The button actions ask the service again before acting, and
 * after a completed sign-in or account creation they start a sync.
 */
#include "BRSyncPreferencesController.h"

#include "CloudAccountService.h"
#include "Localization.h"
#include "UserDefaults.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

// A null service is replaced by the unavailable() one, so the other methods use m_cloud without a
// check.
BRSyncPreferencesController::BRSyncPreferencesController(CloudAccountService* cloud, QWidget* parent)
    : BRPreferencesPane(QStringLiteral("sync"), QStringLiteral("Sync"), QStringLiteral("SWSync"), parent),
      m_cloud(cloud ? cloud : &CloudAccountService::unavailable()) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(24, 20, 24, 20);
    grid->setColumnStretch(1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Account:"), this), 0, 0, Qt::AlignRight);
    m_account = new QLabel(this);
    m_account->setObjectName(QStringLiteral("account"));
    m_account->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(m_account, 0, 1);
    m_description = new QLabel(this);
    m_description->setObjectName(QStringLiteral("descriptionTextField"));
    m_description->setWordWrap(true);
    m_description->setMinimumWidth(380);
    grid->addWidget(m_description, 1, 1);
    m_warning = new QLabel(this);
    m_warning->setObjectName(QStringLiteral("accountWarningTextField"));
    m_warning->setWordWrap(true);
    m_warning->setStyleSheet(QStringLiteral("color: #a04000;"));
    grid->addWidget(m_warning, 2, 1);
    auto* buttons = new QHBoxLayout;
    // Created without a title, as update() sets "Log In…" or "Log Out" according to the account.
    m_login = new QPushButton(this);
    m_login->setObjectName(QStringLiteral("loginButton"));
    m_createAccount = new QPushButton(ls(QStringLiteral("Create Account…")), this);
    m_createAccount->setObjectName(QStringLiteral("createAccountButton"));
    m_forgotPassword = new QPushButton(ls(QStringLiteral("Forgot Password…")), this);
    m_forgotPassword->setObjectName(QStringLiteral("forgotPasswordButton"));
    buttons->addWidget(m_login);
    buttons->addWidget(m_createAccount);
    buttons->addStretch(1);
    buttons->addWidget(m_forgotPassword);
    grid->addLayout(buttons, 3, 1);
    connect(m_login, &QPushButton::clicked, this, &BRSyncPreferencesController::loginAction);
    connect(m_createAccount, &QPushButton::clicked, this, &BRSyncPreferencesController::createAccountAction);
    connect(m_forgotPassword, &QPushButton::clicked, this,
            &BRSyncPreferencesController::forgotPasswordAction);
    // The observer is registered with this pane, and the direct call after it fills the labels for
    // the first time, before any change is reported.
    m_cloud->observeChanges(this, [this] { update(); });
    update();
}

// Goes by the address alone, not by whether syncing is on: an account with a known address is
// shown even while nothing is synchronized.
QString BRSyncPreferencesController::account() const {
    return canSetup() ? ls(QStringLiteral("Not logged in")) : m_cloud->emailAddress();
}

// The condition must stay the same as the one at the top of loginAction(), or the button would do
// something other than it says. An account that syncs but needs its password again gets "Log In…".
QString BRSyncPreferencesController::loginButtonTitle() const {
    return m_cloud->isSyncingEnabled() && !m_cloud->needsPassword() ? ls(QStringLiteral("Log Out"))
                                                                    : ls(QStringLiteral("Log In…"));
}

// The missing password is tested first, as it stops syncing now, while a login kept for this run
// matters at the next launch. An empty result means there is nothing to warn about, and update()
// then hides the label.
QString BRSyncPreferencesController::passwordWarning() const {
    if (m_cloud->needsPassword())
        return ls(QStringLiteral("Your Brimlet Cloud password could not be kept since the last launch, as no "
                                 "password store (secret service) is running. Nothing is synchronized until "
                                 "you log in again."));
    if (m_cloud->keepsTokenForThisRunOnly())
        return ls(QStringLiteral("No password store (secret service) is running: your login is kept only "
                                 "until Brimlet quits, and you will be asked for your password at the next "
                                 "launch."));
    return QString();
}

// Tells apart syncing and not syncing; a password that has to be entered again is left to
// passwordWarning().
QString BRSyncPreferencesController::descriptionTextFieldValue() const {
    if (m_cloud->isSyncingEnabled())
        return ls(QStringLiteral("You are currently logged into an Brimlet Cloud account. Changes are "
                                 "synchronized in the background and pushed to your other devices."));
    return ls(QStringLiteral("Your are currently not logged into an Brimlet Cloud account. Click on 'Log "
                             "in' to add your existing account or click on 'Create Account' to create a "
                             "new one."));
}

// An empty address stands for no account, which is what allows creating one.
bool BRSyncPreferencesController::canSetup() const {
    return m_cloud->emailAddress().isEmpty();
}

void BRSyncPreferencesController::update() {
    const bool syncing = m_cloud->isSyncingEnabled();
    m_account->setText(account());
    m_description->setText(descriptionTextFieldValue());
    m_login->setText(loginButtonTitle());
    // Syncing alone is enough to enable the button, so logging out stays possible when the service
    // cannot sign in.
    m_login->setEnabled(syncing || m_cloud->canSignIn());
    m_createAccount->setEnabled(canSetup() && m_cloud->canCreateAccount());
    m_forgotPassword->setEnabled(!m_cloud->resetPasswordURL().isEmpty());
    // Applies when the service offers neither sign-in nor account creation and nothing syncs. It
    // takes the place of the password warning, which asks for a login that could not be made. With
    // syncing on and both offers missing it is false, and passwordWarning() decides.
    const bool unavailable = !m_cloud->canSignIn() && !m_cloud->canCreateAccount() && !syncing;
    const QString warning = unavailable ? ls(QStringLiteral("Signing in to Brimlet Cloud is not available in "
                                                            "this version of Brimlet."))
                                        : passwordWarning();
    m_warning->setText(warning);
    m_warning->setVisible(!warning.isEmpty());
}

// Logs out or opens the sign-in sheet, depending on the state at the moment of the click. An
// account that needs its password goes to the sheet and is not signed out.
void BRSyncPreferencesController::loginAction() {
    if (m_cloud->isSyncingEnabled() && !m_cloud->needsPassword()) {
        // Signing out asks nothing: the account goes and syncing stops at once.
        m_cloud->signOut();
        update();
        return;
    }
    if (!m_cloud->canSignIn())
        return;
    // The sheet's callback may come after the pane is gone, so it holds a guarded pointer and then
    // does nothing. The service is reached through that pointer for the same reason.
    QPointer<BRSyncPreferencesController> self(this);
    m_cloud->beginSignInSheet(window(), [self] {
        if (self)
            self->m_cloud->syncAll();
    });
}

void BRSyncPreferencesController::createAccountAction() {
    if (!m_cloud->canCreateAccount())
        return;
    // The address of the privacy policy is read from the user defaults on each call, so a changed
    // value is used the next time the sheet opens.
    const QUrl policy(
        UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("CloudPrivacyPolicyURL")));
    QPointer<BRSyncPreferencesController> self(this);
    m_cloud->beginCreateAccountSheet(window(), policy, [self] {
        if (self)
            self->m_cloud->syncAll();
    });
}

void BRSyncPreferencesController::forgotPasswordAction() {
    const QUrl url = m_cloud->resetPasswordURL();
    // Only web addresses are handed to the desktop; a file or mailto URL, or an empty one, which
    // has no scheme, is ignored. QUrl stores the scheme in lower case, so "HTTPS" matches as well.
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        QDesktopServices::openUrl(url);
}
