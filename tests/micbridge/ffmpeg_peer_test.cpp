// ffmpeg as the headset: a real RTP sender of 16-bit PCM in 972-byte datagrams.
#include "bridge_fixture.h"

namespace bridgetest {
namespace {

class FfmpegHeadset : public BridgeTest {};

TEST_F(FfmpegHeadset, TwoSecondsArriveAsSentMinusTheGateAndInConsecutiveBlockPairs) {
    if (!testsupport::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    // Two seconds of a stereo tone at 48 kHz: 400 payloads of 960 bytes.
    const auto made = testsupport::run_process({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f",
                                                "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-ac",
                                                "2", "-f", "s16le", "-c:a", "pcm_s16le", dir.file("sent.pcm")});
    ASSERT_EQ(made.exit_code, 0) << made.output;
    const std::string sent = readFile("sent.pcm");
    ASSERT_EQ(sent.size(), 400u * 960u);

    // One frame of 240 stereo samples per datagram, as the headset sends them.
    const uint16_t port = testsupport::free_udp_port_pair();
    ASSERT_TRUE(begin(port));
    const auto streamed = testsupport::run_process({"ffmpeg",
                                                    "-nostdin",
                                                    "-hide_banner",
                                                    "-loglevel",
                                                    "error",
                                                    "-f",
                                                    "s16le",
                                                    "-ar",
                                                    "48000",
                                                    "-ac",
                                                    "2",
                                                    "-i",
                                                    dir.file("sent.pcm"),
                                                    "-af",
                                                    "asetnsamples=n=240:p=0",
                                                    "-c:a",
                                                    "pcm_s16le",
                                                    "-f",
                                                    "rtp",
                                                    "-pkt_size",
                                                    "972",
                                                    "rtp://127.0.0.1:" + std::to_string(port)});
    ASSERT_EQ(streamed.exit_code, 0) << streamed.output;

    const size_t passed = 400 - 29;
    // The last datagram makes only half a block: wait for it in recv.pcm too, not only for the
    // blocks, or the end can overtake it on a busy machine.
    ASSERT_TRUE(waitUntil([&] { return blocks() == passed / 2 && readFile("recv.pcm").size() == passed * 960; }));
    ASSERT_TRUE(micbridge::MicAudioEnd());
    const std::string received = readFile("recv.pcm");
    EXPECT_TRUE(received == sent.substr(29 * 960)) << "recv.pcm holds " << received.size() << " bytes";
    std::string joined;
    for (const auto& b : audio.read([](const auto& s) { return s.blocks; })) joined.append(b.begin(), b.end());
    EXPECT_TRUE(joined == received.substr(0, joined.size()));
}

}  // namespace
}  // namespace bridgetest
