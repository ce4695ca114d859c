// The built beamdesk on a virtual X server, in a network of the test's own, against a SteamVR
// tree of its own under a temporary home, with a stand-in microphone bridge beside it. What the
// window shows is kept as PNG files under the build tree (artefacts/beamdesk/).
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QThread>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

#include "../network/iperf_server.h"
#include "../steamvr/fake_steamvr.h"
#include "network_namespace.h"
#include "process.h"
#include "services/ApplicationFolder.h"
#include "temp_dir.h"
#include "x_server.h"

namespace {

constexpr int kWindowWidth = 800, kWindowHeight = 600;
// The welcome page's "tethered" button, in the main window (the page lies at 6,63).
// The title bar's settings button (the title bar lies at 6,3).
constexpr int kSettingsButtonX = 6 + 480 + 15, kSettingsButtonY = 3 + 15 + 15;
constexpr int kTetheredButtonX = 6 + 404 + 175, kTetheredButtonY = 63 + 387 + 20;

// Polls files and pictures another process writes (no event to wait on).
bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.hasExpired(timeoutMs)) return false;
        QThread::msleep(50);
    }
    return true;
}

QString artefactFolder() {
    const QString folder = QString::fromStdString(testsupport::bin_dir()) + "/../artefacts/beamdesk";
    QDir().mkpath(folder);
    return QDir(folder).absolutePath();
}

// A picture, not a blank: the window painted its page.
bool showsSomething(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y));
    return colours.size() >= 8;
}

bool copyFiles(const QString& from, const QString& to) {
    if (!QDir().mkpath(to)) return false;
    for (const QString& name : QDir(from).entryList(QDir::Files))
        if (!QFile::copy(from + '/' + name, to + '/' + name)) return false;
    return true;
}

QStringList universeIds(const QByteArray& playArea) {
    QStringList ids;
    for (const QJsonValue& universe : QJsonDocument::fromJson(playArea).object().value("universes").toArray())
        ids << universe.toObject().value("universeID").toString();
    return ids;
}

class ProgramOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        const QString built = QString::fromStdString(testsupport::bin_dir());
        if (!QFile::exists(built + "/beamdesk")) GTEST_SKIP() << "beamdesk not built";
        std::string why;
        if (!netns::EnterPrivateNetwork(&why)) GTEST_SKIP() << why;
        // Started inside the private network, so the program reaches it there.
        xserver = std::make_unique<desktest::XServer>();
        if (!xserver->installed()) GTEST_SKIP() << xserver->why();
        ASSERT_TRUE(xserver->ready()) << xserver->why();
        steam = std::make_unique<FakeSteamVR>();
        // The program as installed: itself with the bridge beside it, its skins and translations in
        // its folder.
        program = steam->root() + "/program";
        ASSERT_TRUE(QDir().mkpath(program));
        ASSERT_TRUE(QFile::copy(built + "/beamdesk", program + "/beamdesk"));
        ASSERT_TRUE(QFile::copy(QString::fromLatin1(MICBRIDGE_STUB), program + "/Micbridge.so"));
        ASSERT_TRUE(copyFiles(built + "/Skins/default", steam->appDir() + "/Skins/default"));
        ASSERT_TRUE(copyFiles(built + "/translations", steam->appDir() + "/translations"));
        // The browser: records what the program opens (steam:// starts SteamVR).
        steam->write(steam->root() + "/bin/xdg-open",
                     "#!/bin/sh\necho \"$@\" >> \"" + (steam->root() + "/opened").toUtf8() + "\"\n");
        QFile::setPermissions(steam->root() + "/bin/xdg-open", QFile::ReadOwner | QFile::ExeOwner);
        pcPort = testsupport::free_udp_port();
        // Two free ports asked for one after the other can be the same one.
        do headsetPort = testsupport::free_udp_port();
        while (headsetPort == pcPort);
    }
    void TearDown() override {
        beamdesk.reset();
        steam.reset();
        xserver.reset();
    }

    void writeSettings(bool firstStart) {
        steam->write(steam->appDir() + "/beamdesk.ini",
                     QString("[General]\nfirststart=%1\nlanguage=EN\nserverIp=http://127.0.0.1:9\n"
                             "listenport=%2\nmulticastport=%3\n")
                         .arg(firstStart ? "true" : "false")
                         .arg(pcPort)
                         .arg(headsetPort)
                         .toUtf8());
    }

    void start() {
        const std::string root = steam->root().toStdString();
        beamdesk = std::make_unique<testsupport::BackgroundProcess>(
            std::vector<std::string>{
                "env", "HOME=" + root, "TMPDIR=" + root, "QT_QPA_PLATFORM=xcb", "DISPLAY=" + xserver->display(),
                "PATH=" + root + "/bin:" + std::getenv("PATH"), "MICBRIDGE_STUB_RECORD=" + root + "/micbridge",
                desktest::XServer::clientSanitizerOptions(), "VR_PATHREG_OVERRIDE=" + root + "/openvrpaths.vrpath",
                std::string(kApplicationFolderVariable) + "=" + steam->appDir().toStdString(),
                program.toStdString() + "/beamdesk"},
            root + "/beamdesk.log");
    }

    std::vector<std::string> xWindow(const std::vector<std::string>& action) const {
        std::vector<std::string> argv = {"env", "DISPLAY=" + xserver->display(), X_WINDOW_PROGRAM,
                                         std::to_string(kWindowWidth), std::to_string(kWindowHeight)};
        argv.insert(argv.end(), action.begin(), action.end());
        return argv;
    }

    // The window as the X server shows it, once it shows more than a blank (and something else
    // than `before`), saved as an artefact.
    QImage shoot(const QString& name, const QImage& before = QImage()) {
        const QString file = artefactFolder() + '/' + name + ".png";
        QImage shot;
        // The program maps and paints its window in about a second; 120 s guard a window that never
        // comes on a loaded machine.
        waitUntil(
            [&] {
                if (testsupport::run_process(xWindow({"shot", file.toStdString()}), 60000).exit_code != 0) return false;
                shot = QImage(file);
                return showsSomething(shot) && shot != before;
            },
            120000);
        return shot;
    }

    // A left click at x,y of the main window, as the user's.
    void click(int x, int y) {
        const auto result = testsupport::run_process(xWindow({"click", std::to_string(x), std::to_string(y)}), 60000);
        ASSERT_EQ(result.exit_code, 0) << result.output;
    }

    std::string programLog() const { return steam->read(steam->root() + "/beamdesk.log").toStdString(); }
    std::string micbridgeRecord() const { return steam->read(steam->root() + "/micbridge").toStdString(); }
    std::string expectedBegin() const {
        return "begin window=set port=29712 ini=" + steam->appDir().toStdString() + "/driver/bin/win64/HLXPlugin.ini\n";
    }
    // SIGTERM from the session: a clean quit that ends the bridge.
    void quit() {
        beamdesk->kill(SIGTERM);
        EXPECT_EQ(beamdesk->wait(120000), 0) << steam->read(steam->root() + "/beamdesk.log").toStdString();
        EXPECT_EQ(micbridgeRecord(), expectedBegin() + "end\n");
        beamdesk.reset();
        QFile::remove(steam->root() + "/micbridge");
    }

    std::unique_ptr<desktest::XServer> xserver;
    std::unique_ptr<FakeSteamVR> steam;
    QString program;
    uint16_t pcPort = 0, headsetPort = 0;
    std::unique_ptr<testsupport::BackgroundProcess> beamdesk;
};

// Each start state shows its page on screen; the bridge gets the microphone port and the
// plug-in's settings file through the real window, and is ended at the quit.
TEST_F(ProgramOnScreen, EachStartPageIsShownAndTheBridgeGetsItsPortAndSettingsFile) {
    const struct {
        const char* page;
        bool firstStart;
        bool steamVRInstalled;
    } cases[] = {
        {"welcome", true, true},
        {"device", false, true},
        {"steamvr_check", false, false},
    };
    std::vector<QImage> shots;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        writeSettings(c.firstStart);
        if (!c.steamVRInstalled) steam->removePathRegistry();
        start();
        const QImage shot = shoot(QStringLiteral("start_%1").arg(QLatin1String(c.page)));
        ASSERT_EQ(shot.size(), QSize(kWindowWidth, kWindowHeight)) << "a window of the main window's size, not blank\n"
                                                                   << programLog();
        for (const QImage& earlier : shots) EXPECT_NE(shot, earlier) << "each start state has its own page\n" << programLog();
        shots.push_back(shot);
        if (c.firstStart) {
            // The guide's first step: the tethered way leads to the PC check.
            click(kTetheredButtonX, kTetheredButtonY);
            ASSERT_TRUE(
                waitUntil([&] { return steam->read(steam->appDir() + "/beamdesk.ini").contains("mode=1"); }, 120000))
                << programLog();
            const QImage pcCheck = shoot("guide_pc_check", shot);
            EXPECT_EQ(pcCheck.size(), QSize(kWindowWidth, kWindowHeight)) << "the next page, not blank";
        }
        ASSERT_TRUE(waitUntil([&] { return !micbridgeRecord().empty(); }, 120000));
        EXPECT_EQ(micbridgeRecord(), expectedBegin());
        quit();
    }
}

