// The installer against a private PulseAudio daemon: the device appears, and a reinstall
// replaces it.
#include <gtest/gtest.h>

#include <filesystem>

#include "DriverInstaller.h"
#include "plat/audio/virtual_audio_names.h"
#include "pulse_daemon.h"

namespace {

// Counts the places where part occurs, as text for a direct comparison. The search goes on one
// character after a hit, so overlapping hits count: "aa" in "aaa" gives 2.
std::string countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return std::to_string(n);
}

TEST(SndsetupOnPulse, AFreshInstallCreatesTheDeviceAndAReinstallRemovesTheOldOneFirst) {
    bridgetest::PulseDaemon daemon;
    if (!daemon.failure().empty()) GTEST_SKIP() << daemon.failure();
    daemon.useFromThisProcess();
    const std::string inf = testsupport::source_dir() + "/sndsetup/tlkvad.inf";

    std::vector<std::string> shown;
    auto show = [&](const std::string& text) { shown.push_back(text); };
    {
        // The registry goes out of scope before the checks, so the device is looked for once the
        // installing object is no longer in use.
        auto registry = plat::audio::make_device_registry();
        ASSERT_EQ(sndsetup::InstallDriver(*registry, inf, show, [](int) {}), 0) << shown.back();
    }
    EXPECT_EQ(shown.back(), "Device: \"Norvane Virtual Audio Device (WDM)\" installed successfully.\n");
    // The long listing also shows descriptions and properties, which the short one leaves out.
    std::string sources = daemon.pactl({"list", "sources"}).output;
    EXPECT_NE(sources.find(std::string("Name: ") + plat::audio::kSourceName), std::string::npos) << sources;
    EXPECT_NE(sources.find(plat::audio::kCaptureNameFull), std::string::npos);
    EXPECT_NE(sources.find(plat::audio::kVirtualHardwareId), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(plat::audio::virtual_control_path()));
    EXPECT_NE(daemon.pactl({"list", "short", "sinks"}).output.find(plat::audio::kSinkName), std::string::npos);

    shown.clear();
    {
        auto registry = plat::audio::make_device_registry();
        ASSERT_EQ(sndsetup::InstallDriver(*registry, inf, show, [](int) {}), 0) << shown.back();
    }
    // The opening text, the removal and the success make three; this also guards the index below.
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown[1], "Removed old device: Norvane Virtual Audio Device (WDM).\n");
    sources = daemon.pactl({"list", "short", "sources"}).output;
    // The short listing separates its columns with tabs, so the added tab keeps longer names that
    // merely begin with kSourceName from counting. A count of 2 would mean the old device stayed.
    EXPECT_EQ(countOf(sources, std::string(plat::audio::kSourceName) + "\t"), "1") << sources;
    EXPECT_EQ(countOf(daemon.pactl({"list", "short", "sinks"}).output, plat::audio::kSinkName), "1");
}

TEST(SndsetupOnPulse, TheFirstInstallAfterTheSoundServerCrashedSucceeds) {
    bridgetest::PulseDaemon daemon;
    if (!daemon.failure().empty()) GTEST_SKIP() << daemon.failure();
    daemon.useFromThisProcess();
    const std::string inf = testsupport::source_dir() + "/sndsetup/tlkvad.inf";
    std::vector<std::string> shown;
    // Every call makes its own registry, so the second install does not reuse the object that
    // served the killed daemon.
    auto install = [&] {
        auto registry = plat::audio::make_device_registry();
        return sndsetup::InstallDriver(
            *registry, inf, [&](const std::string& text) { shown.push_back(text); }, [](int) {});
    };
    ASSERT_EQ(install(), 0) << shown.back();
    daemon.kill();  // leaves its FIFO behind, with nobody reading it
    // The second install proves something only if the leftover FIFO is really there when the
    // daemon starts again.
    ASSERT_TRUE(std::filesystem::exists(plat::audio::virtual_control_path()));
    ASSERT_TRUE(daemon.start()) << daemon.failure();
    EXPECT_EQ(install(), 0) << shown.back();
    EXPECT_NE(daemon.pactl({"list", "short", "sources"}).output.find(plat::audio::kSourceName), std::string::npos);
}

}  // namespace
