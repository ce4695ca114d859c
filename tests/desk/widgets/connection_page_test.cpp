// The headset connection page: the layout, picture and texts for each way and headset
// type, the link that switches the way, and the language-dependent logo place.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "Forms/NoviceWidget/NoviceGuidePages/NoviceGuideP3.h"
#include "services/SettingManager.h"
#include "temp_dir.h"
#include "widget_env.h"

namespace {

// These tests build NoviceGuideP3 pages against settings kept in a temporary program folder and
// read the outcome back from child widgets found by object name. The settings come first and
// WidgetActive(3) after them, because that call brings the stored way and headset type into the
// view. The page and the tests share the SettingManager singleton, so a click on the link can be
// checked both in the stored mode and in the shown texts. Mouse input is sent straight to the
// target widget, so no page has to be on screen.
class ConnectionPageTest : public ::testing::Test {
protected:
    // Members are built in this order: the application before any widget, then the folder, then
    // appDir, which needs the folder's path. They go in reverse, so appDir ends while the folder
    // still exists.
    QApplication* app = desktest::widgetApplication();
    testsupport::TempDir dir;
    desktest::ScopedAppDir appDir{dir.path()};

    static QString text(QWidget& page, const char* name) { return page.findChild<QLabel*>(name)->text(); }
    // isHidden() tells whether the widget itself was hidden, which holds on a page that was never
    // shown; isVisible() would be false for every child there.
    static bool hidden(QWidget& page, const char* name) { return page.findChild<QWidget*>(name)->isHidden(); }
    static void release(QWidget* target, Qt::MouseButton button) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), button, button, Qt::NoModifier);
        // After a release the button is the cause of the event but is no longer held, hence
        // NoButton as the state.
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(2, 2), button, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &up);
    }
};

TEST_F(ConnectionPageTest, ViewFollowsWayAndHeadsetType) {
    // Mode 0 is wireless and 1 tethered, and the link names the other way. The headset type
    // changes the picture alone: mode 1 gives tethered_image.png for type 2 and
    // tethered_unconnected_mk3.png for type 3, under the same title.
    const struct {
        int mode;
        int hmdType;
        const char* picture;
        const char* title;
        const char* link;
    } cases[] = {
        {0, 2, "wireless_image1.png", "wireless Title", "change to Tethered"},
        {1, 2, "tethered_image.png", "tethered Title", "change to Wireless"},
        {0, 3, "wireless_unconnected_mk3.png", "wireless Title", "change to Tethered"},
        {1, 3, "tethered_unconnected_mk3.png", "tethered Title", "change to Wireless"},
    };
    for (const auto& c : cases) {
        SettingManager::instance()->setMode(c.mode);
        SettingManager::instance()->setHmdType(c.hmdType);
        NoviceGuideP3 page;
        page.WidgetActive(3);
        const bool wireless = c.mode == 0;
        EXPECT_EQ(
            page.findChild<QPushButton*>("widgetImage")->styleSheet(),
            QStringLiteral("QPushButton#widgetImage{border-image: url(:/VeltServer/resources/%1);}").arg(c.picture));
        EXPECT_EQ(text(page, "lbP3Title"), c.title);
        EXPECT_EQ(text(page, "lbP3SubTitle"), c.link);
        EXPECT_EQ(text(page, "lbsub1_1"), wireless ? "lbsub1_1_wireless" : "lbsub1_1_tethered");
        // The two groups of widgets exclude each other: in mode 0 these five are shown and the
        // five of the next loop hidden, in mode 1 the reverse.
        for (const char* name : {"btnSubImage3", "widgetImageWL", "lbsub3_1", "lbsub3_2", "lbsub3_3"})
            EXPECT_EQ(hidden(page, name), !wireless) << name << " mode " << c.mode;
        for (const char* name : {"btnSubImage4", "widgetImageTD1", "widgetImageTD2", "lbsub4_1", "lbsub4_2"})
            EXPECT_EQ(hidden(page, name), wireless) << name << " mode " << c.mode;
    }
}

