/*
 * Checks the slider used both as a horizontal bar and as an upright volume control: its geometry,
 * its images, its mouse handling and its bindings. Mouse positions are turned into values from 0
 * to 1 along the bar. During a drag the slider shows its own value while the bound one keeps
 * following the model, and the model is written on release, or on each drag as well if the binding
 * asks for it.
 */
#include "BRPlayerSliderControl.h"
#include "SliderModel.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// Being editable insets the bar by 7 at both ends, so a length of 214 leaves 200. The knob is 15
// long and centred on the value, rounded down: 7 + 100 - 7.5 gives 99. It also stays inside the
// control, so the full dark volume has it at 100 - 15 = 85, not 92. Tracks can come out negative
// at value 0, as -2 or -3, because a fixed amount is taken off their length.
TEST(BRPlayerSliderControlTest, GeometryFollowsStyleEditabilityAndValues) {
    struct Case {
        const char* name;
        int style;
        bool editable;
        bool hud;
        QSize size;
        double position;
        double load;
        double barXOffset;
        double barWidth;
        QRectF bar;
        QRectF positionTrack;
        QRectF loadTrack;
        QRectF knob;
    } cases[] = {
        {"display bar", 0, false, false, QSize(200, 15), 0.5, 0.25, 0, 200, QRectF(0, 4, 200, 6),
         QRectF(0, 6, 100, 3), QRectF(0, 6, 50, 3), QRectF(92, 0, 15, 15)},
        {"editable bar", 0, true, false, QSize(214, 15), 0.5, 1.0, 7, 200, QRectF(7, 4, 200, 6),
         QRectF(7, 6, 100, 3), QRectF(7, 6, 200, 3), QRectF(99, 0, 15, 15)},
        {"dark bar", 0, true, true, QSize(214, 15), 0.333, 0, 7, 200, QRectF(7, 4, 200, 6),
         QRectF(8, 6, 64, 3), QRectF(8, 6, -2, 3), QRectF(66, 0, 15, 15)},
        {"volume", 1, true, false, QSize(15, 114), 0.5, 0, 7, 100, QRectF(5, 7, 5, 100), QRectF(6, 9, 3, 47),
         QRectF(6, 9, 3, -3), QRectF(0, 49, 15, 15)},
        {"dark volume", 1, false, true, QSize(15, 100), 1.0, 0.5, 0, 100, QRectF(5, 0, 5, 100),
         QRectF(6, 2, 3, 96), QRectF(6, 2, 3, 46), QRectF(0, 85, 15, 15)},
    };
    for (const Case& c : cases) {
        BRPlayerSliderControl slider;
        slider.resize(c.size);
        slider.setStyle(c.style);
        slider.setEditable(c.editable);
        slider.setHudStyle(c.hud);
        slider.setPositionValue(c.position);
        slider.setLoadValue(c.load);
        EXPECT_EQ(slider.barXOffset(), c.barXOffset) << c.name;
        EXPECT_EQ(slider.barWidth(), c.barWidth) << c.name;
        EXPECT_EQ(slider.rectOfBar(), c.bar) << c.name;
        EXPECT_EQ(slider.rectOfPositionTrack(), c.positionTrack) << c.name;
        EXPECT_EQ(slider.rectOfLoadTrack(), c.loadTrack) << c.name;
        EXPECT_EQ(slider.rectOfKnob(), c.knob) << c.name;
    }
}

TEST(BRPlayerSliderControlTest, NamesItsImagesByStyle) {
    BRPlayerSliderControl slider;
    EXPECT_FALSE(slider.imageWithName(QStringLiteral("Bar")).isNull());
    slider.setHudStyle(true);
    EXPECT_FALSE(slider.imageWithName(QStringLiteral("TrackV")).isNull());
    // An unknown name yields a null image.
    EXPECT_TRUE(slider.imageWithName(QStringLiteral("Nothing")).isNull());
}

TEST(BRPlayerSliderControlTest, ATooNarrowControlHasValueZero) {
    BRPlayerSliderControl slider;
    slider.setEditable(true);
    // The insets take 14, so at width 14 the bar has no length and below that a negative one;
    // dividing by it would give no usable value.
    for (int width : {0, 10, 14}) {
        slider.resize(width, 15);
        EXPECT_EQ(slider.valueAtPoint(QPointF(5, 7)), 0.0) << width;
        EXPECT_EQ(slider.valueAtPoint(QPointF(50, 7)), 0.0) << width;
    }
    SliderModel model;
    slider.bind(QStringLiteral("positionValue"), &model, QStringLiteral("value"));
    slider.show();
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(5, 7));
    ASSERT_EQ(model.writes.size(), 1);
    EXPECT_EQ(model.writes.first(), 0.0);
}

