/*
 * Two sheets share one flow here: the base class owns the fields, the button state and the life of
 * the request, while the subclasses supply the request and the failure texts. A subclass
 * constructor calls buildInterface, then beginLoginSheet fills in a known account and shows the
 * sheet. Edits land in m_email and m_password, and updateControls derives the enabled state from
 * them and from m_signingIn. attempt queues one request at a time; its callbacks may run after the
 * sheet has been deleted, so they check a QPointer before touching it.
 */
#include "BRCloudAccountSheet.h"

#include "AlertPresenter.h"
#include "BRApplication.h"
#include "BRCloudAccount.h"
#include "BRCloudManager.h"
#include "BRCloudRequest.h"
#include "DatabaseManager.h"
#include "Localization.h"
#include "OperationQueue.h"
#include "SheetPresenter.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Blanks and tabs only, at both ends: the address is sent as the user meant it.
QString trimmedAddress(const QString& address) {
    qsizetype start = 0;
    qsizetype end = address.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(address.at(start)))
        ++start;
    while (end > start && blank(address.at(end - 1)))
        --end;
    return address.mid(start, end - start);
}
} // namespace

BRCloudAccountSheet::BRCloudAccountSheet(QWidget* parent) : QDialog(parent) {
    // A closed sheet deletes itself, so a pointer from beginLoginSheet must not be used after the
    // sheet has closed.
    setAttribute(Qt::WA_DeleteOnClose);
}

void BRCloudAccountSheet::buildInterface(const QString& title, const QString& actionTitle, QWidget* extra) {
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_emailField = new QLineEdit(this);
    m_emailField->setObjectName(QStringLiteral("email"));
    m_passwordField = new QLineEdit(this);
    m_passwordField->setObjectName(QStringLiteral("password"));
    m_passwordField->setEchoMode(QLineEdit::Password);
    // Room for a whole e-mail address of usual length.
    const int fieldWidth = fontMetrics().averageCharWidth() * 36;
    m_emailField->setMinimumWidth(fieldWidth);
    m_passwordField->setMinimumWidth(fieldWidth);
    form->addRow(ls(QStringLiteral("E-mail:")), m_emailField);
    form->addRow(ls(QStringLiteral("Password:")), m_passwordField);
    layout->addLayout(form);
    if (extra)
        layout->addWidget(extra);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->hide();
    layout->addWidget(m_progress);
    m_buttons = new QDialogButtonBox(this);
    m_buttons->addButton(QDialogButtonBox::Cancel);
    QPushButton* action = m_buttons->addButton(actionTitle, QDialogButtonBox::AcceptRole);
    action->setDefault(true);
    layout->addWidget(m_buttons);
    // Only the rejected signal closes the sheet directly. The action button runs attempt instead,
    // and accept is called once an account is stored.
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(action, &QPushButton::clicked, this, &BRCloudAccountSheet::attempt);
    // textEdited fires for typing but not for setText, so setEmail and setPassword can fill the
    // fields without coming back through these handlers.
    connect(m_emailField, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_email = text;
        updateControls();
    });
    connect(m_passwordField, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_password = text;
        updateControls();
    });
    updateControls();
}

void BRCloudAccountSheet::awakeFromNib() {
    BRCloudManager* manager = m_manager ? m_manager : BRCloudManager::sharedManager();
    if (const BRCloudAccount* account = manager->account()) {
        setEmail(account->emailAddress());
        setPassword(QStringLiteral("••••••••"));
    }
}

void BRCloudAccountSheet::setEmail(const QString& email) {
    m_email = email;
    // An equal text is not set again, because setText moves the cursor to the end and clears the
    // undo history. The pointer is null until buildInterface has run.
    if (m_emailField && m_emailField->text() != email)
        m_emailField->setText(email);
    updateControls();
}

void BRCloudAccountSheet::setPassword(const QString& password) {
    m_password = password;
    if (m_passwordField && m_passwordField->text() != password)
        m_passwordField->setText(password);
    updateControls();
}

bool BRCloudAccountSheet::canSetup() const {
    return !m_signingIn && !m_email.isEmpty() && hasPassword();
}

