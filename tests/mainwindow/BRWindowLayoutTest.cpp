/*
 * Checks the geometry of a three-pane split view, first as plain functions on frames and then on a
 * live widget. The panes helper builds adjoining frames that go through the limit, divider and
 * resize functions, and the results are compared with widths worked out by hand. Further tests
 * cover the window and player size rules and the text form of a frame. The last test resizes a
 * real split view down and up again, because remembered widths exist there and not in the plain
 * functions.
 */
#include "BRWindowLayout.h"
#include "BRMainSplitView.h"

#include <gtest/gtest.h>

namespace {
using Frames = BRWindowLayout::Frames;
// Each frame starts where the one before it ends, so the widths add up to the split view's width:
// 250 + 400 + 450 = 1100.
Frames panes(double w0, double w1, double w2, double h = 500) {
    return {QRectF(0, 0, w0, h), QRectF(w0, 0, w1, h), QRectF(w0 + w1, 0, w2, h)};
}
} // namespace

TEST(WindowLayout, DividerLimitsKeepTwoHundredTwoHundredAndThreeHundredPoints) {
    const Frames f = panes(250, 400, 450); // split view 1100 wide
    EXPECT_EQ(BRWindowLayout::constrainMinCoordinate(10, 0, f), 200);
    // The upper limit of divider 0 comes from the right edge of the second pane, 250 + 400 = 650,
    // less the 200 that pane must keep.
    EXPECT_EQ(BRWindowLayout::constrainMaxCoordinate(900, 0, f, 1100), 650 - 200);
    EXPECT_EQ(BRWindowLayout::constrainMinCoordinate(10, 1, f), 250 + 200);
    // The last divider must leave 300 for the third pane: 1100 - 300 = 800.
    EXPECT_EQ(BRWindowLayout::constrainMaxCoordinate(1000, 1, f, 1100), 800);
    // Three panes have dividers 0 and 1. For index 2 the proposed position comes back unchanged.
    EXPECT_EQ(BRWindowLayout::constrainMinCoordinate(42, 2, f), 42);
    EXPECT_EQ(BRWindowLayout::constrainMaxCoordinate(42, 2, f, 1100), 42);

    const struct {
        int divider;
        double proposed;
        double expected;
    } drags[] = {{0, 100, 200}, {0, 300, 300}, {0, 600, 450}, {1, 300, 450}, {1, 700, 700}, {1, 1050, 800}};
    for (const auto& d : drags) {
        // Both limits apply to a drag: divider 0 proposed at 600 stops at 450, and divider 1
        // proposed at 300 is pushed up to 250 + 200 = 450.
        const double at = BRWindowLayout::dividerPosition(d.proposed, d.divider, f, 1100);
        EXPECT_EQ(at, d.expected) << d.divider << " " << d.proposed;
        const Frames moved = BRWindowLayout::moveDivider(f, d.divider, at);
        EXPECT_EQ(moved[d.divider].right(), at);
        EXPECT_EQ(moved[d.divider + 1].x(), at);
        EXPECT_EQ(moved[2].right(), 1100); // the panes still fill the split view
    }
}

