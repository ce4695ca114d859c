/*
 * Writes small ini files into a temporary folder and reads them back through typed lookups, where
 * the type of the default picks the overload and so how the text is parsed. A missing file,
 * section or key gives the default, as does text that doesn't parse as that type. Lookups follow
 * later changes to the file, and paths may use backslashes.
 */
#include "HLXUtils/HLXSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

#include "temp_dir.h"

namespace {

using HLX::HLXSettings;

// A text default must pick the text overload, not the bool one.
static_assert(std::is_same_v<decltype(std::declval<HLXSettings>().GetValue("s", "k", "text")), std::string>);

TEST(HLXSettings, ReadsEachTypeAndGivesDefaultsForMissingKeys) {
    testsupport::TempDir dir;
    // Section and key are spelled here in another case than in the lookups below ([Session]
    // against "session", ipd against "IPD"), so matching has to ignore case.
    dir.write("HLXPlugin.ini",
              "[Session]\nEyeWidth=2048\nipd=0.07\nnear=0.25\nflag=true\noff=false\nsink=file\n"
              "quoted=\"a, b\"\n");
    const HLXSettings s(dir.file("HLXPlugin.ini"));
    EXPECT_EQ(s.GetValue("session", "eyeWidth", 1440), 2048);
    EXPECT_FLOAT_EQ(s.GetValue("session", "IPD", 0.064f), 0.07f);
    EXPECT_DOUBLE_EQ(s.GetValue("session", "near", 0.1), 0.25);
    EXPECT_TRUE(s.GetValue("session", "flag", false));
    EXPECT_FALSE(s.GetValue("session", "off", true));
    EXPECT_EQ(s.GetValue("session", "sink", "rtp"), "file");
    // The surrounding quotes are removed and the comma stays part of the value.
    EXPECT_EQ(s.GetValue("session", "quoted", std::string()), "a, b");

    EXPECT_EQ(s.GetValue("session", "missing", 7), 7);
    EXPECT_EQ(s.GetValue("nosection", "eyeWidth", 7), 7);
    EXPECT_EQ(s.GetValue("session", "missing", "dflt"), "dflt");
    EXPECT_TRUE(s.GetValue("session", "missing", true));
}

TEST(HLXSettings, BadNumbersGiveTheDefault) {
    testsupport::TempDir dir;
    dir.write("a.ini", "[s]\ni=abc\nf=x1\nbig=1e300\nb=maybe\n");
    const HLXSettings s(dir.file("a.ini"));
    EXPECT_EQ(s.GetValue("s", "i", 5), 5);
    EXPECT_FLOAT_EQ(s.GetValue("s", "f", 1.5f), 1.5f);
    EXPECT_FLOAT_EQ(s.GetValue("s", "big", 2.5f), 2.5f);  // beyond a float's range
    // The same text that is refused as a float is a valid double, so the range check depends on
    // the type asked for.
    EXPECT_DOUBLE_EQ(s.GetValue("s", "big", 2.5), 1e300);
    EXPECT_TRUE(s.GetValue("s", "b", true));
}

TEST(HLXSettings, EveryLookupSeesTheFileAsItIsNow) {
    testsupport::TempDir dir;
    // The reader is built before its file exists; construction must not need it, nor remember that
    // it was missing.
    const HLXSettings s(dir.file("HLXPlugin.ini"));
    EXPECT_EQ(s.GetValue("session", "fov", 80), 80);  // no file yet
    dir.write("HLXPlugin.ini", "[session]\nfov=95\n");
    EXPECT_EQ(s.GetValue("session", "fov", 80), 95);
    dir.write("HLXPlugin.ini", "[session]\nfov=101\n");
    EXPECT_EQ(s.GetValue("session", "fov", 80), 101);
}

TEST(HLXSettings, ConfigFilePathIsTheFolderWithATrailingSeparator) {
    const struct {
        const char* path;
        const char* folder;
    } cases[] = {
        {".\\HLXPlugin.ini", "./"},
        {"HLXPlugin.ini", "./"},
        {"/opt/app/driver/bin/win64/HLXPlugin.ini", "/opt/app/driver/bin/win64/"},
        {"driver\\bin\\win64\\HLXPlugin.ini", "driver/bin/win64/"},
        {"/HLXPlugin.ini", "/"},
    };
    // Backslashes come back as slashes, and a bare file name gives "./", so a file name can be
    // appended to the result directly.
    for (const auto& c : cases) EXPECT_EQ(HLXSettings(c.path).GetConfigFilePath(), c.folder) << c.path;
}

TEST(HLXSettings, WindowsStylePathReachesTheFile) {
    testsupport::TempDir dir;
    dir.write("sub/HLXPlugin.ini", "[rtp]\nportL=6100\n");
    const HLXSettings s(dir.path() + "\\sub\\HLXPlugin.ini");
    EXPECT_EQ(s.GetValue("rtp", "portL", 5000), 6100);
}

}  // namespace
