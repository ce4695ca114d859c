#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>
#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>
#include <string>

#include "Forms/EquipmentWidget/EquipmentWidget.h"
#include "../network/iperf_server.h"
#include "../steamvr/fake_steamvr.h"
#include "headset_control.h"
#include "network_namespace.h"
#include "plat/ini_file.h"
#include "process.h"
#include "services/ApplicationFolder.h"
#include "services/ClientManager.h"
#include "services/SettingManager.h"
#include "temp_dir.h"

namespace hc = headset_control;

namespace {

QApplication* application() {
    static int argc = 1;
    static char name[] = "desk_device_page_tests";
    static char* argv[] = {name, nullptr};
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(argc, argv);
}

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && !clock.hasExpired(timeoutMs)) QTest::qWait(20);
    return done();
}

TEST(DevicePageText, HostNameIsShortenedAfterElevenCharacters) {
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {{"DESKTOP-ABCDEFG", "DESKTOP-AB..."}, {"ELEVENCHARS", "ELEVENCHARS"}, {"PC", "PC"}, {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(EquipmentWidget::shortHostName(c.name).toStdString(), c.shown) << c.name;
}

TEST(DevicePageText, BatteryPictureByPercentage) {
    const struct {
        int percent;
        const char* picture;
    } cases[] = {{-5, "battery1.png"}, {19, "battery1.png"}, {20, "battery2.png"}, {55, "battery3.png"},
                 {79, "battery4.png"}, {80, "battery5.png"}, {100, "battery5.png"}};
    for (const auto& c : cases)
        EXPECT_EQ(EquipmentWidget::batteryPictureForPercent(c.percent).toStdString(), c.picture) << c.percent;
}

class DevicePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The page's headset link announces the PC: only inside a network of the test's own.
        std::string why;
        if (!netns::EnterPrivateNetwork(&why)) GTEST_SKIP() << why;
        application();
        ::setenv(kApplicationFolderVariable, dir.path().c_str(), 1);
        pcPort = testsupport::free_udp_port();
        // Two free ports asked for one after the other can be the same one.
        do headsetPort = testsupport::free_udp_port();
        while (headsetPort == pcPort);
        dir.write("beamdesk.ini", "[General]\nlistenport=" + std::to_string(pcPort) +
                                      "\nmulticastport=" + std::to_string(headsetPort) + "\nlanguage=EN\n");
        QDir().mkpath(QString::fromStdString(dir.file("driver/bin/win64")));
        options.bind_address = "127.0.0.1";
        options.port = headsetPort;
        options.pc_address = "127.0.0.1";
        options.pc_port = pcPort;
        // A headset keeps answering the PC's once-a-second announcement; one that spoke only once
        // is dropped as silent 3 to 4 s later, which can fall before the page's 3 s refresh.
        options.answer_announcements = true;
        std::string error;
        ASSERT_TRUE(headset.start(options, &error)) << error;
    }
    void TearDown() override {
        page.reset();
        headset.stop();
        ::unsetenv(kApplicationFolderVariable);
    }

    EquipmentWidget& build() {
        page = std::make_unique<EquipmentWidget>();
        return *page;
    }
    template <typename W = QLabel>
    W* child(const char* name) const {
        return page->findChild<W*>(name);
    }
    std::string plugin(const char* section, const char* key) const {
        plat::IniFile file(SettingManager::pluginIniPath().toStdString());
        file.load();
        return file.value(section, key).value_or("<none>");
    }

    testsupport::TempDir dir;
    uint16_t pcPort = 0, headsetPort = 0;
    hc::Options options;
    hc::HeadsetControl headset;
    std::unique_ptr<EquipmentWidget> page;
};

