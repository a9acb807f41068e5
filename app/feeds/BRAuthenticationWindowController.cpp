/*
 * Builds a login dialog on first demand and keeps its fields in step with the stored host, user
 * name and password. The setters store a value and then push it into the widgets if the window
 * exists, while typing comes back through the same setters by way of textChanged. runModal() shows
 * the dialog and returns at once. OK, Cancel or closing the dialog ends the run in endModal(),
 * which hides the window and emits the code.
 */
#include "BRAuthenticationWindowController.h"

#include "Localization.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

BRAuthenticationWindowController::BRAuthenticationWindowController(QObject* parent) : QObject(parent) {}

BRAuthenticationWindowController::~BRAuthenticationWindowController() {
    // The dialog is created without a parent, so nothing else in the object tree deletes it.
    delete m_window;
}

void BRAuthenticationWindowController::setHost(const QString& host) {
    m_host = host;
    if (m_window)
        if (auto* label = m_window->findChild<QLabel*>(QStringLiteral("host")))
            label->setText(host);
}

void BRAuthenticationWindowController::setUsername(const QString& username) {
    if (username == m_username)
        return;
    // canAuthenticate() reads m_username, so the old answer must be taken before the assignment.
    // Going from "" to "a" signals true, while "a" to "ab" signals nothing.
    const bool could = canAuthenticate();
    m_username = username;
    Q_EMIT usernameChanged(username);
    if (could != canAuthenticate())
        Q_EMIT canAuthenticateChanged(canAuthenticate());
    // Typing arrives here with the field already up to date. Calling setText() then would move the
    // cursor to the end in the middle of an edit.
    if (m_window)
        if (auto* field = m_window->findChild<QLineEdit*>(QStringLiteral("username"));
            field && field->text() != username)
            field->setText(username);
}

// There is no early return for an unchanged password. The comparison with the field's text is what
// ends the round trip from setText() through textChanged back to here.
void BRAuthenticationWindowController::setPassword(const QString& password) {
    m_password = password;
    if (m_window)
        if (auto* field = m_window->findChild<QLineEdit*>(QStringLiteral("password"));
            field && field->text() != password)
            field->setText(password);
}

void BRAuthenticationWindowController::setWindowTitle(const QString& title) {
    m_title = title;
    if (m_window)
        m_window->setWindowTitle(title);
}

QWidget* BRAuthenticationWindowController::window() {
    if (m_window)
        return m_window;
    auto* dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("HTTPAuthenticationView"));
    auto* layout = new QVBoxLayout(dialog);
    auto* intro =
        new QLabel(QStringLiteral("Please enter your user name and password for the server:"), dialog);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* host = new QLabel(m_host, dialog);
    // The setters find their widgets by these object names, so a rename must be made in both
    // places.
    host->setObjectName(QStringLiteral("host"));
    QFont bold = host->font();
    bold.setBold(true);
    host->setFont(bold);
    layout->addWidget(host);
    auto* form = new QFormLayout;
    auto* username = new QLineEdit(m_username, dialog);
    username->setObjectName(QStringLiteral("username"));
    auto* password = new QLineEdit(m_password, dialog);
    password->setObjectName(QStringLiteral("password"));
    password->setEchoMode(QLineEdit::Password);
    form->addRow(new QLabel(QStringLiteral("User name:"), dialog), username);
    form->addRow(new QLabel(QStringLiteral("Password:"), dialog), password);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(dialog);
    auto* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    auto* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    // canAuthenticateChanged reports changes only, so the button needs its starting state here.
    ok->setEnabled(canAuthenticate());
    layout->addWidget(buttons);

    connect(username, &QLineEdit::textChanged, this, &BRAuthenticationWindowController::setUsername);
    connect(password, &QLineEdit::textChanged, this, &BRAuthenticationWindowController::setPassword);
    connect(this, &BRAuthenticationWindowController::canAuthenticateChanged, ok, &QPushButton::setEnabled);
    connect(ok, &QPushButton::clicked, this, &BRAuthenticationWindowController::authenticate);
    connect(cancel, &QPushButton::clicked, this, &BRAuthenticationWindowController::cancel);
    // Escape and the window's close button count as Cancel.
    connect(dialog, &QDialog::rejected, this, &BRAuthenticationWindowController::cancel);

    // Must come before windowDidLoad(), which reads m_window.
    m_window = dialog;
    dialog->setWindowTitle(m_title);
    windowDidLoad();
    return m_window;
}

void BRAuthenticationWindowController::windowDidLoad() {
    localize(m_window);
}

void BRAuthenticationWindowController::runModal() {
    QWidget* dialog = window();
    QApplication::beep();
    m_running = true;
    // Qt applies a new modality only when the window is next shown, so this precedes show().
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void BRAuthenticationWindowController::authenticate() {
    // The slot is public and can be called while OK is disabled. Without a user name the run
    // simply goes on.
    if (canAuthenticate())
        endModal(AuthenticateCode);
}

void BRAuthenticationWindowController::cancel() {
    endModal(CancelCode);
}

void BRAuthenticationWindowController::endModal(int code) {
    if (!m_running)
        return;
    // Clearing the flag lets a run end only once. The signal goes out last, when a slot may
    // already call runModal() again.
    m_running = false;
    if (m_window)
        m_window->hide();
    Q_EMIT modalRunEnded(code);
}
