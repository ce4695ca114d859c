// The clickable label and the push button base.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QSignalSpy>
#include <QtTest/QTest>

#include "CommonClasses/lumLabel.h"
#include "CommonClasses/lumPushButton.h"
#include "CommonClasses/lumStyleLabels.h"
#include "widget_env.h"

namespace {

// Counts the presses that fall through to the widget below.
class PressCounter : public QWidget {
public:
    // Qt hands a press that a child ignores on to its parent, so this stays 0 as long as the label
    // accepts the press.
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

TEST(LumLabel, OnlyLeftPressClicksAndNoPressFallsThrough) {
    desktest::widgetApplication();
    const struct {
        Qt::MouseButton button;
        int clicks;
    } cases[] = {{Qt::LeftButton, 1}, {Qt::RightButton, 0}, {Qt::MiddleButton, 0}};
    for (const auto& c : cases) {
        // A new page for each button starts the count at zero, so a press that falls through is
        // blamed on the right button.
        PressCounter page;
        auto* label = new lumLabel(&page);
        label->resize(60, 18);
        QSignalSpy clicked(label, &lumLabel::clicked);
        // QTest delivers the press through the application, with the usual passing on to the
        // parent; calling the handler directly would not show that.
        QTest::mousePress(label, c.button, Qt::NoModifier, QPoint(5, 5));
        EXPECT_EQ(clicked.count(), c.clicks) << "button " << c.button;
        EXPECT_EQ(page.presses, 0) << "button " << c.button;
    }
}

TEST(LumPushButton, IsFlat) {
    desktest::widgetApplication();
    lumPushButton button;
    EXPECT_TRUE(button.isFlat());
}

TEST(WithToolTipLabel, ReportsEnterAndLeaveAndKeepsItsLevel) {
    desktest::widgetApplication();
    WithToolTipLabel label;
    QSignalSpy moves(&label, &WithToolTipLabel::mouseInOrOut);
    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&label, &enter);
    QApplication::sendEvent(&label, &leave);
    ASSERT_EQ(moves.count(), 2);
    // The signal's argument is true for entering and false for leaving.
    EXPECT_TRUE(moves.at(0).at(0).toBool());
    EXPECT_FALSE(moves.at(1).at(0).toBool());

    // The level must read back unchanged and have a picture, for each value from 1 to 4.
    for (int level : {1, 2, 3, 4}) {
        label.setLevel(level);
        EXPECT_EQ(label.level(), level);
        EXPECT_FALSE(label.pixmap(Qt::ReturnByValue).isNull()) << "level " << level;
    }
}

}  // namespace
