// Load, Unload and the host kinds; bad host input.
#include <gtest/gtest.h>

#include <cstring>

#include "FakeUnity.h"
#include "plat/hresult.h"
#include "plat/log_capture.h"
#include "plugin_test_support.h"

namespace plugintest {
namespace {

// Runs each case against a freshly reset test encoder. The tests make their PluginFixture as a
// local, so the plug-in is destroyed before TearDown clears the encoder counters and the fake
// engine.
class PluginLifecycle : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(encoder_.Loaded()); }
    void TearDown() override {
        encoder_.Reset();
        testhost::FakeUnity::Instance().Reset();
    }
    // Keeps the encoder library mapped for the whole test, so its counters can still be read after
    // the plug-in has let go of its own handle in Uninitialize.
    TestEncoder encoder_;
};

TEST_F(PluginLifecycle, UnloadFreesThePosePortAndLoadSetsStreamingUpAgain) {
    PluginFixture f("[session]\nsink=file\n");
    // Taken before the first load, so a thread left behind by one of the three rounds shows up in
    // the count at the end.
    const int threadsBefore = ThreadBaseline();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(f.LoadDriverHost(), plat::S_OK);
        EXPECT_FALSE(UdpPortFree(f.PosePort())) << "the pose receiver does not listen";
        EXPECT_EQ(f.Frame(), plat::S_OK);
        EXPECT_TRUE(f.Plugin().IsStreamingSetUp());
        // The counters are not reset between rounds and each set-up initializes one encoder per
        // eye, so the expected totals are 2, 4 and 6.
        EXPECT_EQ(encoder_.Counts().initializeCalls, 2 * (round + 1));
        f.Plugin().Uninitialize();
        EXPECT_FALSE(f.Plugin().IsStreamingSetUp());
        EXPECT_TRUE(UdpPortFree(f.PosePort())) << "the pose port stays bound after Unload";
        EXPECT_EQ(encoder_.Counts().alive, 0);
        EXPECT_EQ(f.Factory().alive.load(), 0);
    }
    // Every thread is joined inside Unload: none may be left once it returned.
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() == threadsBefore; }))
        << ThreadCount() << " threads, " << threadsBefore << " before";
    // Frame counters run on across Unload and Load.
    EXPECT_EQ(f.Plugin().FrameCounter(true), 3u);
}

// Initialize must cope with a plug-in that is already loaded and streaming: it tears the first
// set-up down itself and leaves the same state as a first load.
TEST_F(PluginLifecycle, SecondLoadWithoutUnloadReplacesTheFirst) {
    PluginFixture f("[session]\nsink=file\n");
    ASSERT_EQ(f.LoadDriverHost(), plat::S_OK);
    f.Frame();
    ASSERT_TRUE(f.Plugin().IsStreamingSetUp());
    ASSERT_EQ(f.LoadDriverHost(), plat::S_OK);
    // Encoders are created by the load but initialized only by the first frame. So right after the
    // second load two are alive, where four would mean a leaked pair, and no encoder thread runs
    // yet.
    EXPECT_EQ(encoder_.Counts().alive, 2) << "the first pair of encoders was lost";
    EXPECT_EQ(encoder_.Counts().threads, 0);
    EXPECT_EQ(f.Factory().alive.load(), 0);
    EXPECT_FALSE(f.Plugin().IsStreamingSetUp());
    // Both loads use the same pose port, so the old receiver must have closed its socket before
    // the new one binds.
    EXPECT_TRUE(f.Plugin().PoseReceiver()->IsReceiving()) << "the new receiver could not bind the pose port";
    EXPECT_EQ(f.Frame(), plat::S_OK);
    EXPECT_TRUE(f.Plugin().IsStreamingSetUp());
}

