// Corrections of bad values read from the settings file, each with its level-4 message.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "HLXUtils/Log.h"
#include "plat/log_capture.h"
#include "settings/PluginSettingsStore.h"
#include "settings/SettingsValidation.h"
#include "temp_dir.h"

namespace {

using HLX::PluginPrivateSettings;

// One bad or borderline value, placed alone in a file. Rows that keep their value mark the edge of
// a range: fov 0 stays while -1 is corrected, and port 65535 stays while 65536 is not accepted.
struct ValidationRow {
    const char* section;
    const char* key;
    const char* value;    // as written in the file
    double expected;      // after the read
    const char* message;  // the level-4 message, or null when the value stays
    // Takes both structures, because some checked fields live in the host's block and others in
    // the private settings.
    std::function<double(const PluginSettings&, const PluginPrivateSettings&)> get;
};

#define BLOCK(field) [](const PluginSettings& b, const PluginPrivateSettings&) { return double(b.field); }
// Reaches only into the codec part of the private settings, so the synchronizeToHMDVSync row,
// whose field lies outside it, spells out its lambda.
#define CODEC(field) [](const PluginSettings&, const PluginPrivateSettings& v) { return double(v.codec.field); }

const std::vector<ValidationRow>& Rows() {
    // The corrected value need not be the one a missing key gives: SliceMode 7 becomes 2, whereas
    // a file without the key yields 0. Take the expected value from the correction, not from the
    // table of defaults.
    static const std::vector<ValidationRow> rows = {
        {"session", "eyeWidth", "0", 1440, "Invalid Value, width set to default", BLOCK(eyeWidth)},
        {"session", "eyeWidth", "-4", 1440, "Invalid Value, width set to default", BLOCK(eyeWidth)},
        {"session", "eyeHeight", "0", 1440, "Invalid Value, height set to default", BLOCK(eyeHeight)},
        {"session", "fov", "-1", 80, "Invalid Value, fov set to default", BLOCK(fov)},
        {"session", "fov", "0", 0, nullptr, BLOCK(fov)},
        {"session", "fps", "0", 60, "Invalid Value, fps set to default", BLOCK(fps)},
        {"session", "fps", "-30", 60, "Invalid Value, fps set to default", BLOCK(fps)},
        {"codec", "gop", "0", 4, "Invalid Value, GOP set to default", CODEC(gop)},
        {"codec", "rcMode", "2", 0, "Invalid Value, rcMode set to default", CODEC(rcMode)},
        {"codec", "rcMode", "-1", 0, "Invalid Value, rcMode set to default", CODEC(rcMode)},
        {"codec", "rcMode", "1", 1, nullptr, CODEC(rcMode)},
        {"codec", "bitrate", "0", 50000000, "Invalid Value, bitrate set to default", CODEC(bitrate)},
        {"audio", "mode", "3", 2, "Invalid Value, audio set to Stream", BLOCK(audioMode)},
        {"audio", "mode", "0", 0, nullptr, BLOCK(audioMode)},
        {"codec", "profile", "3", 0, "Invalid Value, profile set to default", CODEC(profile)},
        {"codec", "entropyCodingMode", "2", 0, "Invalid Value, entropyCodingMode set to default",
         CODEC(entropyCodingMode)},
        {"codec", "SliceMode", "7", 2, "Invalid Value, sliceMode set to default", CODEC(sliceMode)},
        {"codec", "SliceMode", "3", 3, nullptr, CODEC(sliceMode)},
        {"session", "localRendering", "2", 1, "Invalid Value, localRendering set to default", BLOCK(localRendering)},
        {"session", "synchronizeToHMDVSync", "5", 1, "Invalid Value, synchronizeToHMDVSync set to default",
         [](const PluginSettings&, const PluginPrivateSettings& v) { return double(v.synchronizeToHMDVSync); }},
        {"session", "debugOverlay", "2", 0, "Invalid Value, debug overlay set to off", BLOCK(debugOverlay)},
        // Ports beyond what a socket can use would silently reach another port.
        {"rtp", "portL", "70000", 5000, "Invalid Value, rtp/portL set to default", BLOCK(portL)},
        {"rtp", "portR", "-1", 5002, "Invalid Value, rtp/portR set to default", BLOCK(portR)},
        {"rtp", "portEvent", "65536", 5004, "Invalid Value, rtp/portEvent set to default", BLOCK(portEvent)},
        {"poseFeeder", "port", "0", 8888, "Invalid Value, poseFeeder/port set to default", BLOCK(posePort)},
        {"audio", "port", "65535", 65535, nullptr, BLOCK(audioPort)},
    };
    return rows;
}

// Each read may set the process-wide log level, so it is saved before a test and restored after
// it.
class ValidationTest : public ::testing::Test {
protected:
    void SetUp() override { savedLevel_ = GetLogLevel(); }
    void TearDown() override { SetLogLevel(savedLevel_); }
    testsupport::TempDir dir_;
    int savedLevel_ = 3;
};

TEST_F(ValidationTest, EachBadValueIsCorrectedWithItsMessage) {
    for (const ValidationRow& row : Rows()) {
        SCOPED_TRACE(std::string(row.section) + "/" + row.key + "=" + row.value);
        // Overwrites the file of the previous row with a single key. Other settings take their
        // defaults and add no correction of their own.
        dir_.write("HLXPlugin.ini", std::string("[") + row.section + "]\n" + row.key + "=" + row.value + "\n");
        // Made anew for each row, so messages of earlier rows are not counted again.
        plat::LogCapture capture;
        // A store reads its file only once, so a shared one would keep returning the first row's
        // values.
        HLX::PluginSettingsStore store(dir_.file("HLXPlugin.ini"));
        store.Read(nullptr);
        EXPECT_DOUBLE_EQ(row.get(store.Block(), store.Values()), row.expected);
        std::vector<std::string> corrections;
        // Searching backwards from position 0 can match only at the start of the text, which makes
        // this a prefix test. Other messages logged during the read are left out.
        for (const auto& r : capture.records())
            if (r.text.rfind("Invalid Value", 0) == 0) {
                EXPECT_EQ(r.level, 4);
                corrections.push_back(r.text);
            }
        if (row.message) {
            // Comparing the whole list demands exactly one correction. rcMode=2, for instance,
            // must give 0 and the rcMode message, with no second message beside it.
            EXPECT_EQ(corrections, std::vector<std::string>{row.message});
        } else {
            EXPECT_TRUE(corrections.empty());
        }
    }
}

// Ordered comparisons with NaN are false, so a check for a negative fov does not catch it, and the
// value passes through unchanged.
TEST_F(ValidationTest, NanFovIsNotCorrected) {
    PluginSettings block{};
    // The fields that have a lower limit get valid values, so that a correction counted below
    // could not come from them.
    block.eyeWidth = block.eyeHeight = 1440;
    block.fps = 60;
    block.portL = block.portR = block.portEvent = block.posePort = block.audioPort = 5000;
    block.fov = std::nanf("");
    PluginPrivateSettings values;
    plat::LogCapture capture;
    // Called directly, without a file or a store, so the NaN arrives exactly as set and does not
    // depend on how the reader parses text.
    HLX::ValidateFileSettings(block, values);
    EXPECT_TRUE(std::isnan(block.fov));
    EXPECT_EQ(capture.count("Invalid Value"), 0u);
}

TEST_F(ValidationTest, CorrectionsComeInTheirFixedOrder) {
    // The keys stand in another order than the expected messages, with fps first and gop after
    // bitrate. The order of the log must therefore come from the validation and not from the file.
    dir_.write("HLXPlugin.ini",
               "[session]\nfps=0\neyeHeight=0\neyeWidth=0\nfov=-1\nlocalRendering=9\n"
               "synchronizeToHMDVSync=9\ndebugOverlay=9\n"
               "[codec]\nSliceMode=9\nentropyCodingMode=9\nprofile=9\nbitrate=0\nrcMode=9\ngop=0\n"
               "[audio]\nmode=9\n");
    plat::LogCapture capture;
    HLX::PluginSettingsStore store(dir_.file("HLXPlugin.ini"));
    store.Read(nullptr);
    std::vector<std::string> messages;
    // Takes level 4 as a whole, without the prefix test used above. The H.264 level check also
    // logs at level 4, so this works only because the corrected 1440x1440 at 60 fps fits the
    // default level 51 and that check stays silent.
    for (const auto& r : capture.records())
        if (r.level == 4) messages.push_back(r.text);
    const std::vector<std::string> expected = {
        "Invalid Value, width set to default",
        "Invalid Value, height set to default",
        "Invalid Value, fov set to default",
        "Invalid Value, fps set to default",
        "Invalid Value, GOP set to default",
        "Invalid Value, rcMode set to default",
        "Invalid Value, bitrate set to default",
        "Invalid Value, audio set to Stream",
        "Invalid Value, profile set to default",
        "Invalid Value, entropyCodingMode set to default",
        "Invalid Value, sliceMode set to default",
        "Invalid Value, localRendering set to default",
        "Invalid Value, synchronizeToHMDVSync set to default",
        "Invalid Value, debug overlay set to off",
    };
    // Compares order and number together, so a message that is missing, repeated or moved fails
    // the test. A new check in the validation needs its place in this list if the file above
    // triggers it.
    EXPECT_EQ(messages, expected);
}

}  // namespace
