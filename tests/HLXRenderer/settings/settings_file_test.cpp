// The settings read: every key of the file reaches its place, with the desk program's
// QSettings as the writer, and a missing file gives every default.
#include <gtest/gtest.h>

#include <QSettings>
#include <QString>
#include <QVariant>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "HLXUtils/Log.h"
#include "settings/PluginSettingsStore.h"
#include "temp_dir.h"

namespace {

using HLX::PluginPrivateSettings;
using Getter = std::function<double(const PluginSettings&, const PluginPrivateSettings&)>;

// One row serves two tests: the value goes through QSettings and must read back as
// expectedWritten, and without a file the same getter must give expectedDefault. Getters return
// double so that int, float and bool fields share one comparison.
struct KeyRow {
    const char* key;   // section/key as the desk program writes it
    QVariant written;  // a value other than the default
    // Differs from the written value where the read converts it: defaultAtwMode is written as 1
    // and reads as 0, and interPupilDistance 0.07 is stored as a float, so it compares equal to
    // double(0.07f) and not to 0.07.
    double expectedWritten;
    double expectedDefault;
    Getter get;
};

// BLOCK reads a field of the block handed to the host, VALUE one that stays in the store's private
// settings. Both ignore the other argument, so a row can hold either kind as the same Getter.
#define BLOCK(field) [](const PluginSettings& b, const PluginPrivateSettings&) { return double(b.field); }
#define VALUE(field) [](const PluginSettings&, const PluginPrivateSettings& v) { return double(v.field); }

// Built on the first call and then shared, so the reference stays valid for the callers. The
// position of a row matters: MixedCase picks the spelling from the parity of the index, so
// inserting a row flips the spelling of those after it.
const std::vector<KeyRow>& NumericKeys() {
    // The rows end up in one file together, so a new value has to pass the corrections and agree
    // with its neighbours. For example, level 52 survives only because 2048x1024 at 72 fps (8192
    // macroblocks, 589824 a second) does not call for a higher level; a larger eye size could
    // raise it and break the codec/level row.
    static const std::vector<KeyRow> rows = {
        {"session/eyeWidth", 2048, 2048, 1440, BLOCK(eyeWidth)},
        {"session/eyeHeight", 1024, 1024, 1440, BLOCK(eyeHeight)},
        {"session/streamingWidth", 1200, 1200, 0, BLOCK(streamingWidth)},
        {"session/streamingHeight", 1100, 1100, 0, BLOCK(streamingHeight)},
        {"session/fps", 72, 72, 60, BLOCK(fps)},
        {"session/fov", 95, 95, 80, BLOCK(fov)},
        {"session/nearClipPlane", 0.25, 0.25, double(0.1f), BLOCK(nearClipPlane)},
        {"session/farClipPlane", 500, 500, 300, BLOCK(farClipPlane)},
        {"session/localRendering", 0, 0, 1, BLOCK(localRendering)},
        {"session/interPupilDistance", 0.07, double(0.07f), double(0.064f), BLOCK(interPupilDistance)},
        {"session/overlayTextMode", 288, 288, 0, VALUE(overlayTextMode)},
        {"session/transparentBackground", 1, 1, 0, BLOCK(transparentBackground)},
        {"session/synchronizeToHMDVSync", 0, 0, 1, VALUE(synchronizeToHMDVSync)},
        {"session/defaultAtwMode", 1, 0, 2, VALUE(atwMode)},
        {"session/DFSEnable", false, 0, 1, VALUE(dfsEnable)},
        {"session/enableDebugFeature", 1, 1, 0, VALUE(enableDebugFeature)},
        {"session/enableYCoCg", false, 0, 1, VALUE(enableYCoCg)},
        {"session/enableAlpha", true, 1, 0, VALUE(enableAlpha)},
        {"session/dummyPktInterval", 5, 5, 1, VALUE(dummyPktInterval)},
        {"session/debugOverlay", 1, 1, 0, BLOCK(debugOverlay)},
        {"session/logLevel", 5, 5, 3, BLOCK(logLevel)},
        {"poseFeeder/mode", 1, 1, 2, BLOCK(poseFeederMode)},
        {"poseFeeder/initialOffsetX", 0.5, 0.5, 0, BLOCK(initialOffsetX)},
        {"poseFeeder/initialOffsetY", 1.5, 1.5, 0, BLOCK(initialOffsetY)},
        {"poseFeeder/initialOffsetZ", 2.5, 2.5, 0, BLOCK(initialOffsetZ)},
        {"poseFeeder/initialOffsetPitch", -10.0, -10.0, 0, BLOCK(initialOffsetPitch)},
        {"poseFeeder/initialOffsetYaw", 20.0, 20.0, 0, BLOCK(initialOffsetYaw)},
        {"poseFeeder/initialOffsetRoll", 30.0, 30.0, 0, BLOCK(initialOffsetRoll)},
        {"poseFeeder/positionScaleX", 2.0, 2.0, 1, BLOCK(positionScaleX)},
        {"poseFeeder/positionScaleY", 3.0, 3.0, 1, BLOCK(positionScaleY)},
        {"poseFeeder/positionScaleZ", 4.0, 4.0, 1, BLOCK(positionScaleZ)},
        {"poseFeeder/port", 9999, 9999, 8888, BLOCK(posePort)},
        {"antiAliasing/mode", 1, 1, 0, BLOCK(antiAliasingMode)},
        {"antiAliasing/minThreshhold", 0.125, 0.125, 0, BLOCK(minThreshhold)},
        {"antiAliasing/edgeThreshhold", 0.25, 0.25, 0, BLOCK(edgeThreshhold)},
        {"antiAliasing/edgeSharpness", 0.375, 0.375, 0, BLOCK(edgeSharpness)},
        {"audio/mode", 1, 1, 2, BLOCK(audioMode)},
        {"audio/port", 6100, 6100, 6000, BLOCK(audioPort)},
        {"codec/gop", 8, 8, 4, VALUE(codec.gop)},
        {"codec/rcMode", 1, 1, 0, VALUE(codec.rcMode)},
        {"codec/bitrate", 30000000, 30000000, 50000000, VALUE(codec.bitrate)},
        {"codec/level", 52, 52, 51, VALUE(codec.level)},
        {"codec/profile", 1, 1, 0, VALUE(codec.profile)},
        {"codec/entropyCodingMode", 1, 1, 0, VALUE(codec.entropyCodingMode)},
        {"codec/maxBitrate", 60000000, 60000000, 100000000, VALUE(codec.maxBitrate)},
        {"codec/bufferSizeVBV", 1000, 1000, -1, VALUE(codec.bufferSizeVBV)},
        {"codec/codec", 1, 1, 0, VALUE(codec.codec)},
        {"codec/format", 2, 2, 1, VALUE(codec.format)},
        {"codec/minIQP", 10, 10, 0, VALUE(codec.minIQP)},
        {"codec/maxIQP", 40, 40, 51, VALUE(codec.maxIQP)},
        {"codec/minPQP", 11, 11, 0, VALUE(codec.minPQP)},
        {"codec/maxPQP", 41, 41, 51, VALUE(codec.maxPQP)},
        {"codec/enableForceIntraRefresh", 1, 1, 0, VALUE(codec.enableForceIntraRefresh)},
        {"codec/intraRefreshLength", 5, 5, -1, VALUE(codec.intraRefreshLength)},
        {"codec/intraRefreshPeriod", 6, 6, -1, VALUE(codec.intraRefreshPeriod)},
        {"codec/SliceMode", 3, 3, 0, VALUE(codec.sliceMode)},
        {"codec/sliceSize", 4, 4, 10, VALUE(codec.sliceSize)},
        {"codec/independentSliceEncode", 1, 1, 0, VALUE(codec.independentSliceEncode)},
        {"codec/encoderOutputMode", 1, 1, 0, VALUE(codec.encoderOutputMode)},
        {"codec/lowLatencyMode", false, 0, 1, VALUE(codec.lowLatencyMode)},
        {"codec/enableHWAccel", 0, 0, 1, VALUE(codec.enableHWAccel)},
        {"rtp/frameAdvanceInNs", 4000000, 4000000, 6000000, VALUE(frameAdvanceInNs)},
        {"rtp/portL", 5100, 5100, 5000, BLOCK(portL)},
        {"rtp/portR", 5102, 5102, 5002, BLOCK(portR)},
        {"rtp/portEvent", 5104, 5104, 5004, BLOCK(portEvent)},
        {"rtp/mtu", 1450, 1450, 16000, BLOCK(mtu)},
    };
    return rows;
}

// Spells a key the way another writer might: upper-case section or upper-case key.
QString MixedCase(const char* key, size_t row) {
    // The key has to contain a slash, because both spellings are cut at its position.
    QString k = QString::fromLatin1(key);
    const int slash = k.indexOf('/');
    // Odd rows get an upper-case section, even rows an upper-case key. Row 0 turns
    // session/eyeWidth into session/EYEWIDTH, and row 1 turns session/eyeHeight into
    // SESSION/eyeHeight. The read has to match both without regard to case.
    return row % 2 ? k.left(slash).toUpper() + k.mid(slash) : k.left(slash + 1) + k.mid(slash + 1).toUpper();
}

// Reading settings changes the log level of the whole process, so the fixture saves it and puts it
// back; otherwise one test would affect the next. GoogleTest builds a new fixture for each test,
// so each starts with its own directory and no ini file in it.
class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override { savedLevel_ = GetLogLevel(); }
    void TearDown() override { SetLogLevel(savedLevel_); }
    // Only names the file. A test that wants it to exist writes it first.
    std::string IniPath() const { return dir_.file("HLXPlugin.ini"); }

