// The USB hint: its form, its texts and where it opens.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "CommonClasses/USBHintWidget.h"
#include "widget_env.h"

namespace {

// The hint is opened, moved, reopened and closed against a main window with known coordinates, and
// then its form is compared child by child with a table. It belongs to a page inside the main
// window, yet it must centre on the main window itself. Confirming hides the hint without
// destroying it, so the same object can be opened again.
TEST(USBHint, OpensCentredOnTheMainWindowAndAgainInPlace) {
    desktest::widgetApplication();
    QWidget mainWindow;
    mainWindow.setGeometry(100, 100, 800, 600);
    auto* page = new QWidget(&mainWindow);
    // The page's own centre would give the same x of 254 but a y of 136, so the vertical position
    // shows which of the two windows was used.
    page->setGeometry(6, 63, 788, 528);
    auto* hint = new USBHintWidget(page);

    hint->showCentered();
    // The hint is 492 by 582: 100 + (800 - 492) / 2 = 254 and 100 + (600 - 582) / 2 = 109.
    EXPECT_EQ(hint->pos(), QPoint(254, 109));
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(hint->windowFlags() & Qt::Dialog);
    EXPECT_TRUE(hint->windowFlags() & Qt::FramelessWindowHint);

    // Moved away first, so the second call has to work out the position again to pass.
    hint->move(5, 5);
    hint->showCentered();  // a second request while it is open
    EXPECT_EQ(hint->pos(), QPoint(254, 109));
    EXPECT_EQ(page->findChildren<USBHintWidget*>().size(), 1);

    hint->findChild<QPushButton*>("btnConfirm")->click();
    EXPECT_FALSE(hint->isVisible());
    hint->showCentered();
    EXPECT_TRUE(hint->isVisible());
    hint->hide();
}

TEST(USBHint, FormAndTexts) {
    desktest::widgetApplication();
    USBHintWidget hint(nullptr);
    EXPECT_EQ(hint.objectName(), "USBHintWidget");
    EXPECT_EQ(hint.size(), QSize(492, 582));
    EXPECT_EQ(hint.windowTitle(), "Form");
    const struct {
        const char* name;
        QRect geometry;
        const char* text;
    } children[] = {
        {"lbTitle", {31, 31, 360, 26}, "USB connect"},
        {"btnHMD", {244, 88, 207, 163}, ""},
        {"lbHMD", {41, 81, 200, 186}, "hmd info"},
        {"lbLine", {30, 266, 432, 2}, ""},
        {"btnPC", {38, 291, 191, 160}, ""},
        {"lbPC", {251, 281, 200, 180}, "pc info"},
        {"btnConfirm", {351, 524, 100, 24}, "confirm"},
    };
    for (const auto& c : children) {
        QWidget* w = hint.findChild<QWidget*>(c.name);
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->geometry(), c.geometry) << c.name;
        // Equal minimum and maximum mean a fixed size, so no layout or font can stretch the child.
        EXPECT_EQ(w->minimumSize(), w->maximumSize()) << c.name;
        // An empty text in the table means that the text is not compared, only the geometry.
        if (auto* label = qobject_cast<QLabel*>(w); label && *c.text) {
            EXPECT_EQ(label->text(), c.text);
        }
        if (auto* button = qobject_cast<QPushButton*>(w); button && *c.text) {
            EXPECT_EQ(button->text(), c.text);
        }
    }
    hint.showCentered();  // no parent: shown where it is
    EXPECT_TRUE(hint.isVisible());
    hint.hide();
}

}  // namespace
