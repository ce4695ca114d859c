#include "settings/LevelCheck.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "HLXUtils/Log.h"
#include "plat/log_capture.h"
#include "settings/PluginSettingsStore.h"
#include "temp_dir.h"

namespace {

TEST(LevelCheck, RaisesTheLevelOnlyWhenTheFittingRowIsHigher) {
    const struct {
        int32_t width, height, fps, configured, expected;
    } cases[] = {
        {1440, 1440, 60, 51, 51},  // fits level 50: the default 51 stays
        {1440, 1440, 60, 40, 50},
        {4000, 2000, 72, 50, 60},  // 51 and 52 fail on the macroblock rate
        {4000, 2000, 72, 62, 62},  // never lowered
        {8192, 4320, 60, 51, 61},
        {17, 17, 60, 30, 40},             // 289 / 256 = 1 macroblock, no rounding up
        {8193, 100, 1, 30, 30},           // wider than every row: nothing changes
        {100000, 100000, 60, 51, 51},     // the product does not fit 32 bits
        {2048, 1024, INT32_MAX, 30, 30},  // nor does the rate: no row fits
        {65536, 65536, 60, 30, 30},
        {INT32_MAX, INT32_MAX, INT32_MAX, 30, 30},  // nor even 64 bits
        {INT32_MAX, INT32_MIN, INT32_MAX, 30, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "@" + std::to_string(c.fps));
        plat::LogCapture capture;
        EXPECT_EQ(HLX::CheckH264Level(c.width, c.height, c.fps, c.configured), c.expected);
        const std::string message =
            "fps exceeds the limit for current level.Level changed to " + std::to_string(c.expected);
        EXPECT_EQ(capture.count(message), c.expected != c.configured ? 1u : 0u);
    }
}

TEST(LevelCheck, SettingsReadAppliesItAfterValidation) {
    const int savedLevel = GetLogLevel();
    testsupport::TempDir dir;
    dir.write("HLXPlugin.ini", "[session]\neyeWidth=4000\neyeHeight=2000\nfps=72\n[codec]\nlevel=50\n");
    plat::LogCapture capture;
    HLX::PluginSettingsStore store(dir.file("HLXPlugin.ini"));
    store.Read(nullptr);
    EXPECT_EQ(store.Values().codec.level, 60);
    ASSERT_EQ(capture.count("Level changed to 60"), 1u);
    for (const auto& r : capture.records())
        if (r.text.find("Level changed") != std::string::npos) {
            EXPECT_EQ(r.level, 4);
        }

    // A zero fps is corrected to 60 before the check, so the check sees a real rate.
    dir.write("HLXPlugin.ini", "[session]\neyeWidth=4000\neyeHeight=2000\nfps=0\n[codec]\nlevel=40\n");
    HLX::PluginSettingsStore second(dir.file("HLXPlugin.ini"));
    second.Read(nullptr);
    EXPECT_EQ(second.Values().codec.level, 52);
    SetLogLevel(savedLevel);
}

TEST(LevelCheck, HugeEyesAtAHugeRateFitNoLevel) {
    testsupport::TempDir dir;
    dir.write("HLXPlugin.ini",
              "[session]\neyeWidth=2147483647\neyeHeight=2147483647\nfps=2147483647\n"
              "[codec]\nlevel=51\n");
    HLX::PluginSettingsStore store(dir.file("HLXPlugin.ini"));
    store.Read(nullptr);
    EXPECT_EQ(store.Values().codec.level, 51);
}

}  // namespace