    testsupport::TempDir dir_;
    int savedLevel_ = 3;
};

// Round trip from the desk program's writer to the plugin's reader, which has to undo the quoting
// and escaping that QSettings applies.
TEST_F(SettingsFileTest, ValuesWrittenByQSettingsReadBackUnchanged) {
    {
        // The inner scope ends the writer's life before the store opens the same file.
        QSettings ini(QString::fromStdString(IniPath()), QSettings::IniFormat);
        const auto& rows = NumericKeys();
        for (size_t i = 0; i < rows.size(); ++i) ini.setValue(MixedCase(rows[i].key, i), rows[i].written);
        ini.setValue("session/remoteIPAddr", "192.168.1.20, spare");  // QSettings quotes it
        // Neither the section nor the key has its usual case here, unlike the numeric rows, which
        // change one of the two.
        ini.setValue("Session/Sink", "file");
        ini.setValue("poseFeeder/inputFile", "poses\\in.txt");  // QSettings escapes the backslash
        ini.setValue("poseFeeder/outputFile", "out.txt");
        ini.setValue("poseFeeder/controlleroutputFile", "ctl.txt");
        // Writes the pending values out now, so that the status on the next line also covers a
        // failed write. The test stops there, since the comparisons below would mean nothing
        // without the file.
        ini.sync();
        ASSERT_EQ(ini.status(), QSettings::NoError);
    }
    HLX::PluginSettingsStore store(IniPath());
    PluginSettings out{};
    store.Read(&out);

    // The float fields widen to double without loss, which is why the table can state exact
    // expectations such as double(0.07f).
    for (const KeyRow& row : NumericKeys())
        EXPECT_DOUBLE_EQ(row.get(out, store.Values()), row.expectedWritten) << row.key;
    EXPECT_EQ(store.Values().remoteIPAddr, "192.168.1.20, spare");
    EXPECT_STREQ(out.sink, "file");
    // A relative pose path is put behind the directory of the ini file and "/./", and its
    // backslash becomes a slash: poses\in.txt ends as <dir>/./poses/in.txt.
    EXPECT_EQ(std::string(out.inputFile), dir_.path() + "/./poses/in.txt");
    EXPECT_EQ(std::string(out.outputFile), dir_.path() + "/./out.txt");
    EXPECT_EQ(std::string(out.controllerOutputFile), dir_.path() + "/./ctl.txt");
    // The session/logLevel row wrote 5, and the read applies it to the process-wide logger besides
    // storing it in the block.
    EXPECT_EQ(GetLogLevel(), 5);
}