// Another program holds the listen port: the hint under "device not connected" says so with
// the port, and goes back to how to connect once the port is free and the page hears headsets.
TEST_F(DevicePageTest, ListenPortHeldByAnotherProgramIsToldUnderTheConnectionState) {
    auto blocker = std::make_unique<QUdpSocket>();
    ASSERT_TRUE(blocker->bind(QHostAddress::AnyIPv4, pcPort, QUdpSocket::DontShareAddress));
    build();
    QLabel* hint = child("lbListenPortBusy");
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisibleTo(page.get()));
    EXPECT_TRUE(page->rect().contains(QRect(hint->mapTo(page.get(), QPoint(0, 0)), hint->size())));
    EXPECT_LE(hint->heightForWidth(hint->width()), hint->height()) << "the whole text fits";
    EXPECT_TRUE(hint->text().contains(QString::number(pcPort))) << hint->text().toStdString();
    EXPECT_TRUE(hint->text().contains("in use by another program")) << hint->text().toStdString();

    blocker.reset();
    EXPECT_TRUE(waitFor([&] { return !hint->text().contains("in use"); }, 15000));
    hc::Status status;
    status.name = "Arda";
    ASSERT_TRUE(headset.send_status(status));
    EXPECT_TRUE(waitFor([&] { return child<QWidget>("widgetConnected")->isVisibleTo(page.get()); }, 35000))
        << "the page hears the headset once the port is its own";
}

TEST_F(DevicePageTest, HeadsetStatusShowsAtTheNextRefreshWithItsNameAsPlainText) {
    build();
    EXPECT_TRUE(child<QWidget>("widgetUnconnect")->isVisibleTo(page.get()));
    hc::Status status;
    status.name = "<b>Arda</b>";
    status.hmd_type = 2;
    status.hmd_battery = 55;
    status.left_connected = true;
    status.left_battery = 19;
    status.right_connected = false;
    ASSERT_TRUE(headset.send_status(status));
    // Shown by the 3000 ms refresh; 35 s only guards a page that never refreshes.
    ASSERT_TRUE(waitFor([&] { return child<QWidget>("widgetConnected")->isVisibleTo(page.get()); }, 35000));
    QLabel* name = child("lbHMDSN");
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(name->text().toStdString(), "<b>Arda</b> - battery55%");
    EXPECT_EQ(page->shownHmdType(), 2);
    EXPECT_EQ(SettingManager::instance()->getHmdType(), 2);
    EXPECT_EQ(plugin("Function", "hmd"), "arda2");
    EXPECT_TRUE(child<QWidget>("btnHMDBattery")->styleSheet().contains("battery3.png"));
    EXPECT_TRUE(child<QWidget>("btnLControllerBattery")->styleSheet().contains("battery1.png"));
    EXPECT_FALSE(child<QWidget>("btnRControllerBattery")->isVisibleTo(page.get()));
    EXPECT_TRUE(child<QWidget>("btnLController")->styleSheet().contains("controller_left1.png"));
    EXPECT_TRUE(child<QWidget>("btnRController")->styleSheet().contains("controller_right2.png"));
    EXPECT_TRUE(child<QWidget>("widgetImage")->styleSheet().contains("wireless_image2.png"));
    EXPECT_EQ(child("lbController")->text().toStdString(), "controller connected");
    EXPECT_TRUE(child("lbRightBattery")->isHidden());
}

// The page's refresh only reads the link's table: a headset that falls silent is dropped by the
// link's own prune and the page goes back to the not-connected view.
TEST_F(DevicePageTest, SilentHeadsetLeavesThePageDespiteTheRefresh) {
    build();
    ASSERT_TRUE(headset.send_status(hc::Status{}));
    ASSERT_TRUE(waitFor([&] { return child<QWidget>("widgetConnected")->isVisibleTo(page.get()); }, 35000));
    headset.stop();
    // Silent for 4 s, pruned at the next 3 s tick, shown at the next refresh: 60 s guards a hang.
    ASSERT_TRUE(waitFor([&] { return child<QWidget>("widgetUnconnect")->isVisibleTo(page.get()); }, 60000));
    EXPECT_FALSE(child<QWidget>("widgetConnected")->isVisibleTo(page.get()));
    EXPECT_EQ(child("lbHMDStatus")->text().toStdString(), "device not connected");
}

TEST_F(DevicePageTest, OtherHeadsetTypesAreStoredAsTypeThree) {
    build();
    hc::Status status;
    status.hmd_type = 5;
    status.left_connected = status.right_connected = false;
    ASSERT_TRUE(headset.send_status(status));
    ASSERT_TRUE(waitFor([&] { return page->shownHmdType() == 5; }, 35000));
    EXPECT_EQ(SettingManager::instance()->getHmdType(), 3);
    EXPECT_EQ(plugin("Function", "hmd"), "arda3");
    EXPECT_EQ(child("lbController")->text().toStdString(), "controller unconnected");
    EXPECT_TRUE(child("lbControllerHelp")->isHidden());
    EXPECT_TRUE(child("lbLeftBattery")->isHidden());
}

