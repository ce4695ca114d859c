// The on/off switch: its animation steps, where the knob ends in every sequence of
// presses and setChecked calls, and the colours it paints.
#include <gtest/gtest.h>

#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>

#include "CommonClasses/SwitchButton.h"
#include "widget_env.h"

namespace {

// The switch is driven without a clock: presses are sent as mouse events and the animation
// advances when a test calls updateValue. Delivery through sendEvent returns after the button has
// handled the press, so its state can be read on the next line. runToEnd then ticks until
// isAnimating turns false, and the tests compare exact knob offsets. The size is set before the
// press because the step and the on end both follow from it; a width of 84 gives a step of 2 and,
// in the rectangular style, an on end of 42.
void press(SwitchButton& button, Qt::MouseButton which = Qt::LeftButton) {
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(5, 5), which, which, Qt::NoModifier);
    QApplication::sendEvent(&button, &event);
}

// Runs the animation tick by tick (the test drives the ticks, not the clock) until it
// stops; gives the number of ticks. The bound catches an animation that never ends.
int runToEnd(SwitchButton& button) {
    int ticks = 0;
    while (button.isAnimating() && ticks < 10000) {
        // No event loop runs in this loop, so a timer of the button cannot slip in ticks of its
        // own.
        button.updateValue();
        ++ticks;
    }
    return ticks;
}

class SwitchButtonTest : public ::testing::Test {
protected:
    void SetUp() override { desktest::widgetApplication(); }
};

TEST_F(SwitchButtonTest, KnobMovesAFortySecondOfTheWidthPerTick) {
    const struct {
        int width;
        int step;
    } cases[] = {{84, 2}, {60, 1}, {420, 10}, {30, 1}};
    for (const auto& c : cases) {
        SwitchButton button;
        button.resize(c.width, 24);
        press(button);
        EXPECT_EQ(button.stepPixels(), c.step) << "width " << c.width;
        // The knob takes half the width, so its left edge ends at the other half: for 84 that is
        // 84 - 42 = 42.
        const int target = c.width - c.width / 2;
        EXPECT_EQ(button.knobTarget(), target);
        int previous = button.knobOffset();
        while (button.knobOffset() < target) {
            button.updateValue();
            // The cap at the target states that the knob may not overshoot. In these four cases
            // the steps also land on it exactly, for example 21 ticks of 10 for the width 420.
            EXPECT_EQ(button.knobOffset(), std::min(previous + c.step, target)) << "width " << c.width;
            previous = button.knobOffset();
        }
        // One more tick is allowed, because the animation may notice that it has arrived either on
        // the last move or on the tick after it.
        EXPECT_LE(runToEnd(button), 1) << "the animation stops once the knob is at its end";
        EXPECT_FALSE(button.isAnimating());
    }
}

TEST_F(SwitchButtonTest, EndOffsetsFollowTheStyle) {
    const struct {
        SwitchButton::ButtonStyle style;
        // The offset is the knob's left edge. The round styles use the height of 30 as the knob's
        // width, so CircleIn ends at 54, and CircleOut ends 2 further at 56.
        int onEnd;
    } cases[] = {{SwitchButton::ButtonStyle_Rect, 84 - 42},
                 {SwitchButton::ButtonStyle_CircleIn, 84 - 30},
                 {SwitchButton::ButtonStyle_CircleOut, 2 + 84 - 30}};
    for (const auto& c : cases) {
        SwitchButton button;
        button.resize(84, 30);
        button.setButtonStyle(c.style);
        press(button);
        runToEnd(button);
        EXPECT_EQ(button.knobOffset(), c.onEnd) << "style " << c.style;
        press(button);
        runToEnd(button);
        EXPECT_EQ(button.knobOffset(), 0) << "style " << c.style;
    }
}

