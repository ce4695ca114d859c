// The installation steps against the scripted registry, and the INF reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DriverInstaller.h"
#include "audio/fake_device_registry.h"
#include "plat/audio/driver_inf.h"

namespace {

using plat::audio::FakeDeviceRegistry;

// What one run leaves to check: the returned code and the texts handed to the first callback, in
// order of arrival.
struct Outcome {
    int result;
    std::vector<std::string> shown;
};

Outcome install(FakeDeviceRegistry& registry) {
    Outcome run;
    // The registry comes in by reference, so the caller sets its devices and failures beforehand
    // and reads its calls afterwards. The number given to the second callback is ignored here.
    run.result = sndsetup::InstallDriver(
        registry, "/opt/sndsetup/tlkvad.inf", [&](const std::string& text) { run.shown.push_back(text); }, [](int) {});
    return run;
}

// Each case sets one failure flag and expects that step's own code and closing text. The codes run
// from -1 to -7 in the order of the steps: "inf" comes first, "update" last.
TEST(Installer, EachFailingStepGivesItsResultAndText) {
    struct Case {
        const char* name;
        void (*breakIt)(FakeDeviceRegistry::Fail&);
        int result;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"inf", [](auto& f) { f.inf = true; }, -1, "Cannot load inf file: /opt/sndsetup/tlkvad.inf.\n"},
        {"set", [](auto& f) { f.set = true; }, -2, "Cannot open target catalog.\n"},
        {"remove", [](auto& f) { f.remove = true; }, -3,
         "Cannot remove old device: Norvane Virtual Audio Device (WDM).\n"},
        {"create", [](auto& f) { f.create = true; }, -4, "Cannot allocate new device: TLKVADDS2DHW.\n"},
        {"ids", [](auto& f) { f.ids = true; }, -5, "Cannot set device identifier: TLKVADDS2DHW.\n"},
        {"register", [](auto& f) { f.registration = true; }, -6, "Cannot install device: TLKVADDS2DHW.\n"},
        {"update", [](auto& f) { f.update = true; }, -7, "Cannot install device: TLKVADDS2DHW.\nfake error 13\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDeviceRegistry registry;
        registry.devices = {"TLKVADDS2DHW"};  // an old device, so the removal step runs
        c.breakIt(registry.fail);
        testing::internal::CaptureStdout();
        const Outcome run = install(registry);
        // Capturing ends before the first ASSERT, which returns from the test at once and would
        // leave standard output captured.
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(run.result, c.result);
        // front() and back() need at least one element, so an empty list has to stop the test
        // here.
        ASSERT_FALSE(run.shown.empty());
        EXPECT_EQ(run.shown.front(), "Now the system installs the virtual device 'NR Virtual Audio Device'");
        EXPECT_EQ(run.shown.back(), c.text);
        // The first two failures, -1 and -2, are not held to this; from the removal (-3) on, the
        // output must also carry the registry's error number and text.
        if (c.result <= -3) {
            EXPECT_NE(out.find("failed with error 13: fake error 13"), std::string::npos) << out;
        }
    }
}

TEST(Installer, AFreshInstallCreatesTheDeviceAndAReinstallRemovesOnlyTheFirstOldOne) {
    FakeDeviceRegistry fresh;
    // A device with a different id must stay untouched: the call list below has no removeDevice.
    fresh.devices = {"OTHERDEVICE"};
    Outcome run = install(fresh);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.shown.back(), "Device: \"Norvane Virtual Audio Device (WDM)\" installed successfully.\n");
    EXPECT_EQ(fresh.createdId, "TLKVADDS2DHW");
    // The whole sequence is compared, so order counts: the device set is closed before
    // updateDriver runs.
    EXPECT_EQ(fresh.calls,
              (std::vector<std::string>{"classFromInf", "openDeviceSet", "createDevice", "setCompatibleIds",
                                        "registerDevice", "closeDeviceSet", "updateDriver"}));

