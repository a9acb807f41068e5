#pragma once

// The compose window: the user writes a short post (at most 256 UTF-16 units) before a service
// sends it, with ready-made texts of the shared item to insert. The window reports once: after a
// post has gone out the window is locked and closing it no longer counts as a cancel.

#include <QDialog>
#include <QList>
#include <QPair>
#include <QVariant>

#include <functional>
#include <utility>

class BRSharingService;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QMenu;

class BRSharingPostMessageWindowController : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaximumLength = 256;

    // A new window for the service (named in the title); shown by show().
    static BRSharingPostMessageWindowController*
    postMessageWindowControllerForSharingService(const BRSharingService& service);

    void setUsername(const QString& username);
    // Titles (already localised) and the values they insert, in menu order.
    void setInsertableContent(const QList<QPair<QString, QVariant>>& content);
    // Called with the message's plain text when the user posts.
    void setShouldPostBlock(std::function<void(const QString& message)> block) {
        m_shouldPostBlock = std::move(block);
    }
    // Called when the user closes the window before a post went out.
    void setDidCancelBlock(std::function<void()> block) { m_didCancelBlock = std::move(block); }

    QString message() const;
    void setMessage(const QString& text);
    QString charactersLeft() const;
    bool canPost() const;

    // Application-modal, centred on the main window's screen.
    void showWindow();
    // Closes the window for the service: no cancel is reported.
    void closeWindow();

    // The actions of the buttons and menu items.
    void post();
    QMenu* insertMenu();
    void insertValue(const QVariant& value);
    // Inserts at the cursor with a space before it (unless the message ends in one) and after it.
    void insertText(const QString& text);

    QPushButton* postButton() const { return m_post; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    explicit BRSharingPostMessageWindowController(const QString& title);

    std::function<void(const QString& message)> m_shouldPostBlock;
    std::function<void()> m_didCancelBlock;
    void updateCount();

    QPlainTextEdit* m_text;
    QLabel* m_username;
    QLabel* m_count;
    QPushButton* m_insert;
    QPushButton* m_post;
    QList<QPair<QString, QVariant>> m_content;
    bool m_userAction = false;
    bool m_reported = false;
};