TEST_F(SettingsFileTest, MissingFileGivesEveryDefault) {
    HLX::PluginSettingsStore store(IniPath());
    PluginSettings out;
    // Many defaults are 0, so a zeroed block would hide a field that the read forgot. With 0x5A in
    // each byte such a field shows up as garbage.
    std::memset(&out, 0x5A, sizeof out);
    store.Read(&out);

    for (const KeyRow& row : NumericKeys())
        EXPECT_DOUBLE_EQ(row.get(out, store.Values()), row.expectedDefault) << row.key;
    EXPECT_EQ(store.Values().remoteIPAddr, "");
    EXPECT_STREQ(out.sink, "rtp");
    EXPECT_EQ(std::string(out.inputFile), dir_.path() + "/./poseInput.txt");
    // The output file has no default name, so just the directory prefix is left, while the input
    // file falls back to poseInput.txt.
    EXPECT_EQ(std::string(out.outputFile), dir_.path() + "/./");
    // No key sets this field. It can be 0 only if the read overwrites the 0x5A fill here as well.
    EXPECT_EQ(out.reserved, 0u);
    EXPECT_FALSE(std::ifstream(IniPath()).good());  // reading never creates the file
}

// Pins the memory layout that hosts rely on. Moving, resizing or inserting a field in
// PluginSettings shifts the offsets below, even when code using the field names still compiles and
// passes.
TEST_F(SettingsFileTest, DefaultBlockHasTheExpectedBytesAtItsOffsets) {
    HLX::PluginSettingsStore store(IniPath());
    PluginSettings block{};
    store.Read(&block);
    uint8_t bytes[sizeof(PluginSettings)];
    std::memcpy(bytes, &block, sizeof bytes);
    // Copying four bytes out avoids reading the byte buffer through an int pointer, which would
    // break the aliasing and alignment rules.
    auto i32At = [&](size_t offset) {
        int32_t v;
        std::memcpy(&v, bytes + offset, 4);
        return v;
    };
    auto f32At = [&](size_t offset) {
        float v;
        std::memcpy(&v, bytes + offset, 4);
        return v;
    };
    EXPECT_EQ(i32At(0), 1440);
    EXPECT_EQ(i32At(8), 60);
    EXPECT_FLOAT_EQ(f32At(12), 80.0f);
    EXPECT_FLOAT_EQ(f32At(1568), 0.064f);
    EXPECT_FLOAT_EQ(f32At(1604), 1.0f);
    // The port defaults differ from one another (5000, 8888, 6000, 5004), so two swapped port
    // fields would be noticed here.
    EXPECT_EQ(i32At(1632), 5000);
    EXPECT_EQ(i32At(1644), 8888);
    // Five bytes of text and three of padding lead to offset 1660, where the next four-byte field
    // starts.
    EXPECT_EQ(std::memcmp(bytes + 1652, "rtp\0\0\0\0\0", 8), 0);  // sink and its padding
    EXPECT_EQ(i32At(1660), 6000);
    EXPECT_EQ(i32At(1664), 3);
    EXPECT_EQ(i32At(1676), 5004);
    EXPECT_EQ(i32At(1680), 0);
}

