// Claiming SteamVR at start and giving it back at quit, through a fake vrpathreg.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <chrono>
#include <thread>

#include "fake_steamvr.h"
#include "plat/log_capture.h"
#include "process.h"
#include "services/DriverManager.h"
#include "temp_dir.h"

namespace {

QStringList call(std::initializer_list<QString> args) {
    return QStringList(args);
}

// The quit sequence of the main window's quit prompt.
void quitCleanly() {
    relocateHomeDriver(1);
    restoreExternalDrivers();
}

class Registration : public ::testing::TestWithParam<ListingStyle> {};

std::string styleName(const ::testing::TestParamInfo<ListingStyle>& info) {
    static const char* const names[] = {"CrLfBare", "CrLfNamed", "LfBare", "LfNamed"};
    return names[static_cast<int>(info.param)];
}

TEST_P(Registration, OtherDriversAreRemovedOnceEachAndComeBackInOrderAtQuit) {
    FakeSteamVR steamvr;
    steamvr.setListingStyle(GetParam());
    const QStringList original{"/games/driver_a", "/opt/other driver/b"};
    steamvr.setRegistered(original);

    EXPECT_TRUE(registerDriverExclusively());
    const std::vector<QStringList> atStart{call({"show"}), call({"removedriver", original[0]}),
                                           call({"removedriver", original[1]}),
                                           call({"adddriver", steamvr.ownDriver()})};
    EXPECT_EQ(steamvr.calls(), atStart);
    EXPECT_EQ(savedExternalDriverList(), original);
    EXPECT_EQ(steamvr.registered(), QStringList{steamvr.ownDriver()});
    EXPECT_TRUE(isDriverRegistered());

    steamvr.clearCalls();
    quitCleanly();
    const std::vector<QStringList> atQuit{call({"removedriver", steamvr.ownDriver()}), call({"adddriver", original[0]}),
                                          call({"adddriver", original[1]})};
    EXPECT_EQ(steamvr.calls(), atQuit);
    EXPECT_EQ(steamvr.registered(), original);
}

INSTANTIATE_TEST_SUITE_P(ListingStyles, Registration,
                         ::testing::Values(ListingStyle::CrLfBare, ListingStyle::CrLfNamed, ListingStyle::LfBare,
                                           ListingStyle::LfNamed),
                         styleName);

struct ListingCase {
    const char* name;
    std::string listing;
    QStringList saved;
};

TEST(RegistrationListing, BlankLinesTabsAndRepeatsAreHandledAsListed) {
    const ListingCase cases[] = {
        {"tab and blank line", "External Drivers:\r\n\t/x/one\r\n\r\n", {"/x/one"}},
        {"no drivers", "External Drivers:\r\n", {}},
        {"same folder twice", "External Drivers:\n\t\tx : /x/one\n\t\ty : /x/one\n", {"/x/one", "/x/one"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSteamVR steamvr;
        steamvr.setRawListing(c.listing);
        EXPECT_TRUE(registerDriverExclusively());
        EXPECT_EQ(savedExternalDriverList(), c.saved);
        std::vector<QStringList> expected{call({"show"})};
        for (const QString& folder : c.saved) expected.push_back(call({"removedriver", folder}));
        expected.push_back(call({"adddriver", steamvr.ownDriver()}));
        EXPECT_EQ(steamvr.calls(), expected);

        steamvr.clearCalls();
        quitCleanly();
        expected = {call({"removedriver", steamvr.ownDriver()})};
        for (const QString& folder : c.saved) expected.push_back(call({"adddriver", folder}));
        EXPECT_EQ(steamvr.calls(), expected);
    }
}

TEST(RegistrationListing, MissingHeaderStillRegistersTheOwnDriver) {
    FakeSteamVR steamvr;
    steamvr.setRawListing("Runtime path = /x\n");
    plat::LogCapture log;
    EXPECT_TRUE(registerDriverExclusively());
    EXPECT_TRUE(log.contains("there is no driver in openvrpaths!"));
    EXPECT_TRUE(savedExternalDriverList().isEmpty());
    ASSERT_FALSE(steamvr.calls().empty());
    EXPECT_EQ(steamvr.calls().back(), call({"adddriver", steamvr.ownDriver()}));
    EXPECT_FALSE(isDriverRegistered());
    EXPECT_TRUE(log.contains("there is no External Drivers in openvrpaths!"));
}

TEST(RegistrationChecks, OwnDriverMissingFromTheListing) {
    FakeSteamVR steamvr;
    steamvr.setRegistered({"/x/other"});
    plat::LogCapture log;
    EXPECT_FALSE(isDriverRegistered());
    EXPECT_TRUE(log.contains("there is no lumo driver in openvrpaths!"));
    EXPECT_TRUE(registerDriver());
    EXPECT_TRUE(isDriverRegistered());
}

TEST(RegistrationChecks, WithoutSteamVRNothingIsRunAndEachCallerSaysSo) {
    FakeSteamVR steamvr;
    steamvr.removePathRegistry();
    plat::LogCapture log;
    EXPECT_TRUE(getVrPathRegPath().isEmpty());
    EXPECT_FALSE(registerDriverExclusively());
    EXPECT_TRUE(log.contains("steamvr regApp is none!"));
    EXPECT_FALSE(isDriverRegistered());
    EXPECT_TRUE(log.contains("there is no driver in openvrpaths!"));
    EXPECT_FALSE(isSteamVRInstalled());
    EXPECT_TRUE(log.contains("SteamVR Not Exist!"));
    EXPECT_FALSE(registerDriver());
    EXPECT_FALSE(removeDriver("/x"));
    EXPECT_FALSE(restoreExternalDrivers());
    EXPECT_TRUE(steamvr.calls().empty());
}

TEST(RegistrationChecks, HangingVrPathRegIsGivenUpAfterTheTimeOut) {
    FakeSteamVR steamvr;
    steamvr.makeVrPathRegHang();
    setVrPathRegTimeout(400);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(isDriverRegistered());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(350));
    EXPECT_LT(elapsed, std::chrono::seconds(10));
}

// Folder names may hold " : ", tabs and blanks at their end: each is taken from SteamVR and
// given back exactly as listed, in every layout the tool prints, and nothing else is registered.
TEST_P(Registration, OddFolderNamesAreTakenAndGivenBackWhole) {
    FakeSteamVR steamvr;
    steamvr.setListingStyle(GetParam());
    const QStringList original{"/games/a : b", "/games/tab\tx", "/games/trail ", "/games/plain"};
    steamvr.setRegistered(original);

    EXPECT_TRUE(registerDriverExclusively());
    EXPECT_EQ(savedExternalDriverList(), original);
    EXPECT_EQ(steamvr.registered(), QStringList{steamvr.ownDriver()}) << "the registration is exclusive";

    steamvr.clearCalls();
    quitCleanly();
    EXPECT_EQ(steamvr.registered(), original);
    for (const QStringList& c : steamvr.calls()) {
        if (c.first() == "adddriver") {
            EXPECT_TRUE(original.contains(c.at(1))) << c.join(' ').toStdString();
        }
    }
}

// A tool that hangs costs its time-out once: later operations do not start it again, and the
// log says so whatever its level.
TEST(RegistrationChecks, HungToolCostsItsTimeOutOnce) {
    FakeSteamVR steamvr;
    steamvr.setRegistered({"/games/driver_a"});
    steamvr.makeVrPathRegHang();
    setVrPathRegTimeout(400);
    plat::LogCapture log;
    EXPECT_TRUE(registerDriverExclusively());
    EXPECT_FALSE(isDriverRegistered());
    EXPECT_TRUE(registerDriver());
    quitCleanly();
    // Started once at most: on a busy machine the tool can be stopped at its time-out before
    // it got as far as noting its call.
    const auto calls = steamvr.calls();
    EXPECT_LE(calls.size(), 1u);
    if (!calls.empty()) {
        EXPECT_EQ(calls.front(), call({"show"}));
    }
    EXPECT_EQ(log.count("did not end within 400 ms"), 1u);
    EXPECT_EQ(steamvr.registered(), QStringList{"/games/driver_a"}) << "nothing was taken";
}

// Once the program ends, a tool that answered before and hangs now is stopped after 5 s (not its
// 20 s time-out), and what it kept from being given back stays in the record, which the next
// start gives back.
TEST(RegistrationAfterCrash, QuitWhileAToolHangsEndsPromptlyAndTheNextStartGivesTheDriversBack) {
    FakeSteamVR steamvr;
    const QStringList original{"/games/driver_a", "/games/driver_b"};
    steamvr.setRegistered(original);
    ASSERT_TRUE(registerDriverExclusively());
    ASSERT_EQ(steamvr.registered(), QStringList{steamvr.ownDriver()});

    steamvr.makeVrPathRegHang();
    steamvr.clearCalls();
    // A check under way on another thread when the quit comes; its tool hangs.
    std::thread check([] { isDriverRegistered(); });
    const auto started = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (steamvr.calls().empty() && std::chrono::steady_clock::now() < started)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(steamvr.calls().empty());

    const auto quitAt = std::chrono::steady_clock::now();
    finishSteamVRWorkWithin(300);
    quitCleanly();
    const auto quitTook = std::chrono::steady_clock::now() - quitAt;
    check.join();
    EXPECT_LT(quitTook, std::chrono::seconds(12)) << "not the tool's 20 s time-out";
    EXPECT_TRUE(QFileInfo::exists(steamvr.appDir() + "/steamvr_restore.json"));

    // The next run of the program, with SteamVR's tool answering again.
    steamvr.stopVrPathRegHanging();
    forgetDriverManagerState();
    EXPECT_TRUE(registerDriverExclusively());
    quitCleanly();
    EXPECT_EQ(steamvr.registered(), original);
    EXPECT_FALSE(QFileInfo::exists(steamvr.appDir() + "/steamvr_restore.json"));
}

TEST(RegistrationAfterCrash, KilledRunFollowedByACleanRunGivesTheOriginalDriversBack) {
    FakeSteamVR steamvr;
    const QStringList original{"/games/driver_a", "/games/driver_b"};
    steamvr.setRegistered(original);
    steamvr.write(steamvr.runtime() + "/drivers/0lumo/driver.vrdrivermanifest", "{}");

    const auto killed = testsupport::run_process({testsupport::bin_dir() + "/steamvr_claim_and_die"}, 60000);
    ASSERT_EQ(killed.signal, 9) << killed.output;
    ASSERT_EQ(steamvr.registered(), QStringList{steamvr.ownDriver()});
    ASSERT_TRUE(QFileInfo::exists(steamvr.ownDriver() + "/0lumo/driver.vrdrivermanifest"));

    // The user adds a driver of their own between the two runs.
    steamvr.setRegistered({steamvr.ownDriver(), "/games/driver_c"});
    steamvr.clearCalls();
    EXPECT_TRUE(registerDriverExclusively());
    EXPECT_EQ(steamvr.calls()[1], call({"removedriver", steamvr.ownDriver()}));
    EXPECT_EQ(steamvr.calls()[2], call({"removedriver", "/games/driver_c"}));
    quitCleanly();

    EXPECT_EQ(steamvr.registered(), (QStringList{"/games/driver_a", "/games/driver_b", "/games/driver_c"}));
    EXPECT_TRUE(QFileInfo::exists(steamvr.runtime() + "/drivers/0lumo/driver.vrdrivermanifest"));
    EXPECT_FALSE(QFileInfo::exists(steamvr.ownDriver() + "/0lumo"));
    EXPECT_FALSE(QFileInfo::exists(steamvr.appDir() + "/steamvr_restore.json"));
}

// A run that does not find SteamVR at start never reads the killed run's record; when
// SteamVR is found by its quit, the record's drivers are given back before it goes, and
// the home-driver folder still waiting in the program's folder keeps it until a later
// run puts that back too.
TEST(RegistrationAfterCrash, RecordSurvivesARunThatFoundSteamVROnlyAtQuit) {
    FakeSteamVR steamvr;
    const QStringList original{"/games/driver_a", "/games/driver_b"};
    steamvr.setRegistered(original);
    steamvr.write(steamvr.runtime() + "/drivers/0lumo/driver.vrdrivermanifest", "{}");
    const auto killed = testsupport::run_process({testsupport::bin_dir() + "/steamvr_claim_and_die"}, 60000);
    ASSERT_EQ(killed.signal, 9) << killed.output;
    const QString record = steamvr.appDir() + "/steamvr_restore.json";
    ASSERT_TRUE(QFileInfo::exists(record));

    const std::string runtimes = ("[\"" + steamvr.runtime() + "\"]").toStdString();
    steamvr.removePathRegistry();
    EXPECT_FALSE(registerDriverExclusively());
    steamvr.writePathRegistry(runtimes);
    quitCleanly();
    EXPECT_EQ(steamvr.registered(), original);
    ASSERT_TRUE(QFileInfo::exists(record)) << "the home-driver folder is still to go back";

    forgetDriverManagerState();
    EXPECT_TRUE(registerDriverExclusively());
    quitCleanly();
    EXPECT_EQ(steamvr.registered(), original);
    EXPECT_TRUE(QFileInfo::exists(steamvr.runtime() + "/drivers/0lumo/driver.vrdrivermanifest"));
    EXPECT_FALSE(QFileInfo::exists(record));
}

// Without a record on disk a kill would lose the drivers for good, so none are taken:
// the own driver is registered beside them.
TEST(RegistrationAfterCrash, UnwritableRecordTakesNothing) {
    FakeSteamVR steamvr;
    const QStringList original{"/games/driver_a"};
    steamvr.setRegistered(original);
    steamvr.write(steamvr.runtime() + "/drivers/0lumo/driver.vrdrivermanifest", "{}");
    // A folder where the record goes: it cannot be written, also not as root.
    ASSERT_TRUE(QDir().mkpath(steamvr.appDir() + "/steamvr_restore.json"));
    plat::LogCapture log;

    EXPECT_TRUE(registerDriverExclusively());
    EXPECT_TRUE(log.contains("cannot be written"));
    EXPECT_EQ(steamvr.calls(), (std::vector<QStringList>{call({"show"}), call({"adddriver", steamvr.ownDriver()})}));
    EXPECT_EQ(steamvr.registered(), (QStringList{original[0], steamvr.ownDriver()}));
    EXPECT_TRUE(QFileInfo::exists(steamvr.runtime() + "/drivers/0lumo/driver.vrdrivermanifest"));
    EXPECT_FALSE(QFileInfo::exists(steamvr.ownDriver() + "/0lumo"));

    quitCleanly();
    EXPECT_EQ(steamvr.registered(), original);
}

TEST(RegistrationAfterCrash, NormalRunLeavesNoRestoreFileBehind) {
    FakeSteamVR steamvr;
    steamvr.setRegistered({"/games/driver_a"});
    registerDriverExclusively();
    EXPECT_TRUE(QFileInfo::exists(steamvr.appDir() + "/steamvr_restore.json"));
    quitCleanly();
    EXPECT_FALSE(QFileInfo::exists(steamvr.appDir() + "/steamvr_restore.json"));
}

}  // namespace
