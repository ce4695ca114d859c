// The frame records the plug-in queues: key frames, bit rates, the right eye's send offset, the
// eyes' transmit pairing, and side-by-side input.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <thread>

#include "plat/hresult.h"
#include "plat/log_capture.h"
#include "plugin/FrameRecord.h"
#include "plugin_test_support.h"
#include "FakeUnity.h"
#include "HLXUtils/ByteArray.h"
#include "PluginHost.h"

namespace plugintest {
namespace {

class FramePath : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(encoder_.Loaded()); }
    void TearDown() override { encoder_.Reset(); }

    void UseName(const char* name) {
        TestEncoderSwitches s;
        std::strncpy(s.name, name, sizeof s.name - 1);
        encoder_.SetSwitches(s);
    }
    // The queued frames of one eye, in order.
    std::vector<TestEncoderFrame> Frames(uint32_t eye) {
        std::vector<TestEncoderFrame> out;
        TestEncoderFrame f{};
        for (uint32_t i = 0; encoder_.Frame(i, &f); ++i)
            if (f.eye == eye) out.push_back(f);
        return out;
    }
    std::set<uint32_t> KeyFrames(uint32_t eye) {
        std::set<uint32_t> keys;
        for (const auto& f : Frames(eye))
            if (f.flags & FrameFlags::kKeyFrame) keys.insert(f.frameNumber);
        return keys;
    }
    TestEncoder encoder_;
};

TEST_F(FramePath, KeyFramesFollowTheGopAndTheEncoderKind) {
    struct Case {
        const char* name;
        int forceBeforeFrame;  // -1: no ForceIFrame
        std::set<uint32_t> left;
        std::set<uint32_t> right;
    } const cases[] = {
        {"MFFramecast", -1, {0, 4, 8, 12}, {2, 6, 10}},
        // The encoder makes its own GOP; only the right eye is offset once by half a GOP.
        {"TestFramecast", -1, {}, {2}},
        // ForceIFrame before frame 7: both eyes' frame 7 are key frames and counting restarts there.
        {"MFFramecast", 7, {0, 4, 7, 11}, {2, 6, 7, 9, 13}},
        {"TestFramecast", 7, {7}, {2, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " force " + std::to_string(c.forceBeforeFrame));
        encoder_.Reset();
        UseName(c.name);
        PluginFixture f("[session]\nsink=file\n[codec]\ngop=4\n");
        ASSERT_EQ(f.LoadDriverHost(), plat::S_OK);
        for (int n = 0; n < 14; ++n) {
            if (n == c.forceBeforeFrame) {
                const EncoderUpdate force{EncoderUpdate::ForceIFrame, 0, 0};
                ASSERT_TRUE(f.Plugin().UpdateConfig(&force));
            }
            f.Frame();
        }
        EXPECT_EQ(KeyFrames(0), c.left);
        EXPECT_EQ(KeyFrames(1), c.right);
    }
}

TEST_F(FramePath, RateControlRatesReplaceHostUpdatesOnEveryFrame) {
    PluginFixture f("[session]\nsink=file\nbitRateControl=1\n[codec]\nbitrate=30000000\nmaxBitrate=60000000\n");
    ASSERT_EQ(f.LoadDriverHost(), plat::S_OK);
    f.Frame();
    const EncoderUpdate update{EncoderUpdate::UpdateBitrate, 1000, 2000};
    ASSERT_TRUE(f.Plugin().UpdateConfig(&update));
    for (int n = 0; n < 3; ++n) f.Frame();
    for (uint32_t eye = 0; eye < 2; ++eye) {
        const auto frames = Frames(eye);
        ASSERT_EQ(frames.size(), 4u);
        for (const auto& frame : frames) {
            EXPECT_TRUE(frame.flags & FrameFlags::kReconfigure);
            EXPECT_EQ(frame.bitrate, 30000000u);
            EXPECT_EQ(frame.maxBitrate, 60000000u);
        }
    }
}

TEST_F(FramePath, FrameRecordsCarryThePoseAndFrameNumber) {
    PluginFixture f("[session]\nsink=file\n");
    ASSERT_EQ(f.LoadDriverHost(), plat::S_OK);
    f.Frame();
    f.Frame();
    const auto left = Frames(0);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[1].frameNumber, 1u);
    EXPECT_EQ(left[1].timestamp, 2u);
    EXPECT_EQ(left[1].seiSize, 40);
    // Orientation w (1.0) sits at bytes 12..15, the frame number at 32..35.
    uint8_t w[4], n[4];
    HLX::FloatToByteArray(w, 1.0f);
    HLX::UInt32ToByteArray(n, 1);
    EXPECT_EQ(std::memcmp(left[1].sei + 12, w, 4), 0);
    EXPECT_EQ(std::memcmp(left[1].sei + 32, n, 4), 0);
}

