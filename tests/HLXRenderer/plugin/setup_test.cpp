// What the first frame sets up, by settings, and the adapter rule for parameter sets.
#include <gtest/gtest.h>

#include "plat/gpu/adapter.h"
#include "plat/hresult.h"
#include "plat/log_capture.h"
#include "plugin/DefaultStreamObjectFactory.h"
#include "plugin/ForcedParameterSets.h"
#include "plugin_test_support.h"

namespace plugintest {
namespace {

class StreamSetup : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(encoder_.Loaded()); }
    void TearDown() override { encoder_.Reset(); }
    TestEncoder encoder_;
};

TEST_F(StreamSetup, FileSinkObjectsFollowTheCodec) {
    struct Case {
        const char* ini;
        std::vector<std::string> calls;
    } const cases[] = {
        {"[session]\nsink=file\n",
         {"FileSink(0,.\\OutputLeft.h264,1)", "FileSink(1,.\\OutputRight.h264,1)", "DepthAnalyzer(1,1,1)",
          "ColorConvert(0)", "ColorConvert(0)"}},
        // HEVC: no SEI units. YCoCg is off for file output whatever the setting says.
        {"[session]\nsink=file\nenableYCoCg=true\n[codec]\ncodec=1\n[file]\nfileL=l.265\nfileR=r.265\n",
         {"FileSink(0,l.265,0)", "FileSink(1,r.265,0)", "DepthAnalyzer(1,1,1)", "ColorConvert(0)", "ColorConvert(0)"}},
        {"[session]\nsink=file\nstreamingWidth=48\nstreamingHeight=32\ndebugOverlay=1\n"
         "[file]\naddSEINAL=false\n",
         {"DebugText()", "FileSink(0,.\\OutputLeft.h264,0)", "FileSink(1,.\\OutputRight.h264,0)",
          "DepthAnalyzer(1,1,1)", "FoveatedScaling(48,32)", "FoveatedScaling(48,32)", "ColorConvert(0)",
          "ColorConvert(0)", "DebugText.CreateResources(64,64)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        PluginFixture f(c.ini);
        ASSERT_EQ(f.LoadDriverHost(), plat::S_OK);
        f.Frame();
        ASSERT_TRUE(f.Plugin().IsStreamingSetUp());
        EXPECT_EQ(f.Factory().Calls(), c.calls);
    }
}

TEST_F(StreamSetup, RtpSinksWaitForTheHeadsetAndGoToItsAddress) {
    PluginFixture f(
        "[session]\nsink=rtp\nenableAlpha=true\nalphaPortL=7100\nalphaPortR=7102\neyeWidth=640\neyeHeight=480\n"
        "[rtp]\nportL=5100\nportR=5102\nportEvent=5104\nmtu=1400\nstreamingMode=0\n[codec]\ncodec=1\ngop=6\n");
    ASSERT_EQ(f.LoadDriverHost(), plat::S_OK);
    // No headset address yet: the frame is refused and nothing is built.
    EXPECT_EQ(f.Frame(), plat::E_FAIL);
    EXPECT_TRUE(f.Factory().Calls().empty());

    ASSERT_TRUE(f.MakeHeadsetKnown());
    EXPECT_EQ(f.Frame(), plat::S_OK);
    ASSERT_TRUE(f.Plugin().IsStreamingSetUp());
    const std::vector<std::string> want = {
        "DepthAnalyzer(1,1,1)",
        "ColorConvert(1)",
        "ColorConvert(1)",
        "VideoRTPSink(0,5100,1400,0,0,1)",
        "VideoRTPSink.Connect(127.0.0.1,5100)",
        "VideoRTPSink(1,5102,1400,0,0,1)",
        "VideoRTPSink.Connect(127.0.0.1,5102)",
        "EventHandler()",
        "EventHandler.Connect(127.0.0.1,5104)",
        "AlphaEncoder(2,127.0.0.1,7100,640,480,1,0,0,6)",
        "AlphaEncoder(3,127.0.0.1,7102,640,480,1,0,0,6)",
        // Both eyes' alpha records went to their coders beside the video.
        "AlphaEncoder.Enqueue",
        "AlphaEncoder.Enqueue",
    };
    EXPECT_EQ(f.Factory().Calls(), want);

    f.Plugin().SendEvent("\x01\x02\x03", 3);
    EXPECT_TRUE(f.Factory().Has("EventHandler.SendEvent(3)"));
}

TEST_F(StreamSetup, OtherSinkNamesBuildNothingAndRefuseFrames) {
    for (const char* ini : {"[session]\nsink=none\n", "[session]\nsink=FILE\n", "[session]\nsink=RTP\n"}) {
        SCOPED_TRACE(ini);
        PluginFixture f(ini);
        ASSERT_EQ(f.LoadDriverHost(), plat::S_OK);
        EXPECT_EQ(f.Frame(), plat::E_FAIL);
        EXPECT_FALSE(f.Plugin().IsStreamingSetUp());
        EXPECT_TRUE(f.Factory().Calls().empty());
    }
}

// With sink "rtp" frames wait for the headset's first pose; the host hears why, once.
TEST_F(StreamSetup, FramesRefusedBeforeTheFirstPoseSayWhyOnce) {
    PluginFixture f("[session]\nsink=rtp\n");
    ASSERT_EQ(f.LoadDriverHost(), plat::S_OK);
    plat::LogCapture log;
    for (int n = 0; n < 5; ++n) EXPECT_EQ(f.Frame(), plat::E_FAIL);
    EXPECT_EQ(log.count("no headset yet (no pose datagram on port"), 1u);
    ASSERT_TRUE(f.MakeHeadsetKnown());
    EXPECT_EQ(f.Frame(), plat::S_OK);
}

TEST_F(StreamSetup, AlphaWithoutAlphaEncodersStillStreams) {
    // File output, or no headset yet: no alpha coders exist, and frames must not reach for them.
    PluginFixture f("[session]\nsink=file\nenableAlpha=true\n");
    ASSERT_EQ(f.LoadDriverHost(), plat::S_OK);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f.Frame(), plat::S_OK);
    EXPECT_EQ(f.Factory().CountPrefix("AlphaEncoder"), 0u);
    EXPECT_TRUE(WaitFor([&] { return encoder_.Counts().delivered == 6; }));
}

TEST_F(StreamSetup, DriverHostUsesTheDepthEstimatorWhenEnabled) {
    struct Case {
        uint32_t host;
        const char* ini;
        const char* depth;
        const char* line;
    } const cases[] = {
        {HLX::kHostSteam, "[session]\nsink=file\n", "DepthEstimator(1,1,1)", "DFS enabled for steam!"},
        {HLX::kHostSteam, "[session]\nsink=file\nDFSEnable=false\n", "DepthAnalyzer(1,1,1)", "DFS disabled for steam!"},
        {HLX::kHostUnreal, "[session]\nsink=file\n", "DepthAnalyzer(1,1,1)", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        plat::LogCapture log;
        PluginFixture f(c.ini);
        ASSERT_EQ(f.LoadDriverHost(c.host), plat::S_OK);
        f.Frame();
        EXPECT_TRUE(f.Factory().Has(c.depth));
        if (c.line) {
            EXPECT_TRUE(log.contains(c.line));
        }
        if (!c.line) {
            EXPECT_FALSE(log.contains("for steam!"));
        }
    }
}

TEST_F(StreamSetup, FailedSetUpReleasesItsObjectsAndTheNextFrameStartsClean) {
    PluginFixture f("[session]\nsink=file\nstreamingWidth=32\nstreamingHeight=32\ndebugOverlay=1\nbitRateControl=1\n");
    ASSERT_EQ(f.LoadDriverHost(), plat::S_OK);
    f.Factory().failConverterInit = true;
    f.Frame();
    EXPECT_FALSE(f.Plugin().IsStreamingSetUp());
    EXPECT_EQ(f.Factory().alive.load(), 0);
    EXPECT_EQ(encoder_.Counts().initializeCalls, 0) << "encoders initialised although the passes failed";

    f.Factory().failConverterInit = false;
    f.Frame();
    EXPECT_TRUE(f.Plugin().IsStreamingSetUp());
    EXPECT_GT(f.Factory().alive.load(), 0);
}

TEST(ForcedParameterSets, CardNamesMatchTheAdapterWithoutCase) {
    struct Case {
        const char* list;
        const char* adapter;
        bool forced;
        size_t found;  // "Found ... GPU" lines
    } const cases[] = {
        {"radeon, Vega", "AMD Radeon RX Vega 56", true, 2},
        {"radeon, Vega", "NVIDIA GeForce GTX 1060 6GB", false, 0},
        {"Radeon", "AMD RADEON PRO W6800", true, 1},
        {"Geforce,,Quadro", "Intel UHD Graphics 630", true, 1},  // the empty piece matches any card
        {"Geforce,   ,Quadro", "Intel UHD Graphics 630", true, 1},
        {"", "Anything", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " / " + c.adapter);
        const plat::gpu::AdapterDesc adapter = plat::gpu::make_adapter(c.adapter, plat::gpu::kVendorAmd);
        auto device = MakeDevice(&adapter);
        ASSERT_TRUE(device);
        plat::LogCapture log;
        bool forced = false;
        HLX::DetectForcedParameterSets(reinterpret_cast<ID3D11Device*>(device.get()), c.list, forced);
        EXPECT_EQ(forced, c.forced);
        EXPECT_EQ(log.count("GPU"), c.found);
    }
}

TEST(ForcedParameterSets, FlagReachesTheVideoSinksAndNeverClears) {
    TestEncoder encoder;
    const plat::gpu::AdapterDesc adapter = plat::gpu::make_adapter("AMD Radeon RX 580", plat::gpu::kVendorAmd);
    plat::gpu::ScopedAdapterList list({adapter});
    PluginFixture f("[session]\nsink=rtp\n[rtp]\nportL=5200\nportR=5202\n");
    auto device = MakeDevice(&adapter);
    ASSERT_EQ(f.Plugin().Initialize(HLX::kHostUnreal, device.get()), plat::S_OK);
    ASSERT_TRUE(f.MakeHeadsetKnown());
    auto texture = MakeTexture(device.get(), 64, 64);
    PoseRecord pose{};
    pose.timestamp = 5;
    EXPECT_EQ(f.Plugin().SetTexture(1, reinterpret_cast<ID3D11Texture2D*>(texture.get()), 64, 64, &pose), plat::S_OK);
    EXPECT_TRUE(f.Plugin().ForcedParameterSetsOn());
    EXPECT_TRUE(f.Factory().Has("VideoRTPSink(0,5200,16000,1,1,0)"));
    encoder.Reset();
}

TEST(ForcedParameterSets, DeviceWithoutAdapterKeepsTheFlag) {
    plat::LogCapture log;
    bool forced = true;
    HLX::DetectForcedParameterSets(nullptr, "Radeon", forced);
    EXPECT_TRUE(forced);
    EXPECT_TRUE(log.contains("Failed to get IDXGIDevice query interface"));
}

// The eye size and ports come from the settings file: a size no texture can have would size the
// alpha coder's buffers without end, so no alpha stream is made and the eye streams without one.
TEST(DefaultFactory, NoAlphaStreamForAnEyeSizeOrPortNoStreamCanHave) {
    HLX::DefaultStreamObjectFactory factory;
    auto device = MakeDevice();
    auto* host = reinterpret_cast<ID3D11Device*>(device.get());
    struct Case {
        int32_t port, width, height;
    };
    for (const Case& c : {Case{7000, -1440, 1440}, Case{7000, 1440, 0}, Case{7000, 16385, 1440},
                          Case{7000, 1440, 1 << 30}, Case{0, 1440, 1440}, Case{65536, 1440, 1440}}) {
        SCOPED_TRACE(::testing::Message() << c.port << " " << c.width << "x" << c.height);
        plat::LogCapture log;
        EXPECT_EQ(factory.CreateAlphaEncoder(2, "127.0.0.1", c.port, c.width, c.height, host, false, false, 6),
                  nullptr);
        EXPECT_EQ(log.count("alpha stream 2 not created"), 1u);
    }
}

}  // namespace
}  // namespace plugintest