void BRCloudAccountSheet::updateControls() {
    if (m_buttons) {
        // Buttons are found by role, so Cancel stays enabled while a request runs and the user can
        // leave at that point.
        for (QAbstractButton* button : m_buttons->buttons()) {
            if (m_buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
                button->setEnabled(canSetup());
        }
    }
    if (m_emailField)
        m_emailField->setEnabled(canEdit());
    if (m_passwordField)
        m_passwordField->setEnabled(canEdit());
    if (m_progress)
        m_progress->setVisible(m_signingIn);
    // Sent on every call, even if nothing changed, so listeners must not call a setter from it
    // without a check of their own, or they would loop.
    Q_EMIT stateChanged();
}

void BRCloudAccountSheet::setSigningIn(bool signingIn) {
    m_signingIn = signingIn;
    updateControls();
}

void BRCloudAccountSheet::attempt() {
    // attempt is public, so the state is checked again here and not left to the disabled button.
    // It also stops a second request while one is running.
    if (!canSetup())
        return;
    // Locks the fields and the button before the request is queued; each outcome that finds the
    // sheet alive has to unlock them again.
    setSigningIn(true);
    auto request = makeRequest(trimmedAddress(m_email), m_password);
    // The callbacks capture this as well, but may use it only after self has been found non-null.
    QPointer<BRCloudAccountSheet> self(this);
    // The outcome is kept even when the sheet was cancelled meanwhile.
    const QString typed = m_email;
    // Manager and block are copied out of the sheet because a successful answer may arrive after a
    // cancelled sheet is gone.
    BRCloudManager* manager = m_manager ? m_manager : BRCloudManager::sharedManager();
    std::function<void()> didSignIn = m_didSignIn;
    request->setDidReturnWithObjectBlock(
        [self, typed, manager, didSignIn, this](int status, const QVariant& object) {
            // Missing keys or an answer that is no map turn into empty maps and strings here, so
            // the check below rejects them without extra type tests.
            const QVariantMap user = object.toMap().value(QStringLiteral("user")).toMap();
            const QString uuid = user.value(QStringLiteral("uuid")).toString();
            const QString token = user.value(QStringLiteral("access_token")).toString();
            // Only a 2xx answer that names the account and its token signs in.
            if (status >= 200 && status < 300 && !uuid.isEmpty() && !token.isEmpty()) {
                BRCloudAccount account;
                account.setEmailAddress(typed);
                account.setUuid(uuid);
                account.setAccessToken(token);
                const QVariant capabilities = user.value(QStringLiteral("capabilities"));
                if (capabilities.typeId() == QMetaType::QVariantMap)
                    account.setCapabilities(capabilities.toMap());
                // The account is stored before syncing is switched on and before didSignIn runs,
                // so both find it in place.
                manager->setAccount(account);
                DatabaseManager::sharedDatabaseManager()->setSyncingEnabled(true);
                // Cancelling does not withdraw the request, so the user may be signed in with no
                // sheet left to close.
                if (self) {
                    self->setSigningIn(false);
                    self->accept();
                }
                if (didSignIn)
                    didSignIn();
                return;
            }
            if (!self)
                return;
            setSigningIn(false);
            alert(textsForStatus(status));
        });
    request->setDidReturnWithErrorBlock([self, this](const Error& error) {
        if (!self)
            return;
        setSigningIn(false);
        alert(textsForError(error));
    });
    OperationQueue* queue = m_queue ? m_queue : BRApplication::sharedApplication()->mainQueue();
    queue->addOperation(request);
}

void BRCloudAccountSheet::alert(const std::pair<QString, QString>& texts) {
    QApplication::beep();
    Alert alert;
    alert.messageText = texts.first;
    alert.informativeText = texts.second;
    alert.buttons = {ls(QStringLiteral("OK"))};
    (m_alerts ? m_alerts : &AlertPresenter::standard())->present(alert, this);
}

std::pair<QString, QString> BRCloudAccountSheet::connectionFailed() {
    return {ls(QStringLiteral("Connection failed.")),
            ls(QStringLiteral("Please check your internet connection and try again."))};
}

std::pair<QString, QString> BRCloudAccountSheet::maintenance() {
    return {
        ls(QStringLiteral("Connection failed.")),
        ls(QStringLiteral("The service is currently not available due to maintenance. Please try later."))};
}

// ---- Signing in ----

TLLoginViewController::TLLoginViewController(QWidget* parent) : BRCloudAccountSheet(parent) {
    buildInterface(ls(QStringLiteral("Sign In to Brimlet Cloud")), ls(QStringLiteral("Sign In")));
}

TLLoginViewController* TLLoginViewController::beginLoginSheet(QWidget* window) {
    auto* sheet = new TLLoginViewController(window);
    sheet->awakeFromNib();
    SheetPresenter::standard().beginSheet(sheet, window, [](int) {});
    return sheet;
}

std::shared_ptr<BRCloudRequest> TLLoginViewController::makeRequest(const QString& email,
                                                                   const QString& password) const {
    return BRCloudRequest::signIn(email, password);
}

// Also reached by a 2xx answer without uuid or token, which is shown as a failed connection.
std::pair<QString, QString> TLLoginViewController::textsForStatus(int status) const {
    return status == 503 ? maintenance() : connectionFailed();
}

std::pair<QString, QString> TLLoginViewController::textsForError(const Error& error) const {
    if (error.code() == -1013 || error.code() == -1012)
        return {ls(QStringLiteral("Authentication failed.")),
                ls(QStringLiteral("Either email or password is invalid. Please try again."))};
    return connectionFailed();
}

// ---- Creating an account ----

TLCreateAccountViewController::TLCreateAccountViewController(const Url& policyURL, QWidget* parent)
    : BRCloudAccountSheet(parent), m_policyURL(policyURL) {
    m_policyText = new QLabel(this);
    m_policyText->setObjectName(QStringLiteral("policy"));
    m_policyText->setTextFormat(Qt::RichText);
    m_policyText->setOpenExternalLinks(true);
    m_policyText->setWordWrap(true);
    const QString text = ls(QStringLiteral("By creating an account you agree to the privacy policy."));
    // Both values are escaped because the label renders HTML. The two-argument arg replaces both
    // markers in one pass: with chained calls, a URL containing "%2F" would have its "%2" replaced
    // by the link text.
    m_policyText->setText(
        QStringLiteral("<a href=\"%1\" style=\"color: blue; text-decoration: underline\">%2</a>")
            .arg(policyURL.absoluteString().toHtmlEscaped(), text.toHtmlEscaped()));
    m_policyText->setCursor(Qt::PointingHandCursor);
    buildInterface(ls(QStringLiteral("Create a Brimlet Cloud Account")), ls(QStringLiteral("Create Account")),
                   m_policyText);
}

TLCreateAccountViewController* TLCreateAccountViewController::beginLoginSheet(QWidget* window,
                                                                              const Url& policyURL) {
    auto* sheet = new TLCreateAccountViewController(policyURL, window);
    sheet->awakeFromNib();
    SheetPresenter::standard().beginSheet(sheet, window, [](int) {});
    return sheet;
}

std::shared_ptr<BRCloudRequest> TLCreateAccountViewController::makeRequest(const QString& email,
                                                                           const QString& password) const {
    return BRCloudRequest::createAccount(email, password);
}

std::pair<QString, QString> TLCreateAccountViewController::textsForStatus(int status) const {
    if (status == 503)
        return maintenance();
    // A name that is not available can arrive as this status or, in textsForError, as error -1012;
    // both give the same text.
    if (status == 403)
        return {ls(QStringLiteral("Sign up failed.")), ls(QStringLiteral("Username is not available."))};
    return connectionFailed();
}

std::pair<QString, QString> TLCreateAccountViewController::textsForError(const Error& error) const {
    // -1013 is not listed here, unlike for signing in, so it is shown as a failed connection.
    if (error.code() == -1012)
        return {ls(QStringLiteral("Sign up failed.")), ls(QStringLiteral("Username is not available."))};
    return connectionFailed();
}