TEST_F(FramePath, RightEyeSendOffsetAt72Fps) {
    struct Case {
        uint32_t host;
        std::vector<int64_t> txDelay;  // right frames 0..8
    } const cases[] = {
        {HLX::kHostUnreal, {944444, 6944444, 944444, 6944444, 12944444, 6944444, 944444, 6944444, 12944444}},
        {HLX::kHostUnity, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        encoder_.Reset();
        PluginFixture f("[session]\nsink=file\nfps=72\n[codec]\ngop=4\n[rtp]\nframeAdvanceInNs=6000000\n");
        if (c.host == HLX::kHostUnity) {
            // An engine host over the fake engine, with this fixture's device.
            testhost::FakeUnity::Instance().SetDevice(f.Device());
            ASSERT_EQ(f.Plugin().Initialize(HLX::kHostUnity, testhost::FakeUnity::Instance().Interfaces()), plat::S_OK);
        } else {
            ASSERT_EQ(f.LoadDriverHost(c.host), plat::S_OK);
        }
        for (size_t n = 0; n < c.txDelay.size(); ++n) f.Frame();
        const auto right = Frames(1);
        ASSERT_EQ(right.size(), c.txDelay.size());
        for (size_t n = 0; n < right.size(); ++n) EXPECT_EQ(right[n].txDelay, c.txDelay[n]) << "right frame " << n;
        for (const auto& left : Frames(0)) EXPECT_EQ(left.txDelay, 0);
        testhost::FakeUnity::Instance().Reset();
    }
}

TEST_F(FramePath, RightEyeWithoutItsLeftPartnerGoesOutAnyway) {
    PluginFixture f("[session]\nsink=file\n");
    ASSERT_EQ(f.LoadDriverHost(), plat::S_OK);
    FrameConfig right{};
    right.frameNumber = 0;
    right.txDelay = 0;
    right.SEIData = HLX::AllocateSEIData();
    right.SEISize = HLX::kSEISize;
    plat::LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    f.Plugin().OnTxBegin(1, &right);
    // Bounded: a right eye must never hang waiting for a left eye that will not come.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(log.contains("[1] left not done"));
    // The depth value is written as the frame goes out (1.5 without a depth source).
    uint8_t want[4];
    HLX::FloatToByteArray(want, 1.5f);
    EXPECT_EQ(std::memcmp(right.SEIData + 36, want, 4), 0);
    HLX::FreeSEIData(right.SEIData);

    // With its partner done first there is no complaint.
    FrameConfig left{};
    log.clear();
    f.Plugin().OnTxDone(0, &left);
    FrameConfig second{};
    second.frameNumber = 1;
    f.Plugin().OnTxBegin(1, &second);
    EXPECT_FALSE(log.contains("left not done"));
    // The alpha streams' eyes (2, 3) take no part in the pairing.
    log.clear();
    f.Plugin().OnTxBegin(2, &second);
    f.Plugin().OnTxBegin(3, &second);
    EXPECT_FALSE(log.contains("not done"));
}

TEST_F(FramePath, SideBySideEyesCarryExactlyTheirHalf) {
    PluginFixture f("[session]\nsink=file\n");
    ASSERT_EQ(f.LoadDriverHost(), plat::S_OK);
    const uint32_t width = 40, height = 24;
    auto both = MakeTexture(f.Device(), width * 2, height);
    testhost::FillTestPattern(both.get(), 3, width);
    const PoseRecord pose = f.Pose();
    EXPECT_EQ(f.Plugin().SetTexture(0, reinterpret_cast<ID3D11Texture2D*>(both.get()), width, height, &pose),
              plat::S_OK);
    for (int eye = 0; eye < 2; ++eye) {
        SCOPED_TRACE(eye);
        const auto& picture = f.Factory().lastPicture[eye];
        ASSERT_EQ(picture.size(), static_cast<size_t>(width) * height * 4);
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* source = both->plane_data(0) + static_cast<size_t>(y) * both->row_pitch() + eye * width * 4;
            ASSERT_EQ(std::memcmp(picture.data() + static_cast<size_t>(y) * width * 4, source, width * 4), 0)
                << "row " << y;
        }
    }
    // The two halves differ (the pattern marks the eyes), so a swapped copy would show.
    EXPECT_NE(f.Factory().lastPicture[0], f.Factory().lastPicture[1]);
}