// A simulated headset, as a process of its own, drives the whole program: its status shows on the
// device page, its stream request rewrites the play area, starts SteamVR and gets the bit rate,
// its bandwidth-test request runs a test against a real iperf3 server, and a quit in the middle
// of that test is clean.
TEST_F(ProgramOnScreen, SimulatedHeadsetDrivesTheDevicePage) {
    if (!testsupport::have_program("iperf3")) GTEST_SKIP() << "iperf3 not installed";
    writeSettings(false);
    steam->write(steam->chaperoneFile(),
                 R"({"jsonid":"chaperone_info","universes":[{"collision_bounds":[],"universeID":"7"}],"version":5})");
    start();
    const QImage unconnected = shoot("device_unconnected");
    ASSERT_FALSE(unconnected.isNull());

    const std::string root = steam->root().toStdString();
    const std::vector<std::string> headset = {SIM_PROGRAM, "control",
                                              "--bind",    "127.0.0.1",
                                              "--port",    std::to_string(headsetPort),
                                              "--pc",      "127.0.0.1",
                                              "--pc-port", std::to_string(pcPort),
                                              "--name",    "Arda-7",
                                              "--type",    "2",
                                              "--answer",  "--seconds",
                                              "600"};
    auto withRequest = [&](std::vector<std::string> extra) {
        std::vector<std::string> argv = headset;
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    };
    auto simulator =
        std::make_unique<testsupport::BackgroundProcess>(withRequest({"--request", "0x11"}), root + "/headset.log");
    auto headsetLog = [&] { return steam->read(steam->root() + "/headset.log").toStdString(); };
    // Shown at the page's next 3 s refresh, stored in both settings files; 120 s guard a page
    // that never refreshes on a loaded machine.
    ASSERT_TRUE(waitUntil(
        [&] { return steam->read(steam->appDir() + "/driver/bin/win64/HLXPlugin.ini").contains("hmd=arda2"); }, 120000))
        << headsetLog();
    EXPECT_TRUE(steam->read(steam->appDir() + "/beamdesk.ini").contains("hmdtype=2"));
    QImage connected;
    ASSERT_TRUE(waitUntil(
        [&] {
            connected = shoot("device_connected");
            return connected != unconnected;
        },
        120000))
        << "the device page shows the headset";

    // The stream request (sent after the first status): play area, SteamVR start, bit rate.
    ASSERT_TRUE(waitUntil([&] { return headsetLog().find("bitrate from") != std::string::npos; }, 120000))
        << headsetLog();
    EXPECT_TRUE(steam->read(steam->root() + "/opened").startsWith("steam://"));
    EXPECT_EQ(universeIds(steam->read(steam->chaperoneFile())), (QStringList{"7", "2019"}));
    simulator.reset();

    // The bandwidth test runs against the headset's address on iperf3's own port.
    testsupport::BackgroundProcess server({"iperf3", "-s", "-B", "127.0.0.1", "-p", "5201", "--forceflush"},
                                          root + "/iperf3.log");
    ASSERT_TRUE(waitUntil([] { return desktest::tcpPortListening(5201); }, 60000));
    simulator =
        std::make_unique<testsupport::BackgroundProcess>(withRequest({"--bandwidth", "start"}), root + "/headset.log");
    ASSERT_TRUE(
        waitUntil([&] { return steam->read(steam->root() + "/iperf3.log").contains("Accepted connection"); }, 120000))
        << steam->read(steam->root() + "/beamdesk.log").toStdString();

    // The title bar's settings button opens the settings page over the device page.
    const QImage device = shoot("device_testing_bandwidth");
    click(kSettingsButtonX, kSettingsButtonY);
    EXPECT_EQ(shoot("settings", device).size(), QSize(kWindowWidth, kWindowHeight)) << "the settings page, not blank";
    quit();
}

}  // namespace
