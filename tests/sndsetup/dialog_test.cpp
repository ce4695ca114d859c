// The dialog offscreen: the installation runs once the dialog shows, and the dialog closes three
// ticks of a second later.
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <QElapsedTimer>
#include <QTest>

#include "SndsetupDlg.h"
#include "audio/fake_device_registry.h"
#include "process.h"
#include "temp_dir.h"

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "sndsetup_dialog_tests";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 1);  // no display: Qt's offscreen platform
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

TEST(SndsetupDialog, AMissingInfIsShownWithItsFullPathAndTheDialogClosesAbout3sLater) {
    app();
    testsupport::TempDir dir;
    plat::audio::FakeDeviceRegistry registry;
    registry.fail.inf = true;
    const std::string inf = dir.file("tlkvad.inf");
    // Timed from before the first tick's timer starts: a time taken once this thread sees the
    // installation's result starts late by however long a busy machine kept it from looking.
    QElapsedTimer sinceCreated;
    sinceCreated.start();
    CSndsetupDlg dialog(registry, inf, [](int) {});
    EXPECT_EQ(dialog.progressText(), "Preparing installation");
    dialog.show();
    // The first tick (1 s) runs the installation; a bound of 10x guards against a stall.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.installResult() != 1; }, 10000));
    EXPECT_EQ(dialog.installResult(), -1);
    EXPECT_EQ(dialog.progressText().toStdString(), "Cannot load inf file: " + inf + ".\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 30000));
    // The installing tick and three closing ticks of a second: not before about 4 s (timers may
    // fire a little early; a busy machine only makes them late). Two closing ticks give about 3 s.
    EXPECT_GE(sinceCreated.elapsed(), 3500);
    EXPECT_EQ(dialog.countdown(), 0);
}

TEST(SndsetupProgram, AFailedInstallationEndsWithANonZeroStatus) {
    // A copy of the program without tlkvad.inf beside it.
    testsupport::TempDir dir;
    std::filesystem::copy_file(testsupport::bin_dir() + "/Sndsetup", dir.file("Sndsetup"));
    const auto r = testsupport::run_process(
        {"env", "QT_QPA_PLATFORM=offscreen", "PULSE_SERVER=unix:" + dir.file("none"), dir.file("Sndsetup")}, 60000);
    EXPECT_EQ(r.exit_code, 1) << r.output;
}

}  // namespace