// An eye with no new frame since its last queue has nothing to queue: the encoder would send the
// last picture again without its metadata (a header extension of 4 words the headset misreads).
TEST_F(FramePath, ProcessTextureWithoutANewFrameIsRefusedAndQueuesNothing) {
    struct Case {
        const char* name;
        // What the host does after one whole frame, before queueing the left eye again.
        std::function<void(PluginFixture&, plat::gpu::Texture2D*)> between;
    };
    const Case cases[] = {
        {"the same eye queued again", [](PluginFixture&, plat::gpu::Texture2D*) {}},
        {"a SetTexture refused for its pose time 0",
         [](PluginFixture& f, plat::gpu::Texture2D* texture) {
             PoseRecord pose = f.Pose();
             pose.timestamp = 0;
             EXPECT_EQ(f.Plugin().SetTexture(1, reinterpret_cast<ID3D11Texture2D*>(texture), 64, 64, &pose),
                       plat::E_FAIL);
         }},
        {"a SetTexture of a picture the encoder cannot take",
         [](PluginFixture& f, plat::gpu::Texture2D*) {
             // The encoder was set up at 64 x 64; a pass-through converter hands 32 x 32 on.
             auto small = MakeTexture(f.Device(), 32, 32);
             const PoseRecord pose = f.Pose();
             plat::LogCapture log;
             f.Plugin().SetTexture(1, reinterpret_cast<ID3D11Texture2D*>(small.get()), 32, 32, &pose);
             EXPECT_TRUE(log.contains("cannot be converted to the stream's 64x64"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        encoder_.Reset();
        PluginFixture f("[session]\nsink=file\n");
        ASSERT_EQ(f.LoadDriverHost(), plat::S_OK);
        f.Frame();
        auto texture = MakeTexture(f.Device(), 64, 64);
        c.between(f, texture.get());
        plat::LogCapture log;
        EXPECT_EQ(f.Plugin().ProcessTexture(true), plat::E_FAIL);
        EXPECT_EQ(f.Plugin().ProcessTexture(true), plat::E_FAIL);
        EXPECT_EQ(log.count("ProcessTexture(L): no new frame since the last one queued"), 1u);
        // The next whole frame goes as usual.
        f.Frame();
        ASSERT_TRUE(WaitFor([&] { return encoder_.Counts().delivered == 4; }));
        const auto left = Frames(0);
        ASSERT_EQ(left.size(), 2u);
        for (const auto& frame : left) EXPECT_EQ(frame.seiSize, 40);
        f.Plugin().Uninitialize();
    }
}

TEST_F(FramePath, AFrameReplacedBeforeItWasQueuedFreesItsData) {
    PluginFixture f("[session]\nsink=file\n");
    ASSERT_EQ(f.LoadDriverHost(), plat::S_OK);
    f.Frame();
    // A SetTexture that replaces an unqueued frame frees its data (checked by the leak checker).
    const PoseRecord pose = f.Pose();
    auto texture = MakeTexture(f.Device(), 64, 64);
    f.Plugin().SetTexture(1, reinterpret_cast<ID3D11Texture2D*>(texture.get()), 64, 64, &pose);
    f.Plugin().SetTexture(1, reinterpret_cast<ID3D11Texture2D*>(texture.get()), 64, 64, &pose);
    EXPECT_EQ(f.Plugin().ProcessTexture(true), plat::S_OK);
    ASSERT_TRUE(WaitFor([&] { return encoder_.Counts().delivered == 3; }));
}

}  // namespace
}  // namespace plugintest
