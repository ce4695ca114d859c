#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <string>

#include "../network/qt_message_capture.h"
#include "../steamvr/fake_steamvr.h"
#include "CommonClasses/PromptWidget.h"
#include "Forms/MainWidget/MainWidget.h"
#include "Forms/NoviceWidget/NoviceWidget.h"
#include "Forms/SettingWidget/SettingWidget.h"
#include "network_namespace.h"
#include "plat/system/gpu_driver.h"
#include "services/DriverManager.h"
#include "services/SettingManager.h"
#include "process.h"
#include "temp_dir.h"

namespace {

QApplication* application() {
    static int argc = 1;
    static char name[] = "desk_device_page_tests";
    static char* argv[] = {name, nullptr};
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(argc, argv);
}

TEST(MainWindowChoices, TranslationFileAndHelpFormByLanguage) {
    const struct {
        const char* language;
        const char* file;
        const char* form;
    } cases[] = {{"CN", "veltserver_zh.qm", "/rgBpwnv"}, {"EN", "veltserver_en.qm", "/im6Ko8n"},
                 {"JP", "veltserver_ja.qm", "/f4xHsoI"}, {"KO", "veltserver_ko.qm", "/rEfZIqp"},
                 {"cn", "veltserver_en.qm", "/rgBpwnv"}, {"", "veltserver_en.qm", "/rgBpwnv"}};
    for (const auto& c : cases) {
        EXPECT_EQ(MainWidget::translationFileFor(c.language).toStdString(), c.file) << c.language;
        EXPECT_EQ(MainWidget::helpFormPathFor(c.language).toStdString(), c.form) << c.language;
    }
}

// Every window here runs in a network of the test's own (the device page announces the PC)
// against a SteamVR tree of its own under a temporary home.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!netns::EnterPrivateNetwork(&why)) GTEST_SKIP() << why;
        application();
        steam = std::make_unique<FakeSteamVR>();
        ::setenv("HOME", steam->root().toUtf8().constData(), 1);
        // No NVIDIA driver unless a test writes one: counts as recent.
        plat::system::set_nvidia_version_file(gpu.file("none"));
        // The settings page's update check goes to a closed loopback port.
        SettingManager::instance()->setServerIp("http://127.0.0.1:9");
    }
    void TearDown() override {
        window.reset();
        plat::system::set_nvidia_version_file("");
        steam.reset();
        if (home) ::setenv("HOME", home, 1);
    }

    // The window as the program shows it, once it has claimed SteamVR and chosen its page
    // (which happens after it is up).
    MainWidget& build() {
        window = std::make_unique<MainWidget>(nullptr);
        window->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->startPageChosen(); }, 60000));
        return *window;
    }
    bool settingsShown() const {
        return window->findChild<QWidget*>("btnSetting")->isVisibleTo(window.get()) &&
               window->findChild<QWidget*>("lbSettingLink")->isVisibleTo(window.get());
    }

    const char* home = std::getenv("HOME");
    testsupport::TempDir gpu;
    std::unique_ptr<FakeSteamVR> steam;
    std::unique_ptr<MainWidget> window;
};

TEST_F(MainWindowTest, StartPageFollowsFirstStartDriverAndSteamVR) {
    const struct {
        const char* label;
        bool firstStart;
        const char* nvidiaVersion;  // nullptr: no NVIDIA driver
        bool steamVRInstalled;
        int page;
        bool settings;
    } cases[] = {
        {"first start", true, nullptr, true, 0, false},
        {"old NVIDIA driver", false, "460.89", true, 1, false},
        {"ready", false, nullptr, true, 4, true},
        {"SteamVR missing", false, nullptr, false, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        window.reset();
        SettingManager::instance()->setFirstStart(c.firstStart);
        if (c.nvidiaVersion) {
            gpu.write("nvidia_version", c.nvidiaVersion);
            plat::system::set_nvidia_version_file(gpu.file("nvidia_version"));
        } else {
            plat::system::set_nvidia_version_file(gpu.file("none"));
        }
        if (!c.steamVRInstalled) steam->removePathRegistry();
        build();
        EXPECT_EQ(window->guide()->stack()->currentIndex(), c.page);
        EXPECT_EQ(window->guide()->currentPage(), c.page);
        EXPECT_EQ(settingsShown(), c.settings);
        EXPECT_TRUE(window->findChild<QWidget*>("btnHelp")->isVisibleTo(window.get()));
        EXPECT_FALSE(window->settingsPage()->isVisible());
    }
}

// Two windows one after the other in one process, as a repeated run of this test has: each
// gives back what it claimed, not only the first.
TEST_F(MainWindowTest, QuitConfirmGivesSteamVRItsDriversBackCancelChangesNothing) {
    const QStringList external = {steam->root() + "/other/driverA", steam->root() + "/other/driverB"};
    SettingManager::instance()->setFirstStart(false);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        window.reset();
        // Each window stands for a run of the program: the quit of the one before ended its run.
        forgetDriverManagerState();
        steam->setRegistered(external);
        build();
        ASSERT_EQ(steam->registered(), QStringList{steam->ownDriver()}) << "the start claims SteamVR";

        QTest::mouseClick(window->findChild<QAbstractButton*>("Quit"), Qt::LeftButton);
        auto* prompt = window->findChild<PromptWidget*>();
        ASSERT_NE(prompt, nullptr);
        ASSERT_TRUE(prompt->isVisible());
        QTest::mouseClick(prompt->findChild<QAbstractButton*>("btnCancel"), Qt::LeftButton);
        EXPECT_FALSE(prompt->isVisible());
        EXPECT_EQ(steam->registered(), QStringList{steam->ownDriver()});

        QTest::mouseClick(window->findChild<QAbstractButton*>("Quit"), Qt::LeftButton);
        EXPECT_EQ(window->findChildren<PromptWidget*>().size(), 1) << "the same prompt again";
        EXPECT_TRUE(prompt->isVisible());
        QTest::mouseClick(prompt->findChild<QAbstractButton*>("btnConfirm"), Qt::LeftButton);
        EXPECT_EQ(steam->registered(), external);
    }
}