TEST_F(DevicePageTest, SubtitleLeftReleaseSwitchesTheModeOtherButtonsDoNot) {
    build();
    page->WidgetActive(3);
    EXPECT_TRUE(SettingManager::instance()->getFirstStart()) << "page 3 is not this page";
    page->WidgetActive(EquipmentWidget::kPageIndex);
    EXPECT_FALSE(SettingManager::instance()->getFirstStart());
    QLabel* subtitle = child("lbEquiSubTitle");
    QTest::mouseClick(subtitle, Qt::RightButton);
    EXPECT_EQ(SettingManager::instance()->getMode(), 0);
    QTest::mouseClick(subtitle, Qt::LeftButton);
    EXPECT_EQ(SettingManager::instance()->getMode(), 1);
    EXPECT_EQ(child("lbEquiTitle")->text().toStdString(), "tethered Title");
    EXPECT_FALSE(child("lbSub2_4")->isVisibleTo(page.get()));
    QTest::mouseClick(subtitle, Qt::LeftButton);
    EXPECT_EQ(SettingManager::instance()->getMode(), 0);
    EXPECT_EQ(child("lbEquiTitle")->text().toStdString(), "wireless Title");
}

TEST_F(DevicePageTest, MicSwitchWritesOnlyWhenTheUserTurnsIt) {
    build();
    auto* summary = child<QAbstractButton>("btnMic");
    QSignalSpy settings(page.get(), &EquipmentWidget::requestSetting);
    QTest::mouseClick(summary, Qt::LeftButton);
    EXPECT_EQ(settings.count(), 1);
    page->UpdateMicSwitchStatus(true);
    EXPECT_EQ(plugin("LUMO", "MicWork"), "<none>") << "the main window's relay writes nothing";
    page->sltMicSwitchChange(true);
    EXPECT_EQ(plugin("LUMO", "MicWork"), "1");
    page->UpdateCurPageSettingInfo();
    EXPECT_EQ(child("lbMicStatus")->text().toStdString(), "mic status open");
}

TEST_F(DevicePageTest, BandwidthRequestWithoutAHeadsetStartsNothing) {
    build();
    page->StartBandwidthTool(1);
    EXPECT_FALSE(page->isBandwidthRunning());
    page->StartBandwidthTool(0);  // a stop without a test only logs
    EXPECT_FALSE(page->isBandwidthRunning());
}

// The page's bandwidth-test callbacks log from the test's worker thread.
class CallbackLines {
public:
    CallbackLines() {
        active() = this;
        previous_ = qInstallMessageHandler(&CallbackLines::handle);
    }
    ~CallbackLines() {
        qInstallMessageHandler(previous_);
        active() = nullptr;
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    bool has(const std::string& prefix, size_t count = 1) {
        size_t seen = 0;
        for (const auto& line : lines())
            if (line.rfind(prefix, 0) == 0) ++seen;
        return seen >= count;
    }

private:
    static CallbackLines*& active() {
        static CallbackLines* instance = nullptr;
        return instance;
    }
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
        if (!message.startsWith("IperfCB_")) return;
        std::lock_guard<std::mutex> lock(active()->mutex_);
        active()->lines_.push_back(message.toStdString());
    }
    std::mutex mutex_;
    std::vector<std::string> lines_;
    QtMessageHandler previous_ = nullptr;
};

// Records the addresses the program opens in the browser or the runtime.
class SchemeCatcher : public QObject {
    Q_OBJECT
public:
    explicit SchemeCatcher(std::vector<QString> schemes) : schemes_(std::move(schemes)) {
        for (const QString& scheme : schemes_) QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~SchemeCatcher() override {
        for (const QString& scheme : schemes_) QDesktopServices::unsetUrlHandler(scheme);
    }
    std::vector<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.push_back(url); }

private:
    std::vector<QString> schemes_;
};

