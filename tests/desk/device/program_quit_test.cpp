#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <csignal>
#include <memory>
#include <vector>
#include <string>
#include <unistd.h>

#include <QFile>
#include <fstream>
#include <iterator>

#include "../steamvr/fake_steamvr.h"
#include "../steamvr/private_mounts.h"
#include "network_namespace.h"
#include "process.h"
#include "services/ApplicationFolder.h"
#include "temp_dir.h"

namespace {

// Polls a condition of files written by another process (no event to wait on); the bound
// guards a program that never gets there on a loaded machine.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 120000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.hasExpired(timeoutMs)) return false;
        QThread::msleep(50);
    }
    return true;
}

// The program as started: SIGTERM and SIGINT from the desktop session end it cleanly and give
// SteamVR the drivers it had before.
TEST(BeamdeskQuit, QuitSignalsRestoreSteamVRsDrivers) {
    const std::string program = testsupport::bin_dir() + "/beamdesk";
    if (::access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "beamdesk not built";
    std::string why;
    if (!netns::EnterPrivateNetwork(&why)) GTEST_SKIP() << why;
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        FakeSteamVR steam;
        const QStringList external = {steam.root() + "/other/driverA", steam.root() + "/other/driverB"};
        steam.setRegistered(external);
        steam.write(steam.appDir() + "/beamdesk.ini", "[General]\nfirststart=false\nserverIp=http://127.0.0.1:9\n");
        const std::string root = steam.root().toStdString();
        testsupport::BackgroundProcess beamdesk(
            {"env", "HOME=" + root, "TMPDIR=" + root, "QT_QPA_PLATFORM=offscreen",
             "VR_PATHREG_OVERRIDE=" + root + "/openvrpaths.vrpath",
             std::string(kApplicationFolderVariable) + "=" + steam.appDir().toStdString(), program});
        ASSERT_TRUE(waitUntil([&] { return steam.registered() == QStringList{steam.ownDriver()}; }))
            << "the start claims SteamVR";
        beamdesk.kill(signal);
        EXPECT_EQ(beamdesk.wait(120000), 0);
        EXPECT_EQ(steam.registered(), external);
    }
}

