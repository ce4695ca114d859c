// Moving the earlier home program's driver folder out of SteamVR and back, and
// the folder copy and removal beneath it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "fake_steamvr.h"
#include "plat/log_capture.h"
#include "services/DriverManager.h"

namespace {

// A home-driver folder with a file, a subfolder and two links pointing outside it.
struct HomeDriver {
    // Both links lead out of the folder on purpose: a copy that followed them would duplicate
    // keep.txt, and a removal that followed them would delete it. The member outside is set first
    // because the links need its path.
    explicit HomeDriver(const FakeSteamVR& steamvr, const QString& folder) : outside(steamvr.root() + "/outside") {
        steamvr.write(folder + "/driver.vrdrivermanifest", "manifest");
        steamvr.write(folder + "/bin/linux64/driver_0lumo.so", "binary");
        steamvr.write(outside + "/keep.txt", "must survive");
        // QFile::link takes the target first and the new link second. It creates no parent
        // folders, so the writes above must come before it.
        QFile::link(outside, folder + "/linked_folder");
        QFile::link(outside + "/keep.txt", folder + "/bin/linked_file");
    }
    // Kept for the checks after a move, when the links must still name this same path.
    QString outside;
};

// Checks a moved folder from three sides: the files have their content, the links are still links,
// and what they point at is untouched. It serves both directions, since only the folder argument
// changes.
void expectHomeDriverAt(const FakeSteamVR& steamvr, const QString& folder, const QString& outside) {
    EXPECT_EQ(steamvr.read(folder + "/driver.vrdrivermanifest"), "manifest");
    EXPECT_EQ(steamvr.read(folder + "/bin/linux64/driver_0lumo.so"), "binary");
    EXPECT_TRUE(QFileInfo(folder + "/linked_folder").isSymLink());
    EXPECT_EQ(QFileInfo(folder + "/linked_folder").symLinkTarget(), outside);
    EXPECT_TRUE(QFileInfo(folder + "/bin/linked_file").isSymLink());
    EXPECT_EQ(steamvr.read(outside + "/keep.txt"), "must survive");
    // The complete listing also catches a stray file written through linked_folder, which reading
    // keep.txt alone would miss.
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"keep.txt"});
}

TEST(HomeDriverFolder, MovesIntoTheProgramAndBackWithLinksAsLinks) {
    FakeSteamVR steamvr;
    const QString inSteamVR = steamvr.runtime() + "/drivers/0lumo";
    const QString local = steamvr.ownDriver() + "/0lumo";
    HomeDriver home(steamvr, inSteamVR);

    // Claiming SteamVR moves the folder out as one of its steps, so no separate relocate call is
    // needed here.
    registerDriverExclusively();
    expectHomeDriverAt(steamvr, local, home.outside);
    EXPECT_FALSE(QFileInfo::exists(inSteamVR));
    EXPECT_TRUE(QFileInfo::exists(steamvr.runtime() + "/drivers"));  // left even though empty now

    // The argument gives the direction: 1 moves the folder back into SteamVR, 0 moves it out. The
    // folder goes back before the other drivers are registered again, the same order as at quit.
    relocateHomeDriver(1);
    restoreExternalDrivers();
    expectHomeDriverAt(steamvr, inSteamVR, home.outside);
    EXPECT_FALSE(QFileInfo::exists(local));
    EXPECT_TRUE(QFileInfo::exists(steamvr.ownDriver()));  // the own driver folder stays
}