TEST_F(DevicePageTest, StreamRequestStartsSteamVRAndSendsTheBitRate) {
    FakeSteamVR steam;
    ::setenv(kApplicationFolderVariable, dir.path().c_str(), 1);  // the fake set its own folder
    SchemeCatcher catcher({"steam", "http", "https"});
    steam.write(steam.chaperoneFile(),
                R"({"jsonid":"chaperone_info","universes":[{"collision_bounds":[],"universeID":"7"}],"version":5})");
    build();
    ASSERT_TRUE(headset.send_status(hc::Status{}));
    ASSERT_TRUE(waitFor(
        [&] {
            std::map<QString, ClientInfo> clients;
            page->headsetLink()->GetClientMap(clients);
            return !clients.empty();
        },
        30000));
    ASSERT_TRUE(headset.send_stream_request(hc::kTypeStreamRequest));
    // Bound: 30 s guard a request the page never acts on.
    ASSERT_TRUE(waitFor([&] { return !headset.bitrates().empty(); }, 30000));
    EXPECT_EQ(headset.bitrates().front().datagram.data.size(), 23u);
    const bool steamUrl =
        std::any_of(catcher.urls.begin(), catcher.urls.end(), [](const QUrl& url) { return url.scheme() == "steam"; });
    EXPECT_TRUE(steamUrl);
    // The play area was rewritten before SteamVR was asked to start: the streaming universe
    // joins the one the user had.
    QStringList universes;
    for (const QJsonValue& universe :
         QJsonDocument::fromJson(steam.read(steam.chaperoneFile())).object().value("universes").toArray())
        universes << universe.toObject().value("universeID").toString();
    EXPECT_EQ(universes, (QStringList{"7", "2019"}));
}

TEST_F(DevicePageTest, BandwidthTestAgainstARealServerStartsOnceStopsAndSurvivesQuit) {
    if (!testsupport::have_program("iperf3")) GTEST_SKIP() << "iperf3 not installed";
    // The page tests the headset's address on iperf3's own port; this network is the test's own.
    testsupport::BackgroundProcess server({"iperf3", "-s", "-B", "127.0.0.1", "-p", "5201"});
    ASSERT_TRUE(waitFor([] { return desktest::tcpPortListening(5201); }, 30000));
    CallbackLines log;
    build();
    ASSERT_TRUE(headset.send_status(hc::Status{}));
    ASSERT_TRUE(waitFor(
        [&] {
            std::map<QString, ClientInfo> clients;
            page->headsetLink()->GetClientMap(clients);
            return !clients.empty();
        },
        30000));

    page->StartBandwidthTool(1);
    page->StartBandwidthTool(1);  // ignored at once: must neither block nor start a second run
    // Bounds: 60 s guard a run that never connects or never ends on a loaded machine.
    ASSERT_TRUE(waitFor([&] { return log.has("IperfCB_OnConnect"); }, 60000));
    page->StartBandwidthTool(0);
    ASSERT_TRUE(waitFor([&] { return log.has("IperfCB_OnFinish"); }, 60000));
    ASSERT_TRUE(waitFor([&] { return !page->isBandwidthRunning(); }, 60000));
    const auto lines = log.lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "IperfCB_OnStart");
    EXPECT_EQ(lines[1], "IperfCB_OnConnect");
    EXPECT_EQ(lines.back(), "IperfCB_OnFinish");
    EXPECT_FALSE(log.has("IperfCB_OnStart", 2)) << "the second request started nothing";

    // A new request after the finish runs a new test; quitting in the middle of it waits for
    // the run instead of letting its callbacks reach a destroyed page.
    // The server may still be closing the first test and refuse this one as busy: ask again
    // whenever the page is idle, as the headset would.
    ASSERT_TRUE(waitFor(
        [&] {
            if (log.has("IperfCB_OnConnect", 2)) return true;
            if (!page->isBandwidthRunning()) page->StartBandwidthTool(1);
            return false;
        },
        60000));
    page.reset();
    const auto all = log.lines();
    EXPECT_EQ(all.back(), "IperfCB_OnFinish") << "the run ended before the page went";
}

}  // namespace

#include "device_page_test.moc"
