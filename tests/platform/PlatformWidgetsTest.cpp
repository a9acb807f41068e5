/*
 * Checks how menu actions find the object that handles them, how sheets and alerts attach to a
 * window and report back, and how strings travel through QMimeData. The routing test depends on
 * its order: responders and last responders are registered, the window is made active, and only
 * then is focus moved and the same items validated and sent. The sheet and alert tests use shared
 * presenters and gather results in local lists that the completion lambdas hold by reference. The
 * pasteboard test uses no widgets and reads back what it wrote.
 */
#include "AlertPresenter.h"
#include "CommandRouter.h"
#include "CommandTarget.h"
#include "PasteboardTypes.h"
#include "SheetPresenter.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Answers the actions it was given; validation enables those in `enabled` and titles them.
struct RecordingTarget : CommandTarget {
    // An action listed in `a` but not in `e` is one the target claims and then refuses, which is
    // how the delegate below treats "rename:".
    RecordingTarget(QStringList a, QStringList e) : actions(std::move(a)), enabled(std::move(e)) {}
    QStringList actions;
    QStringList enabled;
    QStringList performed;
    bool respondsToAction(const QString& action) const override { return actions.contains(action); }
    void performAction(const QString& action, QAction*) override { performed << action; }
    bool validateMenuItem(QAction* item) override {
        // The new title is the trace that validation reached this target, since the result alone
        // would not tell which object answered.
        item->setText(QStringLiteral("validated ") + CommandRouter::actionOf(item));
        return enabled.contains(CommandRouter::actionOf(item));
    }
};

} // namespace

TEST(CommandRouter, RoutesThroughTheFocusChainThenTheLastResponders) {
    QWidget window;
    auto* pane = new QWidget(&window);
    auto* field = new QLineEdit(pane);
    auto* elsewhere = new QLineEdit(&window);
    RecordingTarget paneTarget({QStringLiteral("rename:")}, {QStringLiteral("rename:")});
    RecordingTarget delegate({QStringLiteral("rename:"), QStringLiteral("quit:")}, {QStringLiteral("quit:")});
    // The responder sits on the pane and not on the line edit, so routing has to climb from the
    // focused widget to its parent to find it.
    CommandRouter::setResponder(pane, &paneTarget);
    CommandRouter router;
    router.addLastResponder(&delegate);
    window.show();
    QApplication::setActiveWindow(&window);
    // Keyboard focus takes effect only in the active window, so routing by focus cannot be tested
    // before this holds.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QMenu menu;
    QAction* rename = CommandRouter::makeItem(QStringLiteral("Rename"), QStringLiteral("rename:"), &menu);
    QAction* quit = CommandRouter::makeItem(QStringLiteral("Quit"), QStringLiteral("quit:"), &menu);
    QAction* unknown = CommandRouter::makeItem(QStringLiteral("Nothing"), QStringLiteral("nothing:"), &menu);
    menu.addActions({rename, quit, unknown});
    router.attachMenu(&menu);

    field->setFocus();
    router.validateMenu(&menu);
    EXPECT_TRUE(rename->isEnabled());
    EXPECT_EQ(rename->text(), QStringLiteral("validated rename:"));
    EXPECT_TRUE(quit->isEnabled());
    EXPECT_FALSE(unknown->isEnabled());
    EXPECT_TRUE(router.sendAction(rename));
    EXPECT_EQ(paneTarget.performed, QStringList{"rename:"});

    // Outside the pane the delegate answers "rename:" but its validation refuses it.
    elsewhere->setFocus();
    EXPECT_FALSE(router.validate(rename));
    // Sending validates first, so the refused action never reaches the delegate; its record at the
    // end holds only "quit:".
    EXPECT_FALSE(router.sendAction(rename));
    // An explicit target wins over the chain.
    CommandRouter::setTarget(rename, &paneTarget);
    EXPECT_TRUE(router.sendAction(rename));
    EXPECT_EQ(paneTarget.performed.size(), 2);
    // Triggering the item instead of calling sendAction() checks that the menu is wired to the
    // router.
    quit->trigger();
    EXPECT_EQ(delegate.performed, QStringList{"quit:"});
}