// Supplies a slider whose position is bound to a recording model. With the bar at x 7 and 200
// long, a mouse x stands for (x - 7) / 200: 57 is 0.25, 107 is 0.5 and 157 is 0.75.
class SliderMouseTest : public ::testing::Test {
protected:
    void SetUp() override {
        slider.setEditable(true);
        slider.resize(214, 15); // a bar of 200 points from x 7
        slider.bind(QStringLiteral("positionValue"), &model, QStringLiteral("value"));
        slider.show();
    }
    void press(int x) { QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(x, 7)); }
    void drag(int x) {
        // A move event has no button of its own, hence NoButton; the held left button goes into
        // the next argument, which is what marks the move as a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 7), slider.mapToGlobal(QPointF(x, 7)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&slider, &move);
    }
    void release(int x) { QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(x, 7)); }

    BRPlayerSliderControl slider;
    SliderModel model;
};

TEST_F(SliderMouseTest, WritesTheModelOnceOnReleaseWhileTheKnobFollowsTheMouse) {
    press(57); // 0.25
    EXPECT_DOUBLE_EQ(slider.draggedPosition(), 0.25);
    drag(107);
    model.changeFromOutside(0.9); // playback moves on underneath
    // The bound value follows the model even during a drag, while the shown value stays with the
    // mouse at 0.5.
    EXPECT_DOUBLE_EQ(slider.positionValue(), 0.9);
    EXPECT_DOUBLE_EQ(slider.shownValue(), 0.5);
    EXPECT_TRUE(model.writes.isEmpty());
    release(157);
    ASSERT_EQ(model.writes.size(), 1);
    EXPECT_DOUBLE_EQ(model.writes.first(), 0.75);
    // -1 means that no drag is under way; 0 could not serve, being a valid position.
    EXPECT_EQ(slider.draggedPosition(), -1);
}

TEST_F(SliderMouseTest, ContinuousBindingWritesEveryDragAndTheRelease) {
    // Binds the same property again, this time with the option, in place of the binding made in
    // SetUp.
    slider.bind(QStringLiteral("positionValue"), &model, QStringLiteral("value"),
                {{BRPlayerSliderControl::kContinuouslyUpdatesValueOption, true}});
    press(7);
    drag(57);
    drag(500);    // past the end
    release(-40); // past the start
    // The press writes nothing. The drags write 0.25 and, held to the end of the bar, 1.0; the
    // release writes 0.0 twice, once as a last drag and once as the final value.
    EXPECT_EQ(model.writes, (QList<double>{0.25, 1.0, 0.0, 0.0}));
}

TEST_F(SliderMouseTest, APressOutsideTheBarStillEndsWithTheReleaseValue) {
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(3, 2)); // beside the bar: no drag yet
    EXPECT_EQ(slider.draggedPosition(), -1);
    release(107);
    EXPECT_EQ(model.writes, (QList<double>{0.5}));
}

TEST_F(SliderMouseTest, DisablingInTheMiddleOfADragAbandonsIt) {
    press(57);
    // The drag is forgotten at once, so neither the later move nor the release may bring it back
    // or reach the model.
    slider.setControlEnabled(false);
    drag(107);
    EXPECT_EQ(slider.draggedPosition(), -1);
    release(107);
    EXPECT_TRUE(model.writes.isEmpty());
}

TEST(BRPlayerSliderControlTest, WithoutABindingItKeepsTheReleasedValue) {
    BRPlayerSliderControl slider;
    slider.setEditable(true);
    slider.resize(214, 15);
    slider.show();
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(157, 7));
    EXPECT_DOUBLE_EQ(slider.positionValue(), 0.75);
}

TEST(BRPlayerSliderControlTest, FollowsBoundValuesUntilUnbound) {
    BRPlayerSliderControl slider;
    SliderModel model;
    // Set before binding, so 0.4 can reach the slider only if bind itself copies the current
    // value.
    model.changeFromOutside(0.4);
    slider.bind(QStringLiteral("loadValue"), &model, QStringLiteral("value"));
    EXPECT_DOUBLE_EQ(slider.loadValue(), 0.4); // copied at once
    model.changeFromOutside(0.6);
    EXPECT_DOUBLE_EQ(slider.loadValue(), 0.6);
    slider.unbind(QStringLiteral("loadValue"));
    model.changeFromOutside(0.8);
    EXPECT_DOUBLE_EQ(slider.loadValue(), 0.6);
}

} // namespace