// A home-driver folder that is a link is moved as the link: nothing is read or copied
// through it (a link to "/" would copy the whole file system), and the link comes back
// as a link.
TEST(HomeDriverFolder, FolderThatIsItselfALinkIsMovedAsTheLink) {
    FakeSteamVR steamvr;
    const QString target = steamvr.root() + "/installed_elsewhere";
    const QString inSteamVR = steamvr.runtime() + "/drivers/0lumo";
    const QString local = steamvr.ownDriver() + "/0lumo";
    HomeDriver home(steamvr, target);
    // Here the driver folder inside SteamVR is only a link, and the real files lie at target
    // throughout the test.
    QFile::link(target, inSteamVR);

    registerDriverExclusively();
    // exists() follows a link and is false for a dangling one, so isSymLink() is asked as well to
    // prove that nothing is left under this name.
    EXPECT_FALSE(QFileInfo(inSteamVR).exists() || QFileInfo(inSteamVR).isSymLink());
    EXPECT_TRUE(QFileInfo(local).isSymLink());
    EXPECT_EQ(QFileInfo(local).symLinkTarget(), target);
    // The files must still be complete at target: moving the link may neither empty the folder
    // behind it nor change it.
    expectHomeDriverAt(steamvr, target, home.outside);

    relocateHomeDriver(1);
    EXPECT_TRUE(QFileInfo(inSteamVR).isSymLink());
    EXPECT_EQ(QFileInfo(inSteamVR).symLinkTarget(), target);
    EXPECT_FALSE(QFileInfo(local).exists() || QFileInfo(local).isSymLink());
    expectHomeDriverAt(steamvr, target, home.outside);
}

// Covers both directions. If either the copy or the removal followed this link, it would work on
// the real file system of the machine running the test, so take care when changing the link
// handling beneath it.
TEST(HomeDriverFolder, LinkToTheRootIsNeverFollowed) {
    FakeSteamVR steamvr;
    const QString local = steamvr.ownDriver() + "/0lumo";
    QFile::link("/", steamvr.runtime() + "/drivers/0lumo");
    EXPECT_TRUE(relocateHomeDriver(0));
    EXPECT_TRUE(QFileInfo(local).isSymLink());
    EXPECT_EQ(QFileInfo(local).symLinkTarget(), "/");
    EXPECT_TRUE(relocateHomeDriver(1));
    EXPECT_EQ(QFileInfo(steamvr.runtime() + "/drivers/0lumo").symLinkTarget(), "/");
    EXPECT_FALSE(QFileInfo(local).isSymLink());
}

TEST(HomeDriverFolder, RestoreBeforeAnyMoveDoesNothing) {
    FakeSteamVR steamvr;
    steamvr.write(steamvr.ownDriver() + "/0lumo/driver.vrdrivermanifest", "ours");
    // A folder in the program's place is not enough to trigger a move back; a move out must have
    // come first. With nothing to undo the call still reports success.
    EXPECT_TRUE(relocateHomeDriver(1));
    EXPECT_FALSE(QFileInfo::exists(steamvr.runtime() + "/drivers/0lumo"));
    EXPECT_TRUE(QFileInfo::exists(steamvr.ownDriver() + "/0lumo/driver.vrdrivermanifest"));
}

TEST(HomeDriverFolder, RuntimeWithTrailingSlashAndNoRuntimes) {
    FakeSteamVR steamvr;
    steamvr.writePathRegistry(("\"" + steamvr.runtime() + "/\"").toStdString());
    steamvr.write(steamvr.runtime() + "/drivers/0lumo/driver.vrdrivermanifest", "manifest");
    // The trailing slash is passed on as written, so code that builds paths from a runtime folder
    // has to cope with it, as the move below does.
    EXPECT_EQ(getRuntimeDirs(), QStringList{steamvr.runtime() + "/"});
    EXPECT_TRUE(relocateHomeDriver(0));
    EXPECT_TRUE(QFileInfo::exists(steamvr.ownDriver() + "/0lumo/driver.vrdrivermanifest"));

    // With no runtime there is nowhere to move the folder back to, and that counts as success, not
    // as an error.
    steamvr.writePathRegistry("[]");
    EXPECT_TRUE(relocateHomeDriver(1));
}