TEST_F(PluginLifecycle, SettingsCanBeReplacedOnlyBeforeTheFirstFrame) {
    PluginFixture f("[session]\nsink=file\n");
    ASSERT_EQ(f.LoadDriverHost(), plat::S_OK);
    // Kept only to compare addresses. A different pointer later means that the receiver was
    // rebuilt.
    const HLX::HLXPoseReceiver* first = f.Plugin().PoseReceiver();
    PluginSettings block{};
    // Starting from the current settings means that each call below differs from them only in the
    // field the test changes.
    f.Plugin().GetPluginSettings(&block);

    block.logLevel = 2;
    EXPECT_EQ(f.Plugin().SetPluginSettings(&block), 0);
    EXPECT_EQ(f.Plugin().PoseReceiver(), first) << "a log level change rebuilt the pose receiver";

    const uint16_t newPort = testsupport::free_udp_port();
    block.posePort = newPort;
    EXPECT_EQ(f.Plugin().SetPluginSettings(&block), 0);
    ASSERT_TRUE(f.Plugin().HasPoseReceiver());
    EXPECT_EQ(f.Plugin().PoseReceiver()->Port(), newPort);
    // Moving to another port must also release the old one, not just open a second socket.
    EXPECT_TRUE(UdpPortFree(f.PosePort()));
    EXPECT_FALSE(UdpPortFree(newPort));

    // The first frame sets streaming up, and from here on a settings block is refused with -1
    // until Uninitialize takes the set-up down. The same block is accepted again afterwards.
    f.Frame();
    plat::LogCapture log;
    EXPECT_EQ(f.Plugin().SetPluginSettings(&block), -1);
    EXPECT_TRUE(log.contains("ReInitialization failed"));
    f.Plugin().Uninitialize();
    EXPECT_EQ(f.Plugin().SetPluginSettings(&block), 0);
}

TEST_F(PluginLifecycle, NullAndBadHostInputIsRefused) {
    PluginFixture f("[session]\nsink=file\n");
    // Before Load: nothing exists; every export must still be safe.
    PoseRecord untouched{};
    // A marker value: with no receiver yet, GetHMDPose must leave the caller's record as it was.
    // The latency of 5.0 below does the same job for GetStats.
    untouched.timestamp = 77;
    f.Plugin().GetHMDPose(&untouched);
    EXPECT_EQ(untouched.timestamp, 77u);
    PluginStats stats{};
    stats.latencyMs = 5.0f;
    f.Plugin().GetStats(&stats);
    EXPECT_EQ(stats.latencyMs, 5.0f);

    ASSERT_EQ(f.LoadDriverHost(), plat::S_OK);
    auto texture = MakeTexture(f.Device(), 64, 64);
    auto* t = reinterpret_cast<ID3D11Texture2D*>(texture.get());
    PoseRecord pose = f.Pose();
    PoseRecord unstamped = pose;
    // The pose differs from the good one in its stamp alone, so the refusal can only come from the
    // zero timestamp.
    unstamped.timestamp = 0;
    // Each row breaks one argument of an otherwise good call. In the side by side row, eye 0 means
    // both eyes in one texture, so a width of 64 per eye needs 128 pixels and the texture has 64.
    struct TextureCase {
        const char* what;
        uint32_t which;
        ID3D11Texture2D* texture;
        const PoseRecord* pose;
        uint32_t width;
    } const textureCases[] = {
        {"null texture", 1, nullptr, &pose, 64},  {"null pose", 2, t, nullptr, 64},
        {"pose stamped 0", 1, t, &unstamped, 64}, {"side by side wider than the texture", 0, t, &pose, 64},
        {"zero width", 1, t, &pose, 0},
    };
    for (const auto& c : textureCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(f.Plugin().SetTexture(c.which, c.texture, c.width, 64, c.pose), plat::E_FAIL);
    }
    // A refused texture must not have started the set-up on its way to failing.
    EXPECT_FALSE(f.Plugin().IsStreamingSetUp());

    EXPECT_FALSE(f.Plugin().UpdateConfig(nullptr));
    // These calls return nothing to check. The test is that they come back at all when given null.
    f.Plugin().GetStats(nullptr);
    f.Plugin().GetHMDPose(nullptr);
    f.Plugin().GetControllerPose(0, nullptr);
    f.Plugin().GetPluginSettings(nullptr);
    EXPECT_EQ(f.Plugin().SetPluginSettings(nullptr), -1);
    EXPECT_FALSE(f.Plugin().SetDepthTexture(1, nullptr));
    EXPECT_NE(f.Plugin().ProcessAudioFrame(nullptr, 240, 0.0, 2, 48000), 0);
    plat::LogCapture log;
    f.Plugin().SendEvent(nullptr, 4);
    f.Plugin().SendEvent("abc", -1);
    // One line for the null text with a positive length and one for the negative length; each is
    // refused on its own.
    EXPECT_EQ(log.count("HLXEventHandler : Failed to send event"), 2u);
}

