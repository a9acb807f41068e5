#include "BRSpaceBarFilter.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <gtest/gtest.h>

TEST(SpaceBar, TypesInTextAndPlaysOrPausesElsewhere) {
    int toggles = 0;
    BRSpaceBarFilter filter([&] { ++toggles; });
    qApp->installEventFilter(&filter);

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit;
    auto* table = new QTableView;
    auto* model = new QStandardItemModel(2, 1, table);
    table->setModel(model);
    auto* actionButton = new QPushButton(QStringLiteral("Action"));
    int clicks = 0;
    QObject::connect(actionButton, &QPushButton::clicked, [&] { ++clicks; });
    auto* plainButton = new QPushButton(QStringLiteral("Plain"));
    auto* showNotes = new QWidget;
    showNotes->setProperty(BRSpaceBarFilter::showNotesPaneProperty(), true);
    auto* notesText = new QTextBrowser(showNotes);
    for (QWidget* w : std::initializer_list<QWidget*>{field, table, actionButton, plainButton, showNotes})
        layout->addWidget(w);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    struct Case {
        const char* name;
        QWidget* focus;
        int toggles;
    } cases[] = {
        {"text field types", field, 0},
        {"table plays or pauses", table, 1},
        {"control with an action keeps the key", actionButton, 0},
        {"control without an action plays or pauses", plainButton, 1},
        {"show-notes text plays or pauses", notesText, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        toggles = 0;
        c.focus->setFocus();
        QTest::keyClick(c.focus, Qt::Key_Space);
        EXPECT_EQ(toggles, c.toggles);
    }
    EXPECT_EQ(field->text(), QStringLiteral(" "));
    EXPECT_EQ(clicks, 1);

    // A held space bar toggles once: repeats go their normal way.
    toggles = 0;
    table->setFocus();
    QTest::sendKeyEvent(QTest::KeyAction::Press, table, Qt::Key_Space, QStringLiteral(" "), Qt::NoModifier);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    QApplication::sendEvent(table, &repeat);
    QApplication::sendEvent(table, &repeat);
    EXPECT_EQ(toggles, 1);
    qApp->removeEventFilter(&filter);
}