TEST_F(ConnectionPageTest, OnlyItsOwnIndexUpdatesTheView) {
    SettingManager::instance()->setMode(1);
    NoviceGuideP3 page;
    EXPECT_EQ(text(page, "lbP3Title"), "lbP3Title") << "construction text until first shown";
    for (int index : {0, 1, 2, 4}) page.WidgetActive(index);
    EXPECT_EQ(text(page, "lbP3Title"), "lbP3Title");
    page.WidgetActive(3);
    EXPECT_EQ(text(page, "lbP3Title"), "tethered Title");
}

TEST_F(ConnectionPageTest, LinkSwitchesTheWayOnLeftReleaseOnly) {
    SettingManager::instance()->setMode(0);
    NoviceGuideP3 page;
    page.WidgetActive(3);
    QLabel* link = page.findChild<QLabel*>("lbP3SubTitle");

    release(link, Qt::RightButton);
    EXPECT_EQ(SettingManager::instance()->getMode(), 0);
    release(link, Qt::LeftButton);
    // The left release changes the stored mode and the title together, without another
    // WidgetActive call.
    EXPECT_EQ(SettingManager::instance()->getMode(), 1);
    EXPECT_EQ(text(page, "lbP3Title"), "tethered Title");
    release(link, Qt::LeftButton);
    EXPECT_EQ(SettingManager::instance()->getMode(), 0);
    EXPECT_EQ(text(page, "lbP3Title"), "wireless Title");

    dir.write("beamdesk.ini", "[General]\nmode=5\n");  // edited by hand: any other value counts as tethered
    // The file was changed behind the page's back, so the page is activated again to take up the
    // new value.
    page.WidgetActive(3);
    EXPECT_EQ(text(page, "lbP3Title"), "tethered Title");
    release(link, Qt::LeftButton);
    // From 5 the link leads to wireless, so the stored value becomes a plain 0.
    EXPECT_EQ(SettingManager::instance()->getMode(), 0);
}

TEST_F(ConnectionPageTest, LinkAndNextButtonFollowTheMouse) {
    NoviceGuideP3 page;
    QLabel* link = page.findChild<QLabel*>("lbP3SubTitle");
    auto* next = page.findChild<QPushButton*>("btnP3Next");
    QLabel* nextText = page.findChild<QLabel*>("lbNextImage");
    QLabel* arrow = page.findChild<QLabel*>("lbArrowImage");
    const QString linkNormal = link->styleSheet();
    EXPECT_TRUE(linkNormal.contains("rgb(200,206,218)"));
    // With this attribute the mouse events over the text go to the widget beneath it instead of
    // the label.
    EXPECT_TRUE(nextText->testAttribute(Qt::WA_TransparentForMouseEvents));

    // The steps are one walk over the same widgets, so their order matters: Leave comes last and
    // must undo the pressed look.
    const struct {
        QEvent::Type type;
        const char* linkColour;
        const char* arrowPicture;
    } steps[] = {{QEvent::Enter, "rgb(164,147,255)", "icon_arrow3_hover.png"},
                 {QEvent::MouseButtonPress, "rgb(102,86,190)", "icon_arrow3_press.png"},
                 {QEvent::Leave, "rgb(200,206,218)", "icon_arrow3_noraml.png"}};
    for (const auto& s : steps) {
        if (s.type == QEvent::MouseButtonPress) {
            // A press has to be a real QMouseEvent, because Qt casts events of this type to that
            // class.
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(link, &press);
            QMouseEvent pressNext(QEvent::MouseButtonPress, QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                                  Qt::NoModifier);
            QApplication::sendEvent(next, &pressNext);
        } else {
            QEvent e(s.type);
            QApplication::sendEvent(link, &e);
            QApplication::sendEvent(next, &e);
        }
        EXPECT_TRUE(link->styleSheet().contains(s.linkColour)) << s.type;
        EXPECT_TRUE(arrow->styleSheet().contains(s.arrowPicture)) << s.type;
    }
    EXPECT_EQ(link->styleSheet(), linkNormal);
}

}  // namespace