TEST(SheetPresenter, OpensWindowModalAndCompletesOnce) {
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* sheet = new QDialog;
    QList<int> results;
    SheetPresenter& presenter = SheetPresenter::standard();
    presenter.beginSheet(sheet, &window, [&results](int result) { results << result; });
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), &window);
    EXPECT_TRUE(presenter.hasAttachedSheet(&window));
    sheet->accept();
    EXPECT_FALSE(presenter.hasAttachedSheet(&window));
    // Reopened and finished again: the completion has run already.
    sheet->open();
    sheet->reject();
    // A second completion would add QDialog::Rejected, giving two entries.
    EXPECT_EQ(results, QList<int>{QDialog::Accepted});
}

TEST(AlertPresenter, ErrorsShowTheirDescriptionAndSuggestionWithOK) {
    const Alert alert = Alert::fromError(
        Error(kBrimletErrorDomain, 4, QStringLiteral("No feed"), QStringLiteral("Check the address.")));
    EXPECT_EQ(alert.messageText, QStringLiteral("No feed"));
    EXPECT_EQ(alert.informativeText, QStringLiteral("Check the address."));
    EXPECT_EQ(alert.buttons, QStringList{"OK"});

    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QList<int> chosen;
    AlertPresenter::standard().present(
        {QStringLiteral("Really?"), {}, {QStringLiteral("Yes"), QStringLiteral("No")}, Alert::Style::Warning},
        &window, [&chosen](int button) { chosen << button; });
    // The alert is found as a child of the window, which works only because it is parented there.
    auto* box = window.findChild<QDialog*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    auto buttons = box->findChildren<QAbstractButton*>();
    auto no = std::find_if(buttons.begin(), buttons.end(),
                           [](QAbstractButton* b) { return b->text() == QLatin1String("No"); });
    ASSERT_NE(no, buttons.end());
    (*no)->click();
    // The completion gets the button's position in the alert's list: "Yes" is 0 and "No" is 1.
    EXPECT_EQ(chosen, QList<int>{1});
}

TEST(PasteboardTypes, StandardTypesTravelInTheirMimeFormatsAndPrivateOnesByName) {
    QMimeData data;
    PasteboardTypes::writeString(&data,
                                 QStringLiteral("com.halvenor.brimlet.pasteboard.subscription.objectid"),
                                 QStringLiteral("x-brimlet-object://S/Feed/p1"));
    PasteboardTypes::writeString(&data, PasteboardTypes::kURL, QStringLiteral("http://example.com/Feed%20A"));
    PasteboardTypes::writeString(&data, PasteboardTypes::kPlainText,
                                 QStringLiteral("http://example.com/Feed%20A"));
    // The order is not the order of writing: the private type went in first and is listed last.
    EXPECT_EQ(PasteboardTypes::types(&data),
              (QStringList{"public.url", "public.utf8-plain-text",
                           "com.halvenor.brimlet.pasteboard.subscription.objectid"}));
    EXPECT_EQ(data.text(), QStringLiteral("http://example.com/Feed%20A"));
    // The URL comes back exactly as written.
    EXPECT_EQ(PasteboardTypes::stringForType(&data, PasteboardTypes::kURL),
              QStringLiteral("http://example.com/Feed%20A"));
    // An http address does not count as a file URL.
    EXPECT_TRUE(PasteboardTypes::stringForType(&data, PasteboardTypes::kFileURL).isEmpty());

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/list.opml"))});
    // A local file is listed under the file type alone, not also as "public.url".
    EXPECT_EQ(PasteboardTypes::types(&files), QStringList{"public.file-url"});
    EXPECT_EQ(PasteboardTypes::stringForType(&files, PasteboardTypes::kFileURL),
              QStringLiteral("file:///tmp/list.opml"));
}