TEST_F(PluginLifecycle, UpdatesAreQueuedOnlyOnceStreamingIsSetUp) {
    PluginFixture f("[session]\nsink=file\n");
    ASSERT_EQ(f.LoadDriverHost(), plat::S_OK);
    const EncoderUpdate update{EncoderUpdate::UpdateBitrate | EncoderUpdate::ForceIFrame, 12000000, 24000000};
    // Before the first frame there is no stream to apply an update to, so the call reports false.
    EXPECT_FALSE(f.Plugin().UpdateConfig(&update));
    f.Frame();
    EXPECT_TRUE(f.Plugin().UpdateConfig(&update));
    f.Frame();
    // Frames 0 (left, right) then 1 (left, right): both eyes of frame 1 carry the update.
    TestEncoderFrame left{}, right{};
    // Frames are encoded on other threads, so the test waits for two frames of two eyes each. The
    // records are in queue order, which puts frame 1 at indexes 2 and 3.
    ASSERT_TRUE(WaitFor([&] { return encoder_.Counts().queued == 4; }));
    ASSERT_TRUE(encoder_.Frame(2, &left));
    ASSERT_TRUE(encoder_.Frame(3, &right));
    for (const auto& frame : {left, right}) {
        // Compares only the two bits of the mask, so other flags may be set on the frame as well.
        EXPECT_EQ(frame.flags & 0x42u, 0x42u);
        EXPECT_EQ(frame.bitrate, 12000000u);
        EXPECT_EQ(frame.maxBitrate, 24000000u);
        EXPECT_EQ(frame.frameNumber, 1u);
        EXPECT_EQ(frame.seiSize, 40);
    }
}

TEST_F(PluginLifecycle, StatsShowAHeadsetThatJustSentAPose) {
    PluginFixture f("[session]\nsink=rtp\n");
    ASSERT_EQ(f.LoadDriverHost(), plat::S_OK);
    PluginStats stats{};
    f.Plugin().GetStats(&stats);
    EXPECT_EQ(stats.connected, 0);
    // Returns once the receiver has taken in a datagram, so the loop below depends only on how old
    // the last pose is.
    ASSERT_TRUE(f.MakeHeadsetKnown());
    // Connected means a pose younger than 100 ms; a loaded machine may take longer to get here,
    // so a second datagram is sent until the check sees a fresh one.
    EXPECT_TRUE(WaitFor([&] {
        SendPoseDatagram(f.PosePort());
        f.Plugin().GetStats(&stats);
        return stats.connected == 1;
    }));
}

class UnityHost : public PluginLifecycle {
protected:
    // The fake engine is one object for the whole process. Renderer, device and callback changes
    // would reach the next test if the base TearDown did not reset it.
    testhost::FakeUnity& unity_ = testhost::FakeUnity::Instance();
};

// Loading still succeeds with a renderer the plug-in cannot use. The refusal comes later, from
// each frame, because no device was taken.
TEST_F(UnityHost, UnsupportedRendererRefusesEveryFrame) {
    PluginFixture f("[session]\nsink=file\n");
    unity_.SetRenderer(17);
    unity_.SetDevice(f.Device());
    plat::LogCapture log;
    ASSERT_EQ(f.Plugin().Initialize(HLX::kHostUnity, unity_.Interfaces()), plat::S_OK);
    EXPECT_TRUE(log.contains("Unsupported UnityGfxRenderer 17"));
    EXPECT_EQ(f.Plugin().Device(), nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f.Frame(), plat::E_FAIL);
    EXPECT_EQ(encoder_.Counts().initializeCalls, 0);
}

