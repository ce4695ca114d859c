// The SteamVR check page against a SteamVR installation of the test's own: the two
// checks one after the other, what each outcome shows, and the way on to page 3.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest/QTest>

#include "../steamvr/fake_steamvr.h"
#include "CommonClasses/PromptWidget.h"
#include "Forms/NoviceWidget/NoviceGuidePages/NoviceGuideP2.h"
#include "widget_env.h"

namespace {

// Each check waits 1.5 s behind its animation; 30 s guards a stuck chain on a loaded
// machine, not the speed.
constexpr int kChainTimeoutMs = 30000;

bool shown(QWidget& page, const char* name) {
    return !page.findChild<QWidget*>(name)->isHidden();
}

class SteamVRPageTest : public ::testing::Test {
protected:
    // The fake installation points the application folder at itself; later tests of
    // this process get the program's own folder back.
    void TearDown() override { ::unsetenv(kApplicationFolderVariable); }

    QApplication* app = desktest::widgetApplication();
    FakeSteamVR steam;
};

TEST_F(SteamVRPageTest, NotInstalledShowsTheFailurePanelAndNoWayOn) {
    steam.removePathRegistry();
    NoviceGuideP2 page;
    page.WidgetActive(2);
    EXPECT_TRUE(shown(page, "lbSteamVRDetectGif"));
    EXPECT_EQ(page.findChild<QLabel*>("lbCheckSteamVR")->text(), "Checking SteamVR");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(page, "widgetSteamVRError"); }, kChainTimeoutMs));
    EXPECT_FALSE(page.isSteamVRInstalled());
    EXPECT_EQ(page.findChild<QLabel*>("lbCheckSteamVR")->text(), "SteamVR not installed");
    EXPECT_TRUE(page.findChild<QPushButton*>("SteamVRCheckIcon")->styleSheet().contains("ic_unconnected.png"));
    for (const char* name : {"lbSteamVRDetectGif", "DriverCheckIcon", "lbCheckDriver", "btnP2Next", "widgetWhitelist"})
        EXPECT_FALSE(shown(page, name)) << name;
}

TEST_F(SteamVRPageTest, InstalledRegistersTheDriverAndOffersTheWayOn) {
    NoviceGuideP2 page;
    page.WidgetActive(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(page, "btnP2Next"); }, kChainTimeoutMs));
    EXPECT_TRUE(page.isSteamVRInstalled());
    EXPECT_TRUE(page.isDriverRegistered());
    EXPECT_TRUE(steam.registered().contains(steam.ownDriver()));
    EXPECT_EQ(page.findChild<QLabel*>("lbCheckDriver")->text(), "config file installed");
    EXPECT_TRUE(page.findChild<QPushButton*>("DriverCheckIcon")->styleSheet().contains("ic_connected.png"));
    for (const char* name : {"lbNextImage", "lbArrowImage", "widgetWhitelist", "DriverCheckIcon"})
        EXPECT_TRUE(shown(page, name)) << name;
    EXPECT_FALSE(shown(page, "widgetDriverError"));
}

TEST_F(SteamVRPageTest, OtherPagesDoNotStartTheCheck) {
    NoviceGuideP2 page;
    for (int index : {0, 1, 3, 4}) page.WidgetActive(index);
    EXPECT_FALSE(shown(page, "lbSteamVRDetectGif"));
    EXPECT_EQ(page.findChild<QLabel*>("lbCheckSteamVR")->text(), "Checking SteamVR");
    EXPECT_TRUE(steam.calls().empty());
}

TEST_F(SteamVRPageTest, WithoutTheFirewallBoxTheNoticeLeadsOn) {
    NoviceGuideP2 page;
    QSignalSpy next(&page, &NoviceGuideP2::Next);
    auto* box = page.findChild<QPushButton*>("btnWhitelist");
    box->click();
    EXPECT_FALSE(page.isWhitelistChecked());
    EXPECT_TRUE(box->styleSheet().contains("select_box_2.png"));
    EXPECT_TRUE(shown(page, "lbWhiteListHint"));

    page.findChild<QPushButton*>("btnP2Next")->click();
    auto* notice = page.findChild<PromptWidget*>();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->findChild<QPushButton*>("btnCancel")->isHidden());
    EXPECT_EQ(next.count(), 0);
    notice->findChild<QPushButton*>("btnConfirm")->click();
    EXPECT_EQ(next.count(), 1) << "closing the notice moves on";

    box->click();
    EXPECT_TRUE(page.isWhitelistChecked());
    EXPECT_TRUE(box->styleSheet().contains("select_box_1.png"));
    EXPECT_FALSE(shown(page, "lbWhiteListHint"));
}

}  // namespace
