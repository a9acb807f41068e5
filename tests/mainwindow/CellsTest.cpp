/*
 * Checks small widgets of the main window by three routes: static rules called directly, size
 * hints read after setting text, and synthetic events or offscreen drawing for behaviour that
 * needs a widget. Hover and press are driven by sending events and setting the down state, so the
 * real pointer has to be kept out of the way. The image button is tested twice, once for the
 * square it computes and once for the pixels it draws.
 */
#include "BRFlatTexturedButtonCell.h"
#include "BRMouseoverButtonCell.h"
#include "BRPlaylistsNumberTextFieldCell.h"
#include "BRShowNotesImageButton.h"
#include "BRSourcesNumberTextFieldCell.h"
#include "BRSourcesPrimaryTextFieldCell.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

// Black text has no shadow, white text a dark one at 0.4 and grey text a light one at 0.8. The
// empty optional is how "no shadow" is told apart from a transparent colour.
TEST(BRSourcesPrimaryTextFieldCell, ShadowFollowsTheTextColour) {
    EXPECT_FALSE(BRSourcesPrimaryTextFieldCell::shadowColorForTextColor(Qt::black).has_value());
    const auto selected = BRSourcesPrimaryTextFieldCell::shadowColorForTextColor(Qt::white);
    ASSERT_TRUE(selected.has_value());
    // Comparing rgba() values compares eight bits per channel, so small rounding differences
    // inside QColor don't matter.
    EXPECT_EQ(selected->rgba(), QColor::fromRgbF(0, 0, 0, 0.4f).rgba());
    const auto grey = BRSourcesPrimaryTextFieldCell::shadowColorForTextColor(QColor(90, 90, 90));
    ASSERT_TRUE(grey.has_value());
    EXPECT_EQ(grey->rgba(), QColor::fromRgbF(1, 1, 1, 0.8f).rgba());

    QLineEdit editor;
    QPalette palette = editor.palette();
    // The editor starts with white text, so the black found afterwards must come from the set-up
    // call.
    palette.setColor(QPalette::Text, Qt::white);
    editor.setPalette(palette);
    BRSourcesPrimaryTextFieldCell::setUpFieldEditorAttributes(&editor);
    EXPECT_EQ(editor.palette().color(QPalette::Text), QColor(Qt::black));
}

TEST(CountPills, HaveALeastWidthAndAFixedHeight) {
    BRSourcesNumberTextFieldCell sources;
    BRPlaylistsNumberTextFieldCell lists;
    sources.setText(QStringLiteral("1"));
    lists.setText(QStringLiteral("1"));
    // One digit is narrower than the least width, so the hints show the minimums, 20 and 15.
    EXPECT_EQ(sources.sizeHint(), QSize(20, 16));
    EXPECT_EQ(lists.sizeHint(), QSize(15, 16));

    const QString wide = QStringLiteral("123456789");
    sources.setText(wide);
    lists.setText(wide);
    EXPECT_GT(sources.sizeHint().width(), 20);
    // Subtracting the hints cancels the text width, which depends on the font, and leaves the
    // difference in margins: 6 - 2 = 4. The text must be long enough to take both pills past their
    // minimums.
    EXPECT_EQ(sources.sizeHint().width() - lists.sizeHint().width(), 4); // 6 and 2 points beside the text
    EXPECT_EQ(sources.sizeHint().height(), 16);
}

// The first argument is the window's state and the second the application's. When the whole
// application is inactive the button stays at full opacity.
TEST(BRFlatTexturedButtonCell, DimsOnlyInAnInactiveWindowOfTheActiveApplication) {
    EXPECT_DOUBLE_EQ(BRFlatTexturedButtonCell::opacity(true, true), 1.0);
    EXPECT_DOUBLE_EQ(BRFlatTexturedButtonCell::opacity(false, true), 0.6);
    EXPECT_DOUBLE_EQ(BRFlatTexturedButtonCell::opacity(false, false), 1.0);
}

TEST(BRMouseoverButtonCell, ImageFollowsHoverAndPress) {
    BRMouseoverButtonCell button;
    button.setGeometry(300, 300, 16, 16); // away from the pointer
    // The pointer is moved away before the button shows; otherwise a real enter event could change
    // the image before the first check.
    QCursor::setPos(0, 0);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    EXPECT_EQ(button.imageName(), QStringLiteral("PopoverCloseN"));

    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), button.mapToGlobal(QPointF(4, 4)));
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.mouseInside());
    EXPECT_EQ(button.imageName(), QStringLiteral("PopoverCloseH"));

    // The pointer is still inside here, so this also shows that the pressed image takes precedence
    // over the hover image.
    button.setDown(true);
    EXPECT_EQ(button.imageName(), QStringLiteral("PopoverCloseS"));
    button.setDown(false);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.mouseInside());
    EXPECT_EQ(button.imageName(), QStringLiteral("PopoverCloseN"));
}

// The side is the shorter dimension and the longer one is cropped equally: (300 - 200) / 2 = 50.
// An odd remainder is rounded down, so (301 - 200) / 2 = 50.5 becomes 50.
TEST(BRShowNotesImageButton, ShowsTheCentredSquareOfTheImage) {
    EXPECT_EQ(BRShowNotesImageButton::sourceSquare(QSizeF(300, 200)), QRectF(50, 0, 200, 200));
    EXPECT_EQ(BRShowNotesImageButton::sourceSquare(QSizeF(200, 301)), QRectF(0, 50, 200, 200));
    EXPECT_EQ(BRShowNotesImageButton::sourceSquare(QSizeF(64, 64)), QRectF(0, 0, 64, 64));

    // A landscape picture in three bands: only the middle band shows.
    QImage picture(300, 200, QImage::Format_ARGB32);
    QPainter painter(&picture);
    painter.fillRect(0, 0, 50, 200, Qt::red);
    painter.fillRect(50, 0, 200, 200, Qt::green);
    painter.fillRect(250, 0, 50, 200, Qt::blue);
    // The painter must let go of the picture before the picture is handed on.
    painter.end();

    BRShowNotesImageButton button;
    button.resize(100, 100);
    button.setImage(picture);
    QImage shown(100, 100, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it is cleared before drawing.
    shown.fill(Qt::transparent);
    button.render(&shown);
    // Columns 1 and 98 lie close to the edges. If the whole picture were squeezed in, the red and
    // blue bands would each be about 16 pixels wide and would show here.
    EXPECT_EQ(shown.pixelColor(1, 50), QColor(Qt::green));
    EXPECT_EQ(shown.pixelColor(98, 50), QColor(Qt::green));
}