// The third pane takes all growth. When shrinking would leave it under 300, the first two share
// width - 300, and the wider one gives way first. At 800 they share 500, so 250 and 400 become 250
// and 250. At 801 they share 501, so two equal panes get 250 and 251, with no point lost.
TEST(WindowLayout, ResizeKeepsTheFirstPanesUntilTheShowNotesReachThreeHundred) {
    const struct {
        const char* name;
        Frames before;
        double width;
        double w0, w1, w2;
    } cases[] = {
        {"room to spare: first two keep their widths", panes(250, 400, 450), 1300, 250, 400, 650},
        {"exactly 301 left", panes(250, 400, 450), 951, 250, 400, 301},
        {"300 left: the wider second pane gives way", panes(250, 400, 450), 950, 250, 400, 300},
        {"the wider first pane gives way", panes(400, 250, 450), 800, 250, 250, 300},
        {"the wider second pane gives way", panes(250, 400, 450), 800, 250, 250, 300},
        {"equal widths share, the first taking the truncated half", panes(300, 300, 400), 801, 250, 251, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The new height of 420 differs from the 500 in the starting frames, so the height check
        // can't pass on an unchanged frame.
        const Frames out = BRWindowLayout::resizeSubviews(c.before, QSizeF(c.width, 420));
        EXPECT_EQ(out[0].width(), c.w0);
        EXPECT_EQ(out[1].width(), c.w1);
        EXPECT_EQ(out[2].width(), c.w2);
        EXPECT_EQ(out[1].x(), out[0].right());
        EXPECT_EQ(out[2].x(), out[1].right());
        for (const QRectF& r : out)
            EXPECT_EQ(r.height(), 420);
    }
}

TEST(WindowLayout, WindowWidthAndPlayerSizeRules) {
    EXPECT_EQ(BRWindowLayout::minimumWindowWidth(75, 250), 75 + 540 + 250);
    EXPECT_EQ(BRWindowLayout::constrainWindowSize(QSizeF(600, 400), 75, 250), QSizeF(865, 400));
    EXPECT_EQ(BRWindowLayout::constrainWindowSize(QSizeF(1200, 400), 75, 250), QSizeF(1200, 400));

    using Change = BRWindowLayout::PlayerChange;
    // A change is reported only when the flag and the width disagree: 520 is wide enough for the
    // full player, 519.5 is not, and the other two combinations give None.
    EXPECT_EQ(BRWindowLayout::playerChange(520, true), Change::ShowFull);
    EXPECT_EQ(BRWindowLayout::playerChange(520, false), Change::None);
    EXPECT_EQ(BRWindowLayout::playerChange(519.5, false), Change::ShowMinimal);
    EXPECT_EQ(BRWindowLayout::playerChange(519.5, true), Change::None);
    EXPECT_EQ(BRWindowLayout::freePlayerWidth(300, 830), 520);

    EXPECT_EQ(BRWindowLayout::playerX(1100, 421, 200), 339); // floor of 339.5
    // Centring would give (900 - 420) / 2 = 240, which is left of 400, so the lower bound wins.
    EXPECT_EQ(BRWindowLayout::playerX(900, 420, 400), 400);  // never left of the selector bar
    EXPECT_EQ(BRWindowLayout::toolbarX(0, 1100, 250), 840);
}

TEST(WindowLayout, FramesRoundTripThroughTheirText) {
    const QRectF rect(0, 0, 250.5, 612);
    EXPECT_EQ(BRWindowLayout::stringFromRect(rect), QStringLiteral("{{0, 0}, {250.5, 612}}"));
    EXPECT_EQ(BRWindowLayout::rectFromString(BRWindowLayout::stringFromRect(rect)), rect);
    // Negative numbers and exponents are accepted: 3e2 is read as 300.
    EXPECT_EQ(BRWindowLayout::rectFromString(QStringLiteral("{{-1, 2}, {3e2, 4}}")), QRectF(-1, 2, 300, 4));
    // An incomplete pair gives no value instead of a partly filled rectangle.
    EXPECT_FALSE(BRWindowLayout::rectFromString(QStringLiteral("{{1, 2}, {3}}")).has_value());
    EXPECT_FALSE(BRWindowLayout::rectFromString(QString()).has_value());
}

// A pane a narrow window squeezed gets its width back when the window grows again; the show
// notes take only what is left.
TEST(WindowLayout, SqueezedPanesGetTheirWidthBackWhenTheWindowGrows) {
    BRMainSplitView split;
    split.resize(1100, 600);
    // A hidden Qt widget gets its resize event only when shown, so the view is shown first and
    // each later resize takes effect at once.
    split.show();
    split.setFrames({QRectF(0, 0, 240, 600), QRectF(240, 0, 380, 600), QRectF(620, 0, 480, 600)});
    split.resize(740, 600);
    EXPECT_EQ(split.frames()[1].width(), 740 - 300 - 240); // squeezed for the show notes
    split.resize(1100, 600);
    EXPECT_EQ(split.frames()[0].width(), 240);
    EXPECT_EQ(split.frames()[1].width(), 380);
    EXPECT_EQ(split.frames()[2].width(), 1100 - 240 - 380);
    // A divider the user moves sets the width to come back to.
    split.setPosition(240 + 450, 1);
    // At 800 the first two panes share 500, less than 240 + 450, so the second is squeezed again.
    // That forced width must not replace the 450 set by the divider.
    split.resize(800, 600);
    split.resize(1200, 600);
    EXPECT_EQ(split.frames()[1].width(), 450);
}