// Follows the engine through losing its device, getting a new one and losing that too, with the
// encoder objects kept throughout and stopped once per shutdown.
TEST_F(UnityHost, DeviceShutdownStopsEncodersOnceAndANewDeviceStreamsAgain) {
    PluginFixture f("[session]\nsink=file\n");
    unity_.SetDevice(f.Device());
    ASSERT_EQ(f.Plugin().Initialize(HLX::kHostUnity, unity_.Interfaces()), plat::S_OK);
    EXPECT_TRUE(unity_.CallbackRegistered());
    EXPECT_EQ(f.Plugin().Renderer(), unity::kRendererD3D11);
    ASSERT_EQ(f.Plugin().Device(), reinterpret_cast<ID3D11Device*>(f.Device()));
    EXPECT_EQ(f.Frame(), plat::S_OK);
    ASSERT_TRUE(f.Plugin().IsStreamingSetUp());

    ASSERT_TRUE(unity_.FireDeviceEvent(unity::kDeviceEventShutdown));
    EXPECT_FALSE(f.Plugin().IsStreamingSetUp());
    EXPECT_EQ(f.Plugin().Renderer(), unity::kRendererNull);
    // One flush for each eye's encoder.
    EXPECT_EQ(encoder_.Counts().flushCalls, 2);
    EXPECT_EQ(encoder_.Counts().threads, 0);
    EXPECT_TRUE(f.Plugin().HasEncoders()) << "the encoders stay for the next device";
    EXPECT_TRUE(f.Plugin().HasPoseReceiver());

    // A new device: the next frame builds a new set-up on it.
    auto device = MakeDevice();
    // The new device is put in place before the event, so that it is there when the plug-in's
    // callback runs.
    unity_.SetDevice(device.get());
    ASSERT_TRUE(unity_.FireDeviceEvent(unity::kDeviceEventInitialize));
    auto texture = MakeTexture(device.get(), 64, 64);
    const PoseRecord pose = f.Pose();
    // Calls SetTexture directly because f.Frame() would submit textures made on the fixture's own
    // device, which is the old one here. The left eye alone is enough to build the set-up.
    EXPECT_EQ(f.Plugin().SetTexture(1, reinterpret_cast<ID3D11Texture2D*>(texture.get()), 64, 64, &pose), plat::S_OK);
    EXPECT_TRUE(f.Plugin().IsStreamingSetUp());
    EncoderInitParams again{};
    // Initializations are numbered from 0 across both set-ups: 0 and 1 belong to the first device,
    // so 2 is the first one on the new device.
    ASSERT_TRUE(encoder_.InitParams(2, &again));
    EXPECT_EQ(again.device, reinterpret_cast<ID3D11Device*>(device.get()));

    // Shutdown again, then Unload: the encoders are stopped at the shutdown only.
    ASSERT_TRUE(unity_.FireDeviceEvent(unity::kDeviceEventShutdown));
    // Read after the second shutdown, so any flush that Uninitialize added would make the counts
    // differ.
    const int flushes = encoder_.Counts().flushCalls;
    f.Plugin().Uninitialize();
    EXPECT_EQ(encoder_.Counts().flushCalls, flushes);
    EXPECT_FALSE(unity_.CallbackRegistered());
    EXPECT_EQ(unity_.UnregisterCount(), 1);
    EXPECT_EQ(f.Factory().alive.load(), 0);
}

// Covers an engine that offers no graphics interface and then a null interface pointer. Both loads
// return S_OK and leave the frames to fail.
TEST_F(UnityHost, MissingGraphicsInterfaceLeavesNoDevice) {
    PluginFixture f("[session]\nsink=file\n");
    unity_.OfferGraphics(false);
    ASSERT_EQ(f.Plugin().Initialize(HLX::kHostUnity, unity_.Interfaces()), plat::S_OK);
    EXPECT_EQ(f.Plugin().Device(), nullptr);
    EXPECT_EQ(f.Frame(), plat::E_FAIL);
    ASSERT_EQ(f.Plugin().Initialize(HLX::kHostUnity, nullptr), plat::S_OK);
    EXPECT_EQ(f.Frame(), plat::E_FAIL);
}

}  // namespace
}  // namespace plugintest