// SteamVR's tool hangs: the window is up and handles its events from the start, the claim
// waits in the background, and closing the window ends it within the quit's time (not the
// tool's) while the restore record keeps what was taken for the next start.
TEST_F(MainWindowTest, HungSteamVRToolLeavesTheWindowLiveAndTheQuitPrompt) {
    SettingManager::instance()->setFirstStart(false);
    steam->setRegistered({steam->root() + "/other/driverA"});
    steam->makeVrPathRegHang();
    setVrPathRegTimeout(60000);
    window = std::make_unique<MainWidget>(nullptr);
    window->show();
    // The claim waits for the tool inside the window's event handling, so the checks run where
    // a user's input would: from the event loop.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(50);
    bool closed = false;
    qint64 quitTook = -1;
    QTimer::singleShot(1500, window.get(), [&] {
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->startPageChosen()) << "the claim still waits for the tool";
        EXPECT_GE(ticks, 10) << "timers fire while the tool hangs";
        QElapsedTimer quit;
        quit.start();
        window->close();
        quitTook = quit.elapsed();
        closed = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed && window->startPageChosen(); }, 60000));
    EXPECT_LT(quitTook, 5000) << "not the tool's time-out";
    EXPECT_EQ(steam->registered(), QStringList{steam->root() + "/other/driverA"}) << "nothing was taken";
}

TEST_F(MainWindowTest, GuideFlowAndTitleBar) {
    SettingManager::instance()->setFirstStart(true);
    build();
    NoviceWidget* guide = window->guide();
    QSignalSpy title(guide, &NoviceWidget::DisplayTitleIcon);
    QTest::mouseClick(guide->findChild<QAbstractButton*>("btnTethered"), Qt::LeftButton);
    EXPECT_EQ(SettingManager::instance()->getMode(), 1) << "stored before the guide moved on";
    EXPECT_EQ(guide->currentPage(), 1);
    guide->NoviceGuidePrevClicked();
    EXPECT_EQ(guide->currentPage(), 0);
    guide->NoviceGuidePrevClicked();
    EXPECT_EQ(guide->currentPage(), 0) << "nothing before page 0";
    guide->stack()->setCurrentIndex(4);
    EXPECT_EQ(guide->currentPage(), 4);
    EXPECT_TRUE(settingsShown());
    guide->NoviceGuideNextClicked();
    EXPECT_EQ(guide->currentPage(), 4) << "nothing after page 4";
    QTest::mouseClick(guide->findChild<QAbstractButton*>("btnEquiPrev"), Qt::LeftButton);
    EXPECT_EQ(guide->currentPage(), 3);
    EXPECT_TRUE(settingsShown());
    guide->stack()->setCurrentIndex(2);
    EXPECT_FALSE(settingsShown());
    ASSERT_GE(title.count(), 4);
    EXPECT_FALSE(title.last().at(0).toBool());

    // A newer version marks the title bar only while the settings controls are there.
    window->on_NewVersionFound_finished();
    QWidget* mark = window->findChild<QWidget*>("lbUpdate");
    EXPECT_FALSE(mark->isVisibleTo(window.get()));
    window->updateTitleIcon(true);
    EXPECT_TRUE(mark->isVisibleTo(window.get()));
}

// The window's language file is looked up in the program folder; a missing or damaged one
// leaves the window in the texts it was written in, and says so in the log.
TEST_F(MainWindowTest, LanguageFileMissingOrDamagedShowsTheBuiltInTexts) {
    enum class Qm { Installed, Missing, Damaged };
    const struct {
        const char* label;
        Qm file;  // what translations/veltserver_zh.qm is
        const char* helpLink;
        const char* logged;
    } cases[] = {
        {"installed", Qm::Installed, "\u5e2e\u52a9", nullptr},
        {"missing", Qm::Missing, "help", "translation file missing"},
        {"damaged", Qm::Damaged, "help", "translation file unreadable"},
    };
    const QString installed = QString::fromStdString(testsupport::bin_dir()) + "/translations/veltserver_zh.qm";
    ASSERT_TRUE(QFile::exists(installed));
    SettingManager::instance()->setFirstStart(false);
    SettingManager::instance()->setLanguage("CN");
    const QString target = steam->appDir() + "/translations/veltserver_zh.qm";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        window.reset();
        QFile::remove(target);
        QDir().mkpath(steam->appDir() + "/translations");
        if (c.file == Qm::Installed) {
            ASSERT_TRUE(QFile::copy(installed, target));
        }
        if (c.file == Qm::Damaged) steam->write(target, "not a translation");
        desktest::QtMessageCapture log;
        build();
        EXPECT_EQ(window->findChild<QLabel*>("lbHelpLink")->text(), QString::fromUtf8(c.helpLink));
        if (c.logged)
            EXPECT_TRUE(log.contains(c.logged)) << log.messages().join('\n').toStdString();
        else
            EXPECT_FALSE(log.contains("translation file"));
    }
}

}  // namespace
