// However the RTP sender hands packets to the kernel (one segmented datagram
// per run of equal-sized packets, or one message per packet), the datagrams
// that arrive are the same, in the same order.
#include <gtest/gtest.h>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "RtpSender.h"
#include "network_namespace.h"
#include "plat/log_capture.h"
#include "test_streams.h"
#include "udp_collector.h"

namespace framecast {
namespace {

using fctest::AnnexB;
using fctest::Bytes;
using fctest::MakeNal;
using fctest::UdpCollector;

struct StreamCase {
    const char* name;
    bool h264;
    std::vector<Bytes> frames;
    friend void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }
};

// Fragment bodies of 1356 bytes: a 1357-byte NAL (H.264) is one header byte
// plus exactly two full fragments, so the run has no shorter tail.
const StreamCase kStreams[] = {
    {"H264KeyFrameOverTwoBatchesThenPFrames",
     true,
     {AnnexB({MakeNal({0x67}, 12), MakeNal({0x68}, 5), MakeNal({0x65}, 100'000)}),
      AnnexB({MakeNal({0x41}, 1 + 2 * 1356)}), AnnexB({MakeNal({0x41}, 900)}),
      AnnexB({MakeNal({0x41}, 30'000), MakeNal({0x41}, 40)})}},
    {"HevcKeyFrameAndPFrames",
     false,
     {AnnexB({MakeNal({0x40, 0x01}, 20), MakeNal({0x42, 0x01}, 40), MakeNal({0x44, 0x01}, 8),
              MakeNal({0x26, 0x01}, 70'000)}),
      AnnexB({MakeNal({0x02, 0x01}, 5000)}), AnnexB({MakeNal({0x02, 0x01}, 2 + 1356)})}},
};

std::vector<Bytes> SendAll(const StreamCase& c, bool segmentOffload, uint64_t* segmentedSends) {
    UdpCollector sink;
    RtpSender sender;
    EXPECT_EQ(sender.Connect("127.0.0.1", sink.port()), 1);
    sender.SetKeyFramePacingMs(0);
    sender.SetCrcEnabled(true);
    sender.SetSegmentOffload(segmentOffload);
    PoseHeader pose{};
    for (const auto& frame : c.frames) {
        sender.SendFrame(frame.data(), frame.size(), c.h264, pose);
        ++pose.sequence;
    }
    if (segmentedSends != nullptr) *segmentedSends = sender.segmented_sends();
    return sink.Drain();
}

class RtpBatching : public ::testing::TestWithParam<StreamCase> {};

TEST_P(RtpBatching, SegmentedAndPerPacketSendsPutTheSameDatagramsOnTheWire) {
    {
        UdpCollector probe;
        RtpSender sender;
        sender.Connect("127.0.0.1", probe.port());
        if (!sender.segment_offload_active()) GTEST_SKIP() << "this kernel has no UDP segment offload";
    }
    uint64_t segmented = 0;
    uint64_t perPacketSegmented = 0;
    const auto viaSegments = SendAll(GetParam(), true, &segmented);
    const auto perPacket = SendAll(GetParam(), false, &perPacketSegmented);
    EXPECT_GT(segmented, 0u) << "runs of full fragments should have left as segmented datagrams";
    EXPECT_EQ(perPacketSegmented, 0u);
    ASSERT_EQ(viaSegments.size(), perPacket.size());
    for (size_t i = 0; i < perPacket.size(); ++i) EXPECT_EQ(viaSegments[i], perPacket[i]) << "datagram " << i;
    // Every datagram is one RTP packet: sequence numbers run on without a gap.
    for (size_t i = 0; i < perPacket.size(); ++i)
        EXPECT_EQ(fctest::ParseRtp(perPacket[i]).sequence, static_cast<uint16_t>(i));
}

INSTANTIATE_TEST_SUITE_P(Streams, RtpBatching, ::testing::ValuesIn(kStreams),
                         [](const auto& info) { return std::string(info.param.name); });

// Loopback's MTU in a network of the test's own, put back when done.
class LoopbackMtu {
public:
    explicit LoopbackMtu(int mtu) {
        socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::strcpy(request.ifr_name, "lo");
        ok_ = ::ioctl(socket_, SIOCGIFMTU, &request) == 0;
        old_ = request.ifr_mtu;
        request.ifr_mtu = mtu;
        ok_ = ok_ && ::ioctl(socket_, SIOCSIFMTU, &request) == 0;
    }
    ~LoopbackMtu() {
        ifreq request{};
        std::strcpy(request.ifr_name, "lo");
        request.ifr_mtu = old_;
        if (ok_) ::ioctl(socket_, SIOCSIFMTU, &request);
        ::close(socket_);
    }
    bool ok() const { return ok_; }

private:
    int socket_ = -1;
    int old_ = 0;
    bool ok_ = false;
};

// A route whose MTU is below one packet makes the kernel refuse a segmented
// send; the sender then goes packet by packet (the kernel fragments each one)
// and no packet is lost on the way.
TEST(RtpBatchingFallback, ARefusedSegmentedSendIsSentAgainPacketByPacket) {
    std::string why;
    if (!netns::EnterPrivateNetwork(&why)) GTEST_SKIP() << "no private network: " << why;
    const StreamCase& c = kStreams[0];
    const auto reference = SendAll(c, false, nullptr);
    LoopbackMtu smallMtu(1280);
    if (!smallMtu.ok()) GTEST_SKIP() << "cannot change loopback's MTU here";
    plat::LogCapture log;
    UdpCollector sink;
    RtpSender sender;
    ASSERT_EQ(sender.Connect("127.0.0.1", sink.port()), 1);
    if (!sender.segment_offload_active()) GTEST_SKIP() << "this kernel has no UDP segment offload";
    sender.SetKeyFramePacingMs(0);
    sender.SetCrcEnabled(true);
    PoseHeader pose{};
    for (const auto& frame : c.frames) {
        sender.SendFrame(frame.data(), frame.size(), c.h264, pose);
        ++pose.sequence;
    }
    const auto received = sink.Drain();
    EXPECT_FALSE(sender.segment_offload_active());
    EXPECT_EQ(sender.segmented_sends(), 0u);
    EXPECT_EQ(log.count("rtp segment offload refused"), 1u) << "said once, not per packet";
    ASSERT_EQ(received.size(), reference.size());
    for (size_t i = 0; i < received.size(); ++i) EXPECT_EQ(received[i], reference[i]) << "datagram " << i;
}

}  // namespace
}  // namespace framecast
