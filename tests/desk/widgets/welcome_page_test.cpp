// The welcome page: the connection choice is stored before anyone else hears the
// click, and only the buttons choose.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "Forms/NoviceWidget/NoviceGuidePages/NoviceGuideP0.h"
#include "services/SettingManager.h"
#include "temp_dir.h"
#include "widget_env.h"

namespace {

// The page is tested on its own, with the test standing in for the guide that would listen to its
// buttons. A click must reach SettingManager through the page before a later listener runs, and
// the large pictures must let the mouse through. The application object is made before the pages,
// and the application folder points at a temporary one while each test runs. SettingManager is
// reached through instance(), so a mode set in one case is still there in the next unless it is
// set again.
class WelcomePageTest : public ::testing::Test {
protected:
    QApplication* app = desktest::widgetApplication();
    testsupport::TempDir dir;
    desktest::ScopedAppDir appDir{dir.path()};
};

TEST_F(WelcomePageTest, ButtonStoresTheModeBeforeTheGuideMovesOn) {
    const struct {
        const char* button;
        // The opposite of the expected mode, so a click that stores nothing cannot pass by luck.
        int startMode;
        int mode;
    } cases[] = {{"btnWireless", 1, 0}, {"btnTethered", 0, 1}};
    for (const auto& c : cases) {
        SettingManager::instance()->setMode(c.startMode);
        NoviceGuideP0 page;
        auto* button = page.findChild<QPushButton*>(c.button);
        ASSERT_NE(button, nullptr);
        // Neither mode has this value, so it also shows when the listener was never called.
        int modeSeenByGuide = -1;
        // The guide connects the same click after the page is built.
        QObject::connect(button, &QPushButton::clicked,
                         [&] { modeSeenByGuide = SettingManager::instance()->getMode(); });
        // Qt calls directly connected slots in the order of connection and before click() returns.
        // The page connects in its constructor, so its slot comes first and the listener reads the
        // mode already stored.
        button->click();
        EXPECT_EQ(modeSeenByGuide, c.mode) << c.button;
        EXPECT_EQ(SettingManager::instance()->getMode(), c.mode) << c.button;
    }
}

TEST_F(WelcomePageTest, PictureAreasTakeNoClicks) {
    NoviceGuideP0 page;
    for (const char* name : {"WidgetWirelessStreaming", "WidgetTetheredStreaming"}) {
        auto* picture = page.findChild<QPushButton*>(name);
        ASSERT_NE(picture, nullptr);
        EXPECT_TRUE(picture->testAttribute(Qt::WA_TransparentForMouseEvents)) << name;
        // A point of the picture outside every text: nothing there takes the press.
        const QPoint free = picture->geometry().topLeft() + QPoint(6, 6);
        // childAt passes over widgets that are transparent for the mouse, so null means the page
        // itself gets the press. For the wireless picture the point is (40, 93), left of the
        // labels that start at x = 54.
        EXPECT_EQ(page.childAt(free), nullptr) << name;
    }
}

TEST_F(WelcomePageTest, FormGeometryAndTexts) {
    NoviceGuideP0 page;
    EXPECT_EQ(page.objectName(), "NoviceGuideP0");
    EXPECT_EQ(page.size(), QSize(800, 540));
    const struct {
        const char* name;
        QRect geometry;
        const char* text;
    } children[] = {
        {"lbSelectHMD", {34, 17, 720, 40}, "Welcome to Lumo VR Beamdesk"},
        {"WidgetWirelessStreaming", {34, 87, 350, 300}, ""},
        {"lbWireless", {54, 90, 310, 80}, "wireless"},
        {"lbwl1", {54, 177, 310, 44}, "wl1"},
        {"lbwl2", {54, 236, 310, 60}, "wl2"},
        {"lbwl3", {54, 298, 310, 60}, "wl3"},
        {"btnWireless", {34, 387, 350, 40}, "startWireless"},
        {"WidgetTetheredStreaming", {404, 87, 350, 300}, ""},
        {"lbTethered", {424, 90, 310, 80}, "tethered"},
        {"lbtd1", {424, 177, 310, 44}, "td1"},
        {"lbtd2", {424, 236, 310, 60}, "td2"},
        {"btnTethered", {404, 387, 350, 40}, "startTethered"},
    };
    for (const auto& c : children) {
        QWidget* w = page.findChild<QWidget*>(c.name);
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->geometry(), c.geometry) << c.name;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(w)) text = label->text();
        if (auto* button = qobject_cast<QPushButton*>(w)) text = button->text();
        // Empty texts are compared too, so the picture buttons must carry no words.
        EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.name;
    }
}

}  // namespace
