/*
 * Lets the user write a short message and hands it to a callback, or reports through another
 * callback that the window was closed unused. Each text change runs updateCount(), which refreshes
 * the counter and enables Post only while canPost() holds. Two flags decide what closing means:
 * m_reported is set once a post or a cancel has been reported, and m_userAction is set while the
 * service itself closes the window. The callbacks have to be set before the user acts, since
 * post() does nothing without its own.
 */
#include "BRSharingPostMessageWindowController.h"

#include "BRPostUsernameTextFieldCell.h"
#include "BRSharingPlugin.h"
#include "ShareTargetsSupport.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

using namespace sharetargets;

BRSharingPostMessageWindowController*
BRSharingPostMessageWindowController::postMessageWindowControllerForSharingService(
    const BRSharingService& service) {
    return new BRSharingPostMessageWindowController(QStringLiteral("Post on %1").arg(service.name()));
}

BRSharingPostMessageWindowController::BRSharingPostMessageWindowController(const QString& title)
    : m_text(new QPlainTextEdit(this)), m_username(new BRPostUsernameTextFieldCell(this)),
      m_count(new QLabel(this)), m_insert(new QPushButton(localized(QStringLiteral("Insert")), this)),
      m_post(new QPushButton(localized(QStringLiteral("Post")), this)) {
    setWindowTitle(title);
    setObjectName(QStringLiteral("SharingPostMessageWindow"));
    m_text->document()->setDocumentMargin(8);
    m_text->setMinimumSize(360, 120);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_username);
    buttons->addStretch();
    buttons->addWidget(m_count);
    buttons->addWidget(m_insert);
    buttons->addWidget(m_post);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addLayout(buttons);
    // Push buttons in a QDialog are auto-default, so Enter could press one of them; here posting
    // and inserting need a deliberate press.
    m_post->setDefault(false);
    m_post->setAutoDefault(false);
    m_insert->setAutoDefault(false);
    connect(m_text, &QPlainTextEdit::textChanged, this, &BRSharingPostMessageWindowController::updateCount);
    connect(m_post, &QPushButton::clicked, this, &BRSharingPostMessageWindowController::post);
    connect(m_insert, &QPushButton::clicked, this, [this] {
        // The menu is built anew for each click and deleted when exec() returns, by which time the
        // chosen action has run.
        std::unique_ptr<QMenu> menu(insertMenu());
        menu->exec(m_insert->mapToGlobal(QPoint(0, m_insert->height() + 4)));
    });
    // No text change has happened yet, so this sets the first state: "256" in the counter and Post
    // disabled.
    updateCount();
}

void BRSharingPostMessageWindowController::setUsername(const QString& username) {
    m_username->setText(username);
}

void BRSharingPostMessageWindowController::setInsertableContent(
    const QList<QPair<QString, QVariant>>& content) {
    m_content = content;
}

QString BRSharingPostMessageWindowController::message() const {
    return m_text->toPlainText();
}

void BRSharingPostMessageWindowController::setMessage(const QString& text) {
    m_text->setPlainText(text);
    // With the cursor at the end, typed or inserted text follows the message instead of preceding
    // it.
    m_text->moveCursor(QTextCursor::End);
}

// Goes below zero for a message that is too long: 260 units give "-4". A character outside the
// basic plane, such as most emoji, takes two units.
QString BRSharingPostMessageWindowController::charactersLeft() const {
    return QString::number(kMaximumLength - message().size());
}

// Both ends are included, so a message of exactly 256 units can go out. Once m_reported is set the
// answer stays false.
bool BRSharingPostMessageWindowController::canPost() const {
    const qsizetype length = message().size();
    return length >= 1 && length <= kMaximumLength && !m_reported;
}

void BRSharingPostMessageWindowController::updateCount() {
    const QString left = charactersLeft();
    m_count->setText(left);
    m_count->setStyleSheet(left.toInt() < 0 ? QStringLiteral("color: rgb(178, 0, 0)")
                                            : QStringLiteral("color: rgb(51, 51, 51)"));
    m_post->setEnabled(canPost());
}

void BRSharingPostMessageWindowController::showWindow() {
    setWindowModality(Qt::ApplicationModal);
    // The size must be settled before the position is worked out from it. On a 1920 by 1080 area
    // at 0,0 a window of 400 by 200 lands at 760,220.
    adjustSize();
    const QWidget* main = QApplication::activeWindow();
    // Without an active window of the application the primary screen is used; without any screen
    // the window is not moved.
    const QScreen* screen = main ? main->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        // Centred across, three quarters of the way up.
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 4);
    }
    show();
}

void BRSharingPostMessageWindowController::closeWindow() {
    // close() delivers the close event before it returns, so the flag covers exactly this one
    // closing.
    m_userAction = true;
    close();
    m_userAction = false;
}

void BRSharingPostMessageWindowController::post() {
    // One post per window: the share reports its outcome once.
    if (!m_shouldPostBlock || !canPost())
        return;
    // Set before the callback runs, so a callback that closes the window causes no cancel.
    // updateCount() then disables Post through canPost().
    m_reported = true;
    m_text->setReadOnly(true);
    m_insert->setEnabled(false);
    updateCount();
    m_shouldPostBlock(message());
}

QMenu* BRSharingPostMessageWindowController::insertMenu() {
    auto* menu = new QMenu(this);
    for (const auto& [title, value] : std::as_const(m_content)) {
        // An entry without a value gets no menu item.
        if (!value.isValid() || value.isNull())
            continue;
        // The action keeps its own copy, so it does not depend on m_content afterwards.
        const QVariant inserted = value;
        menu->addAction(title, this, [this, inserted] { insertValue(inserted); });
    }
    return menu;
}

void BRSharingPostMessageWindowController::insertValue(const QVariant& value) {
    if (value.metaType().id() == QMetaType::QUrl)
        insertText(value.toUrl().toString(QUrl::FullyEncoded));
    else
        insertText(value.toString());
}

void BRSharingPostMessageWindowController::insertText(const QString& text) {
    // Inserting "News" at the end of "Hi" gives "Hi News "; in an empty message it gives "News ".
    const QString current = message();
    if (!current.isEmpty() && !current.endsWith(QLatin1Char(' ')))
        m_text->insertPlainText(QStringLiteral(" "));
    m_text->insertPlainText(text);
    m_text->insertPlainText(QStringLiteral(" "));
}

// Escape calls reject() in a QDialog. Going through close() makes it reach closeEvent(), where the
// cancel is reported.
void BRSharingPostMessageWindowController::reject() {
    close();
}

void BRSharingPostMessageWindowController::closeEvent(QCloseEvent* event) {
    if (!m_userAction && !m_reported) {
        // Set before the callback, so closing again from inside it reports nothing more.
        m_reported = true;
        if (m_didCancelBlock)
            m_didCancelBlock();
    }
    // Not QDialog's: it would reject, and reject closes.
    event->accept();
}
