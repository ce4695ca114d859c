// Hosts reading and replacing the settings block.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "HLXUtils/Log.h"
#include "plat/log_capture.h"
#include "settings/PluginSettingsStore.h"
#include "temp_dir.h"

namespace {

// The block as a host sees it: its bytes.
std::array<uint8_t, sizeof(PluginSettings)> Bytes(const PluginSettings& block) {
    // Comparing whole byte arrays covers padding and fields without a check of their own, which a
    // comparison by field would miss.
    std::array<uint8_t, sizeof(PluginSettings)> bytes;
    std::memcpy(bytes.data(), &block, bytes.size());
    return bytes;
}

// The ini file is written in SetUp, after the store has been constructed. That works because the
// store opens the file at the first Read and not in its constructor.
class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedLevel_ = GetLogLevel();
        dir_.write("HLXPlugin.ini", "[session]\nfps=72\n[poseFeeder]\nport=8890\n");
    }
    void TearDown() override { SetLogLevel(savedLevel_); }

    // The first call loads the file, and later calls copy out whatever block the store holds by
    // then, including one set by Replace.
    PluginSettings ReadBlock() {
        PluginSettings block{};
        store_.Read(&block);
        return block;
    }

    // Must stay declared before store_, whose initializer asks it for the path. Members are built
    // in declaration order and destroyed in reverse.
    testsupport::TempDir dir_;
    HLX::PluginSettingsStore store_{dir_.file("HLXPlugin.ini")};
    int savedLevel_ = 3;
};

TEST_F(SettingsStoreTest, AcceptedBeforeTheFirstFrameRefusedAfterAcceptedAgainAfterUnload) {
    PluginSettings block = ReadBlock();
    block.eyeWidth = 1920;
    EXPECT_EQ(store_.Replace(&block).result, 0);
    EXPECT_EQ(store_.Block().eyeWidth, 1920);

    // From here until Unlock a replacement is refused with -1, and the block in use stays as it
    // was: 1920, not 2560.
    store_.LockForStreaming();
    plat::LogCapture capture;
    block.eyeWidth = 2560;
    EXPECT_EQ(store_.Replace(&block).result, -1);
    EXPECT_EQ(store_.Block().eyeWidth, 1920);
    ASSERT_EQ(capture.count("ReInitialization failed"), 1u);
    // The check above guarantees that there is a record, so back() is valid. The refusal has to be
    // the last thing logged, at level 5.
    EXPECT_EQ(capture.records().back().level, 5);

    store_.Unlock();
    EXPECT_EQ(store_.Replace(&block).result, 0);
    EXPECT_EQ(store_.Block().eyeWidth, 2560);
}

TEST_F(SettingsStoreTest, ReportsWhenThePoseReceiverMustBeRebuilt) {
    const PluginSettings original = ReadBlock();
    // The fps counts as well as the pose port, while the log level and a video port leave the
    // receiver alone.
    const struct {
        const char* change;
        void (*apply)(PluginSettings&);
        bool affected;
    } cases[] = {
        {"log level only", [](PluginSettings& b) { b.logLevel = 6; }, false},
        {"pose port", [](PluginSettings& b) { b.posePort = 9000; }, true},
        {"fps", [](PluginSettings& b) { b.fps = 90; }, true},
        {"video port", [](PluginSettings& b) { b.portL = 5010; }, false},
    };
    for (const auto& c : cases) {
        // Puts the starting block back, so that the outcome reflects this row's change alone and
        // not the one left by the row before.
        ASSERT_EQ(store_.Replace(&original).result, 0);
        PluginSettings changed = original;
        c.apply(changed);
        const auto outcome = store_.Replace(&changed);
        EXPECT_EQ(outcome.result, 0) << c.change;
        EXPECT_EQ(outcome.poseReceiverAffected, c.affected) << c.change;
        // Valid values must pass through untouched, so the stored block equals the given one byte
        // for byte.
        EXPECT_EQ(Bytes(store_.Block()), Bytes(changed)) << c.change;
    }
    EXPECT_EQ(GetLogLevel(), original.logLevel);  // the last replacement set it back
}