TEST(HomeDriverFolder, FailedCopyKeepsTheSourceAndIsReported) {
    FakeSteamVR steamvr;
    steamvr.write(steamvr.runtime() + "/drivers/0lumo/driver.vrdrivermanifest", "manifest");
    // A plain file already holds the destination's name, so the folder cannot be created. Unlike
    // missing permissions, this also fails when the tests run as root.
    steamvr.write(steamvr.ownDriver() + "/0lumo", "a file where the folder should go");
    plat::LogCapture log;
    EXPECT_FALSE(relocateHomeDriver(0));
    EXPECT_TRUE(log.contains("lumohome driver copy fail."));
    EXPECT_TRUE(log.contains(" not exists (toDir_)"));
    EXPECT_TRUE(log.contains("  create  failed"));
    // The source may be removed only after a complete copy; otherwise a failed move would lose the
    // driver.
    EXPECT_EQ(steamvr.read(steamvr.runtime() + "/drivers/0lumo/driver.vrdrivermanifest"), "manifest");
}

TEST(FolderCopy, MissingSourceIsReported) {
    FakeSteamVR steamvr;
    plat::LogCapture log;
    EXPECT_FALSE(copyDirectory(QDir(steamvr.root() + "/none"), QDir(steamvr.root() + "/to"), true));
    EXPECT_TRUE(log.contains(steamvr.root().toStdString() + "/none not exists (fromDir_)"));
}

TEST(FolderCopy, NeverWritesThroughALinkInTheDestination) {
    FakeSteamVR steamvr;
    steamvr.write(steamvr.root() + "/from/sub/file.txt", "new");
    steamvr.write(steamvr.root() + "/outside/file.txt", "outside");
    QDir().mkpath(steamvr.root() + "/to");
    // The source has a real folder named sub where the destination has a link. Copying into the
    // link would overwrite outside/file.txt with "new", so the link has to be replaced by a real
    // folder.
    QFile::link(steamvr.root() + "/outside", steamvr.root() + "/to/sub");
    EXPECT_TRUE(copyDirectory(QDir(steamvr.root() + "/from"), QDir(steamvr.root() + "/to"), true));
    EXPECT_EQ(steamvr.read(steamvr.root() + "/outside/file.txt"), "outside");
    EXPECT_FALSE(QFileInfo(steamvr.root() + "/to/sub").isSymLink());
    EXPECT_EQ(steamvr.read(steamvr.root() + "/to/sub/file.txt"), "new");
}

TEST(FolderRemoval, RemovesOnlyTheFolderItselfAndNeverALinksTarget) {
    FakeSteamVR steamvr;
    const QString parent = steamvr.root() + "/parent";
    steamvr.write(parent + "/victim/a/b.txt", "x");
    steamvr.write(steamvr.root() + "/outside/keep.txt", "keep");
    // One link lies deep inside the folder and the other is itself passed for removal, so both the
    // recursion and the entry point are tested.
    QFile::link(steamvr.root() + "/outside", parent + "/victim/a/link");
    QFile::link(steamvr.root() + "/outside", steamvr.root() + "/folder_link");

    EXPECT_TRUE(removeDirectory(parent + "/victim"));
    EXPECT_FALSE(QFileInfo::exists(parent + "/victim"));
    EXPECT_TRUE(QFileInfo(parent).isDir());  // empty now, still there
    EXPECT_EQ(steamvr.read(steamvr.root() + "/outside/keep.txt"), "keep");

    EXPECT_TRUE(removeDirectory(steamvr.root() + "/folder_link"));
    EXPECT_FALSE(QFileInfo(steamvr.root() + "/folder_link").isSymLink());
    EXPECT_EQ(steamvr.read(steamvr.root() + "/outside/keep.txt"), "keep");

    // To Qt an empty path means the current directory, so it must be refused. A folder that does
    // not exist counts as removed, since the wanted state already holds.
    EXPECT_FALSE(removeDirectory(""));
    EXPECT_TRUE(removeDirectory(steamvr.root() + "/never_there"));
}

}  // namespace