    FakeDeviceRegistry again;
    again.devices = {"OTHERDEVICE", "tlkvadds2dhw", "TLKVADDS2DHW"};  // the id matches in any case
    run = install(again);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.shown.at(1), "Removed old device: Norvane Virtual Audio Device (WDM).\n");
    // Position 1 is the lower-case entry, the first of two matches. OTHERDEVICE and the old entry
    // from position 2 remain, and the new device is added at the end, which gives three again.
    EXPECT_EQ(again.calls.at(2), "removeDevice 1");
    EXPECT_EQ(again.devices, (std::vector<std::string>{"OTHERDEVICE", "TLKVADDS2DHW", "TLKVADDS2DHW"}));
}

TEST(Installer, ModulePathsAreLookedUpBesideTheProgram) {
    // Only the folder of the program path is kept: /opt/app/Sndsetup gives /opt/app/. A name that
    // already is a full path, with a drive letter or a leading slash, comes back unchanged.
    EXPECT_EQ(sndsetup::MakeModulePath("tlkvad.inf", "/opt/app/Sndsetup"), "/opt/app/tlkvad.inf");
    EXPECT_EQ(sndsetup::MakeModulePath("C:\\drivers\\tlkvad.inf", "/opt/app/Sndsetup"), "C:\\drivers\\tlkvad.inf");
    EXPECT_EQ(sndsetup::MakeModulePath("/etc/tlkvad.inf", "/opt/app/Sndsetup"), "/etc/tlkvad.inf");
}

TEST(DriverInf, OnlyAWellFormedFileNamingTheKnownModulesIsAccepted) {
    // Accepted although untidy: a comment, a line without a value under [Strings], spaces around
    // one equals sign, one CRLF line end and no newline after the last line.
    const std::string good =
        "; comment\n[Version]\nSignature=\"$WINDOWS NT$\"\nClass=MEDIA\nClassGuid={4d36e96c-e325-11ce-bfc1-"
        "08002be10318}\n[Strings]\nfree text without value\n[SoundServer]\nSource = module-pipe-source\r\nSink=module-"
        "null-sink";
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    };
    // The edited cases cut, replace or insert one piece of the good text, so a wrong answer points
    // at one rule. The class name cases mark the limit: M plus 31 characters makes 32 and passes,
    // M plus 32 makes 33 and fails.
    const std::vector<Case> cases = {
        {"good", good, true},
        {"truncated", good.substr(0, good.find("Sink")), false},
        {"cut in the guid", good.substr(0, good.find("e325")), false},
        {"module with arguments",
         std::string(good).replace(good.find("module-pipe-source"), 18, "module-pipe-source file=/etc/passwd"), false},
        {"another module", std::string(good).replace(good.find("module-null-sink"), 16, "module-cli-protocol-tcp"),
         false},
        {"extra key", good + "\nLoad=module-loopback", false},
        {"bad class", std::string(good).replace(good.find("MEDIA"), 5, "ME DIA;rm"), false},
        {"class of 33 characters", std::string(good).replace(good.find("MEDIA"), 5, "M" + std::string(32, '_')), false},
        {"class of 32 characters", std::string(good).replace(good.find("MEDIA"), 5, "M" + std::string(31, '_')), true},
        {"class starting with a digit", std::string(good).replace(good.find("MEDIA"), 5, "9MEDIA"), false},
        {"guid in capitals", std::string(good).replace(good.find("4d36e96c"), 8, "4D36E96C"), true},
        {"guid without braces", std::string(good).replace(good.find("{4d36"), 1, ""), false},
        {"guid with a letter past f", std::string(good).replace(good.find("4d36"), 1, "g"), false},
        {"guid with a dash moved", std::string(good).replace(good.find("-e325"), 2, "e-"), false},
        {"control character", std::string(good).insert(good.find("Class="), "\x01"), false},
        {"too large", good + "\n;" + std::string(70000, 'x'), false},
        {"empty", "", false},
        {"binary",
         std::string("\x7f"
                     "ELF\x02\x01\x01",
                     7),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::audio::DriverInf inf;
        std::string reason;
        EXPECT_EQ(plat::audio::parse_driver_inf(c.text, inf, reason), c.valid) << reason;
        if (c.valid) {
            // The accepted texts differ in class name, MEDIA or M with underscores, so only the
            // shared first letter is compared.
            EXPECT_EQ(inf.className.substr(0, 1), "M");
            EXPECT_EQ(inf.sourceModule, "module-pipe-source");
        }
    }
}

}  // namespace
