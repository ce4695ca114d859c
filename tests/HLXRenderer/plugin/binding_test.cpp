// Binding the encoder library at Load, and the encoders' set-up records.
#include <gtest/gtest.h>

#include <cstring>

#include "plat/hresult.h"
#include "plat/log_capture.h"
#include "plugin_test_support.h"

namespace plugintest {
namespace {

struct LoadCase {
    const char* what;
    std::string library;
    TestEncoderSwitches switches;
    plat::HRESULT expected;
    const char* line;  // a log line the failure must leave, or null
};

TestEncoderSwitches WithVersion(uint32_t version) {
    TestEncoderSwitches s;
    s.version = version;
    return s;
}

TestEncoderSwitches CreatingNull() {
    TestEncoderSwitches s;
    s.createReturnsNull = 1;
    return s;
}

TEST(EncoderBinding, LoadResultFollowsTheLibrary) {
    TestEncoder encoder;
    ASSERT_TRUE(encoder.Loaded());
    const LoadCase cases[] = {
        {"no library",
         testsupport::bin_dir() + "/no-such-dir/Framecast.so",
         {},
         plat::E_FAIL,
         "HLXPlugin::Initialize failed to get CreateFramecast/GetVEncVersion function pointer"},
        {"no CreateFramecast export",
         TestEncoderNoCreatePath(),
         {},
         plat::E_FAIL,
         "HLXPlugin::Initialize failed to get CreateFramecast/GetVEncVersion function pointer"},
        {"version 1.2", TestEncoderPath(), WithVersion(0x10002), plat::E_NOINTERFACE,
         "Incorrect IFramecast interface version. Expected version is 1.1"},
        {"CreateFramecast gives null", TestEncoderPath(), CreatingNull(), plat::E_OUTOFMEMORY, nullptr},
        {"a good library", TestEncoderPath(), {}, plat::S_OK, "Loaded TestFramecast"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        encoder.Reset();
        encoder.SetSwitches(c.switches);
        plat::LogCapture log;
        PluginFixture f("", c.library);
        EXPECT_EQ(f.LoadDriverHost(), c.expected);
        if (c.line) {
            EXPECT_TRUE(log.contains(c.line));
        }
        const bool loaded = c.expected == plat::S_OK;
        EXPECT_EQ(f.Plugin().HasEncoders(), loaded);
        EXPECT_EQ(f.Plugin().HasPoseReceiver(), loaded);
        // A failed Load leaves no encoder behind, not even the first of the pair.
        EXPECT_EQ(encoder.Counts().alive, loaded ? 2 : 0);
    }
    encoder.Reset();
}

TEST(EncoderBinding, MissingLibraryIsReportedAtConstruction) {
    plat::LogCapture log;
    PluginFixture f("", "/nonexistent-folder/Framecast.so");
    EXPECT_TRUE(log.contains("HLXPlugin::HLXPlugin failed to load /nonexistent-folder/Framecast.so - "));
    EXPECT_EQ(f.LoadDriverHost(), plat::E_FAIL);
    EXPECT_FALSE(f.Frame() == plat::S_OK);
}

TEST(EncoderBinding, LibraryPathIsBesideTheModuleOnly) {
    // This test program holds the plug-in code itself: the library is looked up beside it.
    const std::string path = HLX::EncoderLibraryPathBeside(reinterpret_cast<const void*>(&ThreadCount));
    EXPECT_EQ(path, testsupport::bin_dir() + "/Framecast.so");
    // An address in no module gives no path at all, never the current folder.
    int onStack = 0;
    EXPECT_EQ(HLX::EncoderLibraryPathBeside(&onStack), "");
}

// The record each encoder receives, byte for byte, from the settings file.
EncoderInitParams ExpectedParams(uint32_t eye, ID3D11Device* device, HLX::IEncOutputSink* sink, uint32_t gop) {
    EncoderInitParams p;
    std::memset(&p, 0, sizeof p);
    p.eyeIndex = eye;
    p.device = device;
    p.outputSink = sink;
    p.level = 60;  // raised from 51: 4000 x 2000 at 72 fps fits level 60 first
    p.profile = 2;
    p.entropyCodingMode = 1;
    p.width = 96;
    p.height = 64;
    p.fps = 72;
    p.format = 3;
    p.gop = gop;
    p.enableForceIntraRefresh = 1;
    p.intraRefreshLength = 5;
    p.intraRefreshPeriod = 30;
    p.idrPeriod = gop;
    p.bitrate = 20000000;
    p.maxBitrate = 40000000;
    p.bufferSizeVBV = 123456;
    p.rcMode = 1;
    p.codec = 0;
    p.minIQP = 10;
    p.minPQP = 11;
    p.maxIQP = 40;
    p.maxPQP = 41;
    p.sliceMode = 3;
    p.sliceSize = 4;
    p.independentSliceEncode = 1;
    p.enableHWAccel = 0;
    p.encoderOutputMode = 2;
    p.lowLatencyMode = 0;
    return p;
}

const char* kCodecIni =
    "[session]\nsink=file\neyeWidth=4000\neyeHeight=2000\nfps=72\n"
    "[codec]\ngop=8\nrcMode=1\nbitrate=20000000\nlevel=51\nprofile=2\nentropyCodingMode=1\nmaxBitrate=40000000\n"
    "bufferSizeVBV=123456\ncodec=0\nformat=3\nminIQP=10\nmaxIQP=40\nminPQP=11\nmaxPQP=41\n"
    "enableForceIntraRefresh=7\nintraRefreshLength=5\nintraRefreshPeriod=30\nSliceMode=3\nsliceSize=4\n"
    "independentSliceEncode=1\nencoderOutputMode=2\nlowLatencyMode=false\nenableHWAccel=0\n";

TEST(EncoderBinding, InitRecordsCarryTheSettingsByteForByte) {
    TestEncoder encoder;
    struct Case {
        const char* name;
        uint32_t gop;
        bool mf;
    } const cases[] = {{"TestFramecast", 8, false}, {"MFFramecast", 0x7FFFFFFF, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        encoder.Reset();
        TestEncoderSwitches s;
        std::strncpy(s.name, c.name, sizeof s.name - 1);
        encoder.SetSwitches(s);
        PluginFixture f(kCodecIni);
        ASSERT_EQ(f.LoadDriverHost(), plat::S_OK);
        EXPECT_EQ(f.Plugin().IsMFEncoder(), c.mf);
        EXPECT_EQ(f.Frame(96, 64), plat::S_OK);
        ASSERT_TRUE(f.Plugin().IsStreamingSetUp());

        EncoderInitParams left{}, right{};
        ASSERT_TRUE(encoder.InitParams(0, &left));
        ASSERT_TRUE(encoder.InitParams(1, &right));
        ASSERT_NE(left.outputSink, nullptr);
        ASSERT_NE(right.outputSink, nullptr);
        EXPECT_NE(left.outputSink, right.outputSink);
        auto* device = reinterpret_cast<ID3D11Device*>(f.Device());
        const EncoderInitParams wantLeft = ExpectedParams(0, device, left.outputSink, c.gop);
        const EncoderInitParams wantRight = ExpectedParams(1, device, right.outputSink, c.gop);
        EXPECT_EQ(std::memcmp(&left, &wantLeft, sizeof left), 0);
        EXPECT_EQ(std::memcmp(&right, &wantRight, sizeof right), 0);
        EXPECT_EQ(left.gop, c.gop);
        EXPECT_EQ(left.level, 60u);
    }
    encoder.Reset();
}

// Keeps the real encoder library mapped until the program ends: its platform layer keeps a few
// objects for the whole process on purpose, which the leak checker would report once the
// library is unmapped by the plug-in's unload.
// The holder is a global the optimiser must keep, so the leak checker sees the library from it.
plat::DynamicLibrary* gHeldRealEncoderLibrary = nullptr;

void HoldRealEncoderLibrary() {
    if (gHeldRealEncoderLibrary) return;
    gHeldRealEncoderLibrary = new plat::DynamicLibrary;
    gHeldRealEncoderLibrary->open(RealEncoderPath());
}

TEST(EncoderBinding, FailingEncoderInitialiseIsRetriedAtEveryFrameAndLeavesNothing) {
    HoldRealEncoderLibrary();
    TestEncoder encoder;
    struct Case {
        const char* what;
        std::string library;
        const char* firstLine;
    } const cases[] = {
        {"test encoder failing with E_NOTIMPL", TestEncoderPath(), "mVEncoderLeft->Initialize failed -2147467263"},
        {"the real encoder plug-in's placeholder", RealEncoderPath(), "mVEncoderLeft->Initialize failed -2147467263"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        encoder.Reset();
        TestEncoderSwitches s;
        s.initializeResult = plat::E_NOTIMPL;
        encoder.SetSwitches(s);
        plat::LogCapture log;
        PluginFixture f("[session]\nsink=file\n", c.library);
        ASSERT_EQ(f.LoadDriverHost(), plat::S_OK);
        for (int frame = 0; frame < 3; ++frame) {
            // The frame is taken (the host sees success) but nothing is set up or queued.
            EXPECT_EQ(f.Frame(), plat::S_OK);
            EXPECT_FALSE(f.Plugin().IsStreamingSetUp());
            EXPECT_EQ(f.Factory().alive.load(), 0) << "objects of a failed set-up stay behind";
        }
        // Each eye's SetTexture tries the set-up again.
        EXPECT_EQ(log.count("InitEncoder failed - -2147467263"), 6u);
        EXPECT_EQ(log.count(c.firstLine), 6u);
        EXPECT_EQ(f.Plugin().ProcessTexture(true), plat::E_POINTER);
        EXPECT_EQ(f.Factory().framesDelivered.load(), 0);
    }
    encoder.Reset();
}

TEST(EncoderBinding, RealEncoderPluginStaysFlatOverManyFrames) {
    HoldRealEncoderLibrary();
    PluginFixture f("[session]\nsink=file\n", RealEncoderPath());
    ASSERT_EQ(f.LoadDriverHost(), plat::S_OK);
    // Every frame retries and fails; what a failed attempt makes must be gone again (the
    // sanitizer build checks the heap as a whole at exit).
    for (int frame = 0; frame < 1000; ++frame) {
        f.Frame(32, 32);
        ASSERT_EQ(f.Factory().alive.load(), 0);
    }
    EXPECT_FALSE(f.Plugin().IsStreamingSetUp());
}

TEST(EncoderBinding, RateControlThatDoesNotStartUndoesTheSetUp) {
    TestEncoder encoder;
    encoder.Reset();
    PluginFixture f("[session]\nsink=file\nbitRateControl=1\n");
    ASSERT_EQ(f.LoadDriverHost(), plat::S_OK);
    f.Factory().failRateControlStart = true;
    plat::LogCapture log;
    f.Frame();
    EXPECT_FALSE(f.Plugin().IsStreamingSetUp());
    EXPECT_EQ(f.Factory().alive.load(), 0);
    // A rate control that does not start takes both encoders down again.
    EXPECT_GE(encoder.Counts().uninitializeCalls, 2);
    f.Factory().failRateControlStart = false;
    f.Frame();
    EXPECT_TRUE(f.Plugin().IsStreamingSetUp());
    EXPECT_TRUE(f.Factory().Has("RateControl(0,50000000,100000000,60)"));
    encoder.Reset();
}

}  // namespace
}  // namespace plugintest