// A text that is too long is shortened to its field size less one for the terminator, and the read
// still goes on.
TEST_F(SettingsFileTest, TextsLongerThanTheirFieldAreCut) {
    {
        QSettings ini(QString::fromStdString(IniPath()), QSettings::IniFormat);
        ini.setValue("session/sink", "rtpfile");
        ini.setValue("session/remoteIPAddr", QString(300, 'a'));
        ini.setValue("poseFeeder/inputFile", QString(600, 'p'));
    }
    HLX::PluginSettingsStore store(IniPath());
    PluginSettings out{};
    store.Read(&out);
    // The sink field has five bytes, so rtpfile keeps four characters and the terminator.
    EXPECT_STREQ(out.sink, "rtpf");
    EXPECT_EQ(store.Values().remoteIPAddr, std::string(255, 'a'));
    // The limit applies to the joined path, not to the name alone: the directory prefix uses up
    // part of the 511 characters and the name loses its tail.
    ASSERT_EQ(std::strlen(out.inputFile), 511u);
    EXPECT_EQ(std::string(out.inputFile).substr(0, dir_.path().size()), dir_.path());
}

TEST_F(SettingsFileTest, FileIsReadOncePerLifetime) {
    dir_.write("HLXPlugin.ini", "[session]\nfps=72\n");
    HLX::PluginSettingsStore store(IniPath());
    EXPECT_FALSE(store.HasRead());
    // A null target still loads the file into the store; there is just no copy for the caller.
    store.Read(nullptr);
    EXPECT_TRUE(store.HasRead());
    // The changed file must go unnoticed: the second read copies out the stored 72, not 90. A test
    // that needs new file contents has to build a new store.
    dir_.write("HLXPlugin.ini", "[session]\nfps=90\n");
    PluginSettings out{};
    store.Read(&out);
    EXPECT_EQ(out.fps, 72);
}

}  // namespace
