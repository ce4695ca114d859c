// The real Framecast.so, loaded with dlopen beside its HLXPlugin.ini and driven
// as the VR runtime's driver drives it, with the headset simulator receiving.
// Each test runs in a child process of its own; as root the child takes a
// network namespace of its own and uses the product's ports.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "framecast_host.h"
#include "network_namespace.h"
#include "process.h"
#include "temp_dir.h"
#include "video_receiver.h"

namespace {

using testsupport::TempDir;

struct Mode {
    const char* name;
    friend void PrintTo(const Mode& c, std::ostream* os) { *os << c.name; }
    int tcp;
    int tcpchannel;
    bool crc;
    bool hevc;
};

// Streams `frames` frames through a freshly loaded library and checks what the headset got.
void StreamThroughTheModule(const Mode& mode, int frames) {
    std::string why;
    const bool privateNetwork = netns::EnterPrivateNetwork(&why);
    uint16_t left = 29702, right = 29704;
    if (!privateNetwork) {
        left = mode.tcp ? testsupport::free_tcp_port() : testsupport::free_udp_port();
        do right = mode.tcp ? testsupport::free_tcp_port() : testsupport::free_udp_port();
        while (right == left);
    }
    TempDir dir;
    std::string ini = "[LUMO]\ntcp=" + std::to_string(mode.tcp) + "\ntcpchannel=" + std::to_string(mode.tcpchannel) +
                      "\ncrc=" + std::to_string(mode.crc) + "\nHEVC=" + std::to_string(mode.hevc) + "\n";
    // Without a namespace of our own the product's ports may be taken: the file moves them.
    if (!privateNetwork) ini += "portl=" + std::to_string(left) + "\nportr=" + std::to_string(right) + "\n";

    demo::FramecastHost host;
    headset::VideoReceiver receiver;
    headset::ReceiverConfig config;
    config.transport = mode.tcp ? headset::ReceiverConfig::Transport::Tcp : headset::ReceiverConfig::Transport::Udp;
    config.portLeft = left;
    config.portRight = right;
    config.tcpPerEye = mode.tcpchannel == 2;
    config.crc = mode.crc;
    config.poses = host.Poses();
    std::string error;
    ASSERT_TRUE(receiver.Start(config, &error)) << error;
    ASSERT_TRUE(host.Load(testsupport::bin_dir() + "/Framecast.so", dir.path(), ini, &error)) << error;
    demo::HostOptions options;
    options.width = options.height = 320;
    ASSERT_TRUE(host.Start(options, &error)) << error;
    host.SetIp("127.0.0.1");
    for (int i = 0; i < frames; ++i) {
        // A busy machine slows the stream down instead of overfilling the encoder's queue.
        auto behind = [&] {
            return std::min(receiver.DecodedCount(0), receiver.DecodedCount(1)) + 3 < static_cast<uint64_t>(i);
        };
        for (int waited = 0; waited < 3000 && behind(); ++waited) ::usleep(1000);
        host.QueueFrame();
        ::usleep(6000);
    }
    EXPECT_TRUE(receiver.WaitForDecoded(static_cast<uint64_t>(frames), 10000));
    host.Stop();
    host.Unload();  // dlclose after use
    receiver.Stop();
    for (int eye = 0; eye < 2; ++eye) {
        SCOPED_TRACE(eye == 0 ? "left" : "right");
        const auto s = receiver.Snapshot(eye);
        EXPECT_EQ(s.decoded, static_cast<uint64_t>(frames));
        EXPECT_EQ(s.decodeErrors, 0u);
        EXPECT_EQ(s.poseChecked, static_cast<uint64_t>(frames));
        EXPECT_EQ(s.poseMismatches, 0u);
        EXPECT_EQ(s.crcFailures, 0u);
        EXPECT_EQ(s.negativeLatency, 0u);
        EXPECT_EQ(s.payloadType, mode.hevc ? 98 : 96);
        for (size_t i = 0; i < s.poseSequences.size(); ++i) EXPECT_EQ(s.poseSequences[i], i);
    }
}

class LoadedModule : public ::testing::TestWithParam<Mode> {};

TEST_P(LoadedModule, BothEyesDecodeWithTheCachedPoses) {
    testsupport::run_in_child([] { StreamThroughTheModule(GetParam(), 20); });
}

INSTANTIATE_TEST_SUITE_P(Modes, LoadedModule,
                         ::testing::Values(Mode{"Rtp", 0, 1, false, false}, Mode{"RtpCrcHevc", 0, 1, true, true},
                                           Mode{"TcpShared", 1, 1, false, false},
                                           Mode{"TcpPerEye", 1, 2, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoadedModule, LoadingAgainAfterDlcloseStreamsAgain) {
    testsupport::run_in_child([] {
        StreamThroughTheModule(Mode{"Rtp", 0, 1, false, false}, 8);
        StreamThroughTheModule(Mode{"Rtp", 0, 1, false, false}, 8);
    });
}

TEST(StreamingDemo, RunsHeadlessAndReportsBothEyes) {
    // The demo loads and unloads the plug-in as a host does: under ASan its exit is leak-checked,
    // so anything the plug-in leaves on the heap at unload fails this test.
    const auto result = testsupport::run_process(
        {testsupport::bin_dir() + "/streaming_demo", "--seconds", "1", "--size", "320x320"}, 60000);
    EXPECT_EQ(result.exit_code, 0) << result.output;
    // A busy machine may keep some pictures from being encoded in time (the
    // plug-in drops them and recovers); what arrives must decode and match.
    unsigned decoded = 0, queued = 0;
    const size_t summary = result.output.find("summary: ");
    ASSERT_NE(summary, std::string::npos) << result.output;
    ASSERT_EQ(std::sscanf(result.output.c_str() + summary, "summary: %u of %u frames decoded", &decoded, &queued), 2);
    EXPECT_EQ(queued, 144u);
    EXPECT_GT(decoded, 0u);
    EXPECT_NE(result.output.find("frames decoded, 0 decode errors, 0 pose errors", summary), std::string::npos)
        << result.output;
}

}  // namespace