// The program as started, in a folder of its own against the fake SteamVR; what it prints goes
// to `output`.
std::unique_ptr<testsupport::BackgroundProcess> startBeamdesk(const FakeSteamVR& steam, const std::string& output) {
    const std::string root = steam.root().toStdString();
    return std::make_unique<testsupport::BackgroundProcess>(
        std::vector<std::string>{"env", "HOME=" + root, "TMPDIR=" + root, "QT_QPA_PLATFORM=offscreen",
                                 "VR_PATHREG_OVERRIDE=" + root + "/openvrpaths.vrpath",
                                 std::string(kApplicationFolderVariable) + "=" + steam.appDir().toStdString(),
                                 testsupport::bin_dir() + "/beamdesk"},
        output);
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// SteamVR's tool hangs from the start: the window comes up and the program still ends within
// about a second of SIGTERM (not after the tool's 30 s), taking nothing from SteamVR.
TEST(BeamdeskQuit, HungSteamVRToolDoesNotHoldTheQuit) {
    const std::string program = testsupport::bin_dir() + "/beamdesk";
    if (::access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "beamdesk not built";
    std::string why;
    if (!netns::EnterPrivateNetwork(&why)) GTEST_SKIP() << why;
    FakeSteamVR steam;
    const QStringList external = {steam.root() + "/other/driverA"};
    steam.setRegistered(external);
    steam.makeVrPathRegHang();
    steam.write(steam.appDir() + "/beamdesk.ini", "[General]\nfirststart=false\nserverIp=http://127.0.0.1:9\n");
    const auto beamdesk = startBeamdesk(steam, "/dev/null");
    ASSERT_TRUE(waitUntil([&] { return !steam.calls().empty(); })) << "the claim has begun";

    QElapsedTimer quit;
    quit.start();
    beamdesk->kill(SIGTERM);
    EXPECT_EQ(beamdesk->wait(120000), 0);
    const qint64 took = quit.elapsed();
    // The goal is a second; the bound leaves a busy machine room and still tells a 30 s wait.
    EXPECT_LT(took, 5000);
    RecordProperty("quit_ms", std::to_string(took));
    std::printf("SIGTERM to exit with a hung vrpathreg: %lld ms\n", static_cast<long long>(took));
    EXPECT_EQ(steam.registered(), external);
}

// The program started on a full disk: it says in the window (and on standard error) that it
// cannot write its folder, keeps every settings key and takes nothing from SteamVR it cannot
// record; killed, then started again with room, its clean quit gives SteamVR the user's drivers.
TEST(BeamdeskFullDisk, StartKillAndRestartLoseNothing) {
    RUN_IN_PRIVATE_MOUNTS();
    const std::string program = testsupport::bin_dir() + "/beamdesk";
    if (::access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "beamdesk not built";
    FakeSteamVR steam;
    const QStringList external = {steam.root() + "/other/driverA", steam.root() + "/other/driverB"};
    steam.setRegistered(external);
    std::string why;
    ASSERT_TRUE(privatemounts::mountTmpfs(steam.appDir().toStdString(), 2048, &why)) << why;
    const QByteArray deskIni = "[General]\nfirststart=false\nlanguage=EN\nuserKey=4f2a-9c1e\nhmdtype=3\n"
                               "serverIp=http://127.0.0.1:9\n";
    const QByteArray pluginIni = "[session]\neyeWidth=2560\neyeHeight=2560\n[codec]\nbitrate=60000000\n"
                                 "[LUMO]\nMicWork=1\n[Function]\nhmd=arda3\n";
    steam.write(steam.appDir() + "/beamdesk.ini", deskIni);
    steam.write(steam.ownDriver() + "/bin/win64/HLXPlugin.ini", pluginIni);
    const QString filler = QString::fromStdString(privatemounts::fillUp(steam.appDir().toStdString()));
    const std::string output = steam.root().toStdString() + "/beamdesk.out";

    {
        const auto beamdesk = startBeamdesk(steam, output);
        ASSERT_TRUE(waitUntil([&] { return readText(output).find("cannot write its folder") != std::string::npos; }))
            << readText(output);
        ASSERT_TRUE(waitUntil([&] { return steam.registered().contains(steam.ownDriver()); }));
        beamdesk->kill(SIGKILL);
        beamdesk->wait(120000);
    }
    EXPECT_EQ(steam.registered(), external + QStringList{steam.ownDriver()}) << "the user's drivers stay";
    EXPECT_EQ(steam.read(steam.appDir() + "/beamdesk.ini"), deskIni);
    EXPECT_EQ(steam.read(steam.ownDriver() + "/bin/win64/HLXPlugin.ini"), pluginIni);

    QFile::remove(filler);
    {
        const auto beamdesk = startBeamdesk(steam, output);
        ASSERT_TRUE(waitUntil([&] { return steam.registered() == QStringList{steam.ownDriver()}; }));
        beamdesk->kill(SIGTERM);
        EXPECT_EQ(beamdesk->wait(120000), 0);
    }
    EXPECT_EQ(steam.registered(), external);
    const QByteArray deskAfter = steam.read(steam.appDir() + "/beamdesk.ini");
    const QByteArray pluginAfter = steam.read(steam.ownDriver() + "/bin/win64/HLXPlugin.ini");
    for (const QByteArray& line : deskIni.split('\n')) EXPECT_TRUE(deskAfter.contains(line)) << line.toStdString();
    for (const QByteArray& line : pluginIni.split('\n'))
        EXPECT_TRUE(pluginAfter.contains(line)) << line.toStdString();
}

}  // namespace
