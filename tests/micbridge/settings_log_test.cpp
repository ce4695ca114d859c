// The bridge's settings keys and its log tool.
#include <gmock/gmock.h>

#include "BridgeSettings.h"
#include "LiveSettingRead.h"
#include "LogTool/LogTool.h"
#include "bridge_fixture.h"

namespace bridgetest {
namespace {

TEST(BridgeSettingsKeys, DefaultsClampsAndLiveReads) {
    testsupport::TempDir dir;
    struct Case {
        const char* name;
        std::string file;  // empty: no file
        int audioDelay, micWork, noAAC, mtu;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"no file", "", 0, 0, 0, 0, "lumo"},
        {"no LUMO section", "[rtp]\nmtu=1200\n", 0, 0, 0, 1200, "lumo"},
        {"delay clamped", "[LUMO]\nAudioDelayTime=800\nMicWork=1\nNoAAC=1\nSystemName=Rig\n", 500, 1, 1, 0, "Rig"},
        {"delay kept", "[lumo]\naudiodelaytime=500\nmicwork=2\n", 500, 2, 0, 0, "lumo"},
        {"text cut", "[LUMO]\nSystemName=" + std::string(300, 'x') + "\n", 0, 0, 0, 0, std::string(255, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".ini");
        if (!c.file.empty()) dir.write(std::string(c.name) + ".ini", c.file);
        BridgeSettings s;
        EXPECT_EQ(s.triggertest, -1);
        s.load(path);
        EXPECT_EQ(s.AudioDelayTime, c.audioDelay);
        EXPECT_EQ(s.MicWork, c.micWork);
        EXPECT_EQ(s.mtu, c.mtu);
        EXPECT_EQ(s.triggertest, 0);
        EXPECT_EQ(s.SystemName, c.text);
        EXPECT_EQ(s.HmdModelNumber, "lumo");
        EXPECT_EQ(s.readMicWork(), c.micWork);
        EXPECT_EQ(s.readNoAAC(), c.noAAC);
        EXPECT_EQ(s.readChangeSpeaker(), 0);
    }
    // A change written between reads is seen by the next live read.
    BridgeSettings s;
    s.load(dir.file("live.ini"));
    EXPECT_EQ(s.readMicWork(), 0);
    ASSERT_TRUE(plat::ini_write_string(dir.file("live.ini"), "LUMO", "MicWork", "1"));
    EXPECT_EQ(s.readMicWork(), 1);
    EXPECT_EQ(s.MicWork, 0) << "the loaded value stays";
}

TEST(BridgeLogTool, WritesAtThreshold1IntoAFolderItMakesOneLevelDeep) {
    testsupport::TempDir dir;
    {
        lumLogTool tool("Micbridge", 1, dir.file("Logs/"));
        ASSERT_TRUE(tool.hasLogger());
        tool.LogTrace("trace line");
        tool.LogInfo("info line");
        tool.LogWarning("warn line");
        tool.LogError("error line");
    }
    const std::string text = dir.read("Logs/Micbridge.log");
    EXPECT_EQ(text.find("trace line"), std::string::npos);
    EXPECT_THAT(text, ::testing::ContainsRegex(R"(^\[INFO \]\[[0-9:]{8}\]\[LogTool\\LogTool:117\] info line)"));
    EXPECT_THAT(text, ::testing::HasSubstr(R"([LogTool\LogTool:127] warn line)"));
    EXPECT_THAT(text, ::testing::HasSubstr(R"([LogTool\LogTool:137] error line)"));

    // Two missing levels: the tool makes one only, so there is no file and lines go to stdout.
    lumLogTool nowhere("Micbridge", 1, dir.file("a/b/"));
    EXPECT_FALSE(nowhere.hasLogger());
    testing::internal::CaptureStdout();
    nowhere.LogInfo("to stdout");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[-----] to stdout\n");
}

TEST(BridgeLogTool, TheLogFolderIsTheLibraryPathWithEveryLibraryNameRemoved) {
    micbridge::setLibraryPathForTesting("/opt/Micbridge.so.d/bin/Micbridge.so");
    EXPECT_EQ(micbridge::libraryFolder(), "/opt/.d/bin/");
    micbridge::setLibraryPathForTesting("");
}

}  // namespace
}  // namespace bridgetest

namespace bridgetest {
namespace {

// The per-datagram read gives what the shared ini reader gives, or hands the file to it.
TEST(BridgeSettingsKeys, TheQuickLiveReadAgreesWithTheSharedReader) {
    testsupport::TempDir dir;
    const std::vector<std::string> files = {
        "[LUMO]\nMicWork=1\n",
        "[lumo]\r\nmicwork = 7 \r\n",
        "\xEF\xBB\xBF[LUMO]\nMicWork=-3\n",
        "; comment\n# other\n[session]\nMicWork=5\n[LUMO]\nOther=1\nMicWork=2\nMicWork=9\n",
        "[LUMO]\nMicWork=\n",
        "[LUMO]\nMicWork=abc\n",
        "[LUMO]\nMicWork=99999999999\n",
        "[LUMO]\nMicWork=\"4\"\n",
        "[LUMO]\nMic%57ork=6\n",
        "[LU\\MO]\nMicWork=1\n",
        "MicWork=3\n[LUMO]\n",
        "[LUMO]\n=1\nMicWork 1\n[LUMO]\nMicWork=8\n",
        "[LUMO\nMicWork=1\n",
        "[LUMO]\nMicWork=1" + std::string(20000, ' ') + "\n",
        "",
        "[LUMO]\rNoAAC=0\rMicWork=1\r",                 // CR alone ends a line
        "\xEF\xBB\xBF\xEF\xBB\xBF[LUMO]\nMicWork=1\n",  // a second byte-order mark
        "[LUMO]]\nMicWork=1\n[LUMO] x]\nMicWork=2\n",   // a header ends at its first ']'
        "[LUMO]\nMicWork=1,0\n",                        // a list for Qt
        "[LUMO]\nMic\xC3\xA9Work=3\nMicWork=4\n",       // other characters in a name
    };
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].substr(0, 60));
        const std::string name = "f" + std::to_string(i) + ".ini";
        dir.write(name, files[i]);
        BridgeSettings settings;
        settings.load(dir.file(name));
        const int32_t shared = plat::ini_read_int(dir.file(name), "LUMO", "MicWork", 0);
        EXPECT_EQ(settings.readMicWork(), shared);
        // The quick read itself answers the same, or that it cannot tell.
        int32_t quick = 0;
        if (micbridge::readProfileIntQuickly(dir.file(name).c_str(), "LUMO", "MicWork", 0, &quick)) {
            EXPECT_EQ(quick, shared);
        }
    }
    int32_t value = -1;
    EXPECT_TRUE(micbridge::readProfileIntQuickly(dir.file("missing.ini").c_str(), "LUMO", "MicWork", 0, &value));
    EXPECT_EQ(value, 0);
}

}  // namespace
}  // namespace bridgetest
