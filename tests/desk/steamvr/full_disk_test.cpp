// What the program writes on a full disk or beside a read-only SteamVR: every write is
// checked, so nothing of the user's is replaced by a short file, and nothing is taken from
// SteamVR that could not be recorded first. Each test runs in a mount namespace of its own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>

#include "fake_steamvr.h"
#include "plat/log_capture.h"
#include "private_mounts.h"
#include "process.h"
#include "services/DriverManager.h"
#include "services/SavedDriverFile.h"
#include "services/SettingManager.h"

namespace {

constexpr int kDiskKilobytes = 2048;

const QByteArray kDeskIni =
    "[General]\nlanguage=EN\nfirststart=false\nhmdtype=2\nuserKey=4f2a-9c1e\nmode=1\n";
const QByteArray kPluginIni =
    "[session]\neyeWidth=2560\neyeHeight=2560\nfps=90\n[codec]\nbitrate=60000000\n[LUMO]\nMicWork=1\ncodegop=36\n";

// The program's folder on a small disk of its own, with both settings files.
struct FullProgramFolder {
    explicit FullProgramFolder(const FakeSteamVR& steamvr) : steamvr(steamvr) {
        std::string why;
        mounted = privatemounts::mountTmpfs(steamvr.appDir().toStdString(), kDiskKilobytes, &why);
        EXPECT_TRUE(mounted) << why;
        QDir().mkpath(steamvr.ownDriver() + "/bin/win64");
        steamvr.write(SettingManager::deskIniPath(), kDeskIni);
        steamvr.write(SettingManager::pluginIniPath(), kPluginIni);
    }
    void fill() { filler = QString::fromStdString(privatemounts::fillUp(steamvr.appDir().toStdString())); }
    void free() { QFile::remove(filler); }
    void expectSettingsUnchanged() const {
        EXPECT_EQ(steamvr.read(SettingManager::deskIniPath()), kDeskIni);
        EXPECT_EQ(steamvr.read(SettingManager::pluginIniPath()), kPluginIni);
    }

