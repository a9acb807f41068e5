/*
 * Checks two queries on real Qt widgets: whether a window counts as being in the background, and
 * whether a view holds the keyboard focus. Activation and focus arrive asynchronously from the
 * window system, so each test requests a change, waits until Qt reports it, and only then asks the
 * helper.
 */
#include "HVWindow.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

TEST(HVWindow, AWindowWhoseSheetOrChildWindowIsActiveIsNotInTheBackground) {
    QWidget main;
    main.resize(300, 200);
    QWidget other;
    other.resize(200, 100);
    other.show();
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &main; }));
    EXPECT_FALSE(HVWindowIsInBackground(&main));
    EXPECT_TRUE(HVWindowIsInBackground(&other));

    // Showing the sheet moves QApplication::activeWindow() from main to the dialog, so comparing
    // main with the active window alone would wrongly put it in the background.
    QDialog sheet(&main);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.show();
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &sheet; }));
    EXPECT_FALSE(HVWindowIsInBackground(&main)) << "its sheet is active";
    EXPECT_TRUE(HVWindowIsInBackground(&other));
    sheet.hide();

    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &other; }));
    EXPECT_TRUE(HVWindowIsInBackground(&main));
    EXPECT_FALSE(HVWindowIsInBackground(&other));
}

TEST(HVWindow, AViewHasTheFocusWhenItOrAnAncestorIsTheFocusWidget) {
    QWidget window;
    auto* table = new QWidget(&window);
    auto* cell = new QWidget(table);
    auto* field = new QLineEdit(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(table);
    layout->addWidget(field);
    table->setFocusPolicy(Qt::StrongFocus);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    table->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->hasFocus(); }));
    EXPECT_TRUE(HVViewHasFocus(table));
    // The cell never takes the focus itself; it counts because its parent, the table, is the focus
    // widget. The field is a sibling and does not.
    EXPECT_TRUE(HVViewHasFocus(cell));
    EXPECT_FALSE(HVViewHasFocus(field));
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
    EXPECT_FALSE(HVViewHasFocus(cell));
    QWidget loose;
    EXPECT_FALSE(HVViewHasFocus(&loose));
}