TEST_F(SettingsStoreTest, TakesTheLogLevelOfTheNewBlock) {
    PluginSettings block = ReadBlock();
    block.logLevel = 6;
    store_.Replace(&block);
    // The level takes effect with the replacement itself; no further read is needed.
    EXPECT_EQ(GetLogLevel(), 6);
}

TEST_F(SettingsStoreTest, TerminatesUnterminatedStrings) {
    PluginSettings block = ReadBlock();
    // Fills the array to its last byte, leaving no terminator. Replace has to overwrite that byte,
    // so 512 characters become 511.
    std::memset(block.inputFile, 'i', sizeof block.inputFile);
    std::memset(block.outputFile, 'o', sizeof block.outputFile);
    std::memset(block.controllerOutputFile, 'c', sizeof block.controllerOutputFile);
    // Copies five letters without the string's own terminator, filling the field; the x gives way
    // to the terminator.
    std::memcpy(block.sink, "filex", 5);
    ASSERT_EQ(store_.Replace(&block).result, 0);
    EXPECT_EQ(std::string(store_.Block().inputFile), std::string(511, 'i'));
    EXPECT_EQ(std::string(store_.Block().outputFile), std::string(511, 'o'));
    EXPECT_EQ(std::string(store_.Block().controllerOutputFile), std::string(511, 'c'));
    EXPECT_STREQ(store_.Block().sink, "file");
}

TEST_F(SettingsStoreTest, CorrectsValuesThatWouldBreakTheFramePath) {
    PluginSettings block = ReadBlock();
    block.fps = 0;
    block.eyeWidth = -1;
    block.eyeHeight = 0;
    block.posePort = 70000;
    block.audioPort = 0;
    plat::LogCapture capture;
    // Bad values are corrected and the block is still accepted. They fall back to the built-in
    // defaults and not to the file's values: fps becomes 60 although the file says 72, and the
    // pose port 8888 although it says 8890.
    ASSERT_EQ(store_.Replace(&block).result, 0);
    EXPECT_EQ(store_.Block().fps, 60);
    EXPECT_EQ(store_.Block().eyeWidth, 1440);
    EXPECT_EQ(store_.Block().eyeHeight, 1440);
    EXPECT_EQ(store_.Block().posePort, 8888);
    EXPECT_EQ(store_.Block().audioPort, 6000);
    EXPECT_TRUE(capture.contains("Invalid Value, fps set to default"));
    EXPECT_TRUE(capture.contains("Invalid Value, width set to default"));
    EXPECT_TRUE(capture.contains("Invalid Value, height set to default"));
    EXPECT_TRUE(capture.contains("Invalid Value, poseFeeder/port set to default"));
}

TEST_F(SettingsStoreTest, NullBlockIsRefused) {
    const PluginSettings before = ReadBlock();
    EXPECT_EQ(store_.Replace(nullptr).result, -1);
    // A refused null leaves the stored block as it was.
    EXPECT_EQ(Bytes(store_.Block()), Bytes(before));
}

TEST_F(SettingsStoreTest, BlockGivenBeforeTheReadIsReplacedByTheFile) {
    PluginSettings block{};
    // Sizes, rate and ports need usable values, or Replace would correct them and blur what this
    // test shows.
    block.eyeWidth = block.eyeHeight = 1000;
    block.fps = 30;
    block.portL = block.portR = block.portEvent = block.posePort = block.audioPort = 4000;
    ASSERT_EQ(store_.Replace(&block).result, 0);
    // A replacement does not count as the read, so the file is still loaded later and wins.
    EXPECT_FALSE(store_.HasRead());
    const PluginSettings read = ReadBlock();
    EXPECT_EQ(read.fps, 72);
    EXPECT_EQ(read.posePort, 8890);
    // The file has no eyeWidth, and the result is the default 1440 and not the earlier 1000: the
    // first read rebuilds the block instead of merging into it.
    EXPECT_EQ(read.eyeWidth, 1440);

    // After the read a replacement stays, and later reads only copy it out.
    ASSERT_EQ(store_.Replace(&block).result, 0);
    EXPECT_EQ(ReadBlock().fps, 30);
}

}  // namespace