    const FakeSteamVR& steamvr;
    bool mounted = false;
    QString filler;
};

TEST(FullDisk, SettingsAreNotSavedAndKeepEveryKeyUntilThereIsRoom) {
    RUN_IN_PRIVATE_MOUNTS();
    FakeSteamVR steamvr;
    FullProgramFolder folder(steamvr);
    ASSERT_TRUE(folder.mounted);
    folder.fill();
    plat::LogCapture log;
    SettingManager& settings = *SettingManager::instance();

    EXPECT_FALSE(settings.setLanguage("JP"));
    EXPECT_FALSE(settings.setFirstStart(true));
    EXPECT_FALSE(settings.setMicWork(0));
    EXPECT_FALSE(settings.setEyeWidth(1920));
    EXPECT_FALSE(settings.setBitrate(20000000));
    folder.expectSettingsUnchanged();
    EXPECT_EQ(log.count("settings not saved: "), 5u);
    EXPECT_TRUE(log.contains(QDir::toNativeSeparators(SettingManager::pluginIniPath()).toStdString()));

    folder.free();
    EXPECT_TRUE(settings.setMicWork(0));
    EXPECT_TRUE(settings.setLanguage("JP"));
    EXPECT_EQ(settings.getMicWork(), 0);
    EXPECT_EQ(settings.getLanguage(), "JP");
    EXPECT_EQ(settings.getEyeWidth(), 2560);
    EXPECT_EQ(settings.getBitrate(), 60000000);
    EXPECT_EQ(settings.getCodeGop(), 36);
    EXPECT_EQ(settings.getHmdType(), 2);
    EXPECT_TRUE(steamvr.read(SettingManager::deskIniPath()).contains("userKey=4f2a-9c1e"));
}

// The record of what is taken from SteamVR cannot be written: nothing is taken, also not the
// home-driver folder, and a run killed then loses nothing; with room again the next run
// takes and gives back as usual.
TEST(FullDisk, NothingIsTakenFromSteamVRWithoutARecordAndAKillLosesNothing) {
    RUN_IN_PRIVATE_MOUNTS();
    FakeSteamVR steamvr;
    const QStringList original{"/games/driver_a", "/games/driver_b"};
    steamvr.setRegistered(original);
    const QString homeDriver = steamvr.runtime() + "/drivers/0lumo/driver.vrdrivermanifest";
    steamvr.write(homeDriver, "{}");
    FullProgramFolder folder(steamvr);
    ASSERT_TRUE(folder.mounted);
    folder.fill();

    const auto killed = testsupport::run_process({testsupport::bin_dir() + "/steamvr_claim_and_die"}, 60000);
    ASSERT_EQ(killed.signal, 9) << killed.output;
    EXPECT_EQ(steamvr.registered(), original + QStringList{steamvr.ownDriver()}) << "the user's drivers stay";
    EXPECT_TRUE(QFileInfo::exists(homeDriver));
    EXPECT_FALSE(SavedDriverFile::load()) << "no empty record stands for the drivers";
    folder.expectSettingsUnchanged();

    plat::LogCapture log;
    EXPECT_TRUE(registerDriverExclusively());
    EXPECT_TRUE(log.contains("cannot be written"));
    EXPECT_EQ(steamvr.registered(), original + QStringList{steamvr.ownDriver()});
    relocateHomeDriver(1);
    restoreExternalDrivers();
    EXPECT_EQ(steamvr.registered(), original);

    folder.free();
    forgetDriverManagerState();
    EXPECT_TRUE(registerDriverExclusively());
    EXPECT_EQ(steamvr.registered(), QStringList{steamvr.ownDriver()});
    EXPECT_FALSE(QFileInfo::exists(homeDriver));
    relocateHomeDriver(1);
    restoreExternalDrivers();
    EXPECT_EQ(steamvr.registered(), original);
    EXPECT_TRUE(QFileInfo::exists(homeDriver));
    folder.expectSettingsUnchanged();
}

// A SteamVR folder that cannot be changed: the home-driver folder is copied but cannot leave
// SteamVR, so the copy goes again and the record says it was not moved; the quit then has
// nothing to put back and no failure to report.
TEST(ReadOnlySteamVR, HomeDriverThatCannotLeaveStaysAndTheRecordSaysSo) {
    RUN_IN_PRIVATE_MOUNTS();
    FakeSteamVR steamvr;
    steamvr.setRegistered({"/games/driver_a"});
    const QString inSteamVR = steamvr.runtime() + "/drivers/0lumo";
    steamvr.write(inSteamVR + "/driver.vrdrivermanifest", "manifest");
    steamvr.write(inSteamVR + "/bin/driver_0lumo.so", "binary");
    std::string why;
    ASSERT_TRUE(privatemounts::makeReadOnly((steamvr.runtime() + "/drivers").toStdString(), &why)) << why;
    plat::LogCapture log;

    EXPECT_TRUE(registerDriverExclusively());
    EXPECT_EQ(steamvr.read(inSteamVR + "/driver.vrdrivermanifest"), "manifest");
    EXPECT_EQ(steamvr.read(inSteamVR + "/bin/driver_0lumo.so"), "binary");
    EXPECT_FALSE(QFileInfo::exists(steamvr.ownDriver() + "/0lumo")) << "the copy is removed";
    const auto record = SavedDriverFile::load();
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->homeDriverMoved);
    EXPECT_TRUE(log.contains("lumohome driver not moved"));

    relocateHomeDriver(1);
    restoreExternalDrivers();
    EXPECT_FALSE(log.contains("lumohome driver copy fail."));
    EXPECT_EQ(steamvr.read(inSteamVR + "/driver.vrdrivermanifest"), "manifest");
    EXPECT_EQ(steamvr.registered(), QStringList{"/games/driver_a"});
}

}  // namespace