TEST_F(SwitchButtonTest, PressTogglesWithAnyButtonAndSignalsBeforeTheAnimation) {
    SwitchButton button;
    button.resize(84, 30);
    QSignalSpy changed(&button, &SwitchButton::checkedChanged);
    press(button, Qt::RightButton);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_TRUE(changed.at(0).at(0).toBool());
    EXPECT_TRUE(button.checked());
    // The signal and the new state come at once, while the knob waits for the first tick.
    EXPECT_EQ(button.knobOffset(), 0) << "the knob has not moved yet";
    press(button, Qt::MiddleButton);
    EXPECT_FALSE(button.checked());
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(SwitchButtonTest, SecondPressReversesFromTheCurrentOffset) {
    SwitchButton button;
    button.resize(84, 30);
    press(button);
    // Five ticks of 2 pixels put the knob at 10, well short of 42. One tick after the second press
    // must give 8, so the way back starts here and not from the end.
    for (int i = 0; i < 5; ++i) button.updateValue();
    ASSERT_EQ(button.knobOffset(), 10);
    press(button);
    button.updateValue();
    EXPECT_EQ(button.knobOffset(), 8);
    runToEnd(button);
    EXPECT_EQ(button.knobOffset(), 0);
    EXPECT_FALSE(button.checked());
}

TEST_F(SwitchButtonTest, SetCheckedDuringTheAnimationLeavesTheKnobAtTheEndOfTheNewState) {
    for (bool value : {false, true}) {
        SwitchButton button;
        button.resize(84, 30);
        press(button);  // on its way to the on end
        // The knob is at 6 and the press has already made the state on. So setChecked(false) is a
        // real change in mid-flight, while setChecked(true) asks for the state the button already
        // has.
        for (int i = 0; i < 3; ++i) button.updateValue();
        button.setChecked(value);
        runToEnd(button);
        // Fifty ticks of 2 pixels are more than the 42 pixels between the ends, so a leftover
        // movement in the wrong direction would show.
        for (int i = 0; i < 50; ++i) button.updateValue();  // late ticks change nothing
        EXPECT_EQ(button.checked(), value);
        EXPECT_EQ(button.knobOffset(), value ? 42 : 0) << "setChecked(" << value << ")";
    }
}

TEST_F(SwitchButtonTest, SetCheckedPlacesTheKnobAndSignalsOnlyAChange) {
    SwitchButton button;
    button.resize(84, 30);
    QSignalSpy changed(&button, &SwitchButton::checkedChanged);
    button.setChecked(true);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(button.knobOffset(), 42);
    EXPECT_FALSE(button.isAnimating()) << "setChecked jumps, it does not animate";
    button.setChecked(true);
    EXPECT_EQ(changed.count(), 1) << "no change, no signal";
    EXPECT_EQ(button.knobOffset(), 42);

    button.show();  // a hidden widget gets its resize event only when shown
    // The new on end is 120 - 60 = 60, and the step stays at 2 because 120 / 42 rounds down.
    button.resize(120, 30);
    EXPECT_EQ(button.knobOffset(), 60) << "a resize keeps the knob at the end of its state";
    EXPECT_EQ(button.stepPixels(), 2);
}

TEST_F(SwitchButtonTest, PaintsTrackAndKnobInTheColoursOfTheState) {
    SwitchButton button;
    button.resize(84, 32);
    // With a width of 84 the knob covers the left half when off and the right half when on. These
    // points lie inside each half at mid height, away from the edges.
    const QPoint left(20, 16);
    const QPoint right(62, 16);

    QImage off = button.grab().toImage();
    EXPECT_EQ(off.pixelColor(left), QColor(237, 237, 237)) << "knob, off";
    EXPECT_EQ(off.pixelColor(right), QColor(102, 102, 102)) << "track, off";

    button.setChecked(true);
    QImage on = button.grab().toImage();
    EXPECT_EQ(on.pixelColor(left), QColor(146, 124, 255)) << "track, on";
    EXPECT_EQ(on.pixelColor(right), QColor(214, 208, 241)) << "knob, on";

    // The off colour comes first and the on colour second, here and for the slider; the button is
    // on, so the second ones must appear.
    button.setBgColor(Qt::black, Qt::darkGreen);
    button.setSliderColor(Qt::white, Qt::yellow);
    on = button.grab().toImage();
    EXPECT_EQ(on.pixelColor(left), QColor(Qt::darkGreen));
    EXPECT_EQ(on.pixelColor(right), QColor(Qt::yellow));
}

TEST_F(SwitchButtonTest, PictureStyleWithoutPicturesDrawsNothing) {
    SwitchButton button;
    button.resize(84, 32);
    button.setButtonStyle(SwitchButton::ButtonStyle_Image);
    QImage image = button.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The corner serves as the reference, so the test does not depend on the background colour the
    // platform gives the widget.
    const QColor ground = image.pixelColor(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ASSERT_EQ(image.pixelColor(x, y), ground);

    button.setImage(":/VeltServer/resources/select_box_2.png", ":/VeltServer/resources/select_box_1.png");
    button.setChecked(true);
    image = button.grab().toImage();
    EXPECT_EQ(image.pixelColor(41, 12), QColor(146, 124, 255)) << "the ticked box, centred";
}

}  // namespace
