#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <csignal>
#include <string>
#include <unistd.h>

#include "../steamvr/fake_steamvr.h"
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

}  // namespace
