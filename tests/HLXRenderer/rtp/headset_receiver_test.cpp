// Both eyes from two video sinks to the headset simulator's receiver, over UDP and over the TCP
// connection the headset opens: every frame arrives whole and decodes, the frame-start flags and
// wrap counts are where the headset expects them, and the keep-alive reaches the first eye.
#include <gtest/gtest.h>

#include "hlx_video_receiver.h"
#include "process.h"
#include "rtp/HLXVideoRTPSink.h"
#include "rtp_test_support.h"

namespace {

using HLX::HLXVideoRTPSink;
using rtptest::Bytes;

constexpr int kFrames = 12;

struct LinkCase {
    const char* name;
    bool tcp;
    bool hevc;
};

class HeadsetReceiver : public ::testing::TestWithParam<LinkCase> {};

FrameConfig* Config(uint32_t n) {
    auto* cfg = new FrameConfig{};
    cfg->SEIData = new uint8_t[40]();
    cfg->SEISize = 40;
    cfg->timestamp = 3000ull * n;
    cfg->frameNumber = n;
    return cfg;
}

TEST_P(HeadsetReceiver, BothEyesArriveWholeAndDecode) {
    if (!testsupport::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    const LinkCase& c = GetParam();
    rtptest::SettingsFolder settings(c.tcp ? 0 : 20);
    std::string error;
    const Bytes stream = rtptest::MakeSlicedStream(settings.dir().file("eye.es"), c.hevc, kFrames, 2, 6, error);
    ASSERT_FALSE(stream.empty()) << error;
    const auto frames = rtptest::AccessUnits(stream, c.hevc);

    headset::HlxReceiverConfig config;
    config.tcp = c.tcp;
    config.hevc = c.hevc;
    config.address = "127.0.0.1";
    config.portLeft = c.tcp ? testsupport::free_tcp_port() : testsupport::free_udp_port();
    config.portRight = c.tcp ? testsupport::free_tcp_port() : testsupport::free_udp_port();
    config.connectTimeoutMs = 30000;
    headset::HlxVideoReceiver receiver;
    ASSERT_TRUE(receiver.Start(config, &error)) << error;

    // In TCP mode each sink's stream listens on its eye's port and returns once the headset is in.
    const uint16_t local[2] = {c.tcp ? config.portLeft : testsupport::free_udp_port(),
                               c.tcp ? config.portRight : testsupport::free_udp_port()};
    std::unique_ptr<HLXVideoRTPSink> sinks[2];
    for (int eye = 0; eye < 2; ++eye) {
        sinks[eye] = std::make_unique<HLXVideoRTPSink>(eye, local[eye], 1450, c.tcp ? 0 : 1, false, c.hevc ? 1 : 0);
        ASSERT_TRUE(sinks[eye]->Stream().IsValid());
        if (!c.tcp) {
            ASSERT_TRUE(sinks[eye]->Stream().Connect("127.0.0.1", eye == 0 ? config.portLeft : config.portRight));
        }
        sinks[eye]->Stream().SetSSRC(1);
    }
    for (uint32_t f = 0; f < frames.size(); ++f)
        for (auto& sink : sinks) sink->ProcessFrame(frames[f].data(), frames[f].size(), Config(f), nullptr, 0);

    // The decoder may hold the last picture back until more data comes; the bounds only guard
    // against frames that never arrive or never decode.
    EXPECT_TRUE(receiver.WaitForUnits(kFrames, 30000));
    EXPECT_TRUE(receiver.WaitForDecoded(kFrames - 1, 30000));
    if (!c.tcp) {
        EXPECT_TRUE(receiver.WaitForKeepAlives(0, 2, 30000)) << "the first stream carries the keep-alive";
    }
    receiver.Stop();
    for (int eye = 0; eye < 2; ++eye) {
        SCOPED_TRACE(eye);
        const auto f = receiver.Snapshot(eye);
        EXPECT_EQ(f.stats.units, static_cast<uint64_t>(kFrames));
        EXPECT_EQ(f.stats.lostPackets, 0u);
        EXPECT_EQ(f.stats.damagedUnits, 0u);
        EXPECT_EQ(f.stats.malformed, 0u);
        EXPECT_EQ(f.stats.decodeErrors, 0u);
        EXPECT_EQ(f.stats.keyFrames, 2u);
        EXPECT_EQ(f.frameStartMismatches, 0u);
        EXPECT_EQ(f.wrapMismatches, 0u);
        EXPECT_NE(headset::FormatHlxEyeReport("eye", f).find(c.hevc ? " HEVC\n" : " H.264\n"), std::string::npos)
            << headset::FormatHlxEyeReport("eye", f);
        if (eye == 1) {
            EXPECT_EQ(f.keepAlives, 0u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Links, HeadsetReceiver,
                         ::testing::Values(LinkCase{"UdpH264", false, false}, LinkCase{"UdpHevc", false, true},
                                           LinkCase{"TcpH264", true, false}, LinkCase{"TcpHevc", true, true}),
                         [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

}  // namespace
