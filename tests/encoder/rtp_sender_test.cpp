// What the RTP sender puts on the wire, checked datagram by datagram.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstring>

#include "Crc32.h"
#include "RtpSender.h"
#include "plat/log_capture.h"
#include "test_streams.h"
#include "udp_collector.h"

namespace framecast {
namespace {

using fctest::Bytes;
using fctest::MakeNal;
using fctest::ParseRtp;
using fctest::UdpCollector;

// The fields set here are nonzero, so a byte comparison against the wire notices a pose that was
// zeroed or shifted; the rest stay zero through the value initialisation.
PoseHeader SamplePose() {
    PoseHeader h{};
    h.orientation[0] = -0.1f;
    h.position[2] = 3.0f;
    h.sequence = 77;
    h.depth = 1.25f;
    h.latencyMs = 12;
    return h;
}

// Each test owns a fresh collector and a fresh sender, so sequence numbers and timestamps start
// from zero and the tests can state them as plain numbers.
class RtpWire : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to wait for
        // datagrams from a sender that did not connect.
        ASSERT_EQ(sender.Connect("127.0.0.1", sink.port()), 1);
        sender.SetKeyFramePacingMs(0);
    }
    // Declared before the sender, so it is built first and destroyed last: the receiving socket
    // outlives the sending one.
    UdpCollector sink;
    RtpSender sender;
};

// One unit and the datagrams expected for it. The length includes the NAL header, and packetSizes
// are whole datagram sizes, RTP header and extension included. packetSizes and markers need one
// entry per packet, because the test indexes both by packet number.
struct FragmentCase {
    const char* name;
    bool h264;
    Bytes nalHeader;
    size_t length;
    bool last;
    std::vector<size_t> packetSizes;
    std::vector<bool> markers;
};

// gtest finds this overload by argument lookup and prints the case name in failures instead of a
// dump of the struct's bytes.
void PrintTo(const FragmentCase& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface adds only GetParam. TestWithParam would bring in a second ::testing::Test
// base next to the one inherited through RtpWire.
class RtpFragments : public RtpWire, public ::testing::WithParamInterface<FragmentCase> {};

TEST_P(RtpFragments, PacketSizesMarkersAndReassembly) {
    const auto& c = GetParam();
    const Bytes nal = MakeNal(c.nalHeader, c.length);
    const uint32_t before = sender.timestamp();
    if (c.h264)
        sender.SendH264Nal(nal.data(), nal.size(), SamplePose(), c.last);
    else
        sender.SendH265Nal(nal.data(), nal.size(), SamplePose(), c.last);
    const auto packets = sink.Drain();
    // Must be fatal, since the loop below uses the packet index on packetSizes and markers.
    ASSERT_EQ(packets.size(), c.packetSizes.size());
    Bytes rebuilt;
    const size_t headerSize = c.h264 ? 1 : 2;
    for (size_t i = 0; i < packets.size(); ++i) {
        const auto& p = packets[i];
        EXPECT_EQ(p.size(), c.packetSizes[i]) << i;
        const auto rtp = ParseRtp(p);
        EXPECT_EQ(rtp.marker, c.markers[i]) << i;
        EXPECT_EQ(rtp.payloadType, c.h264 ? 96 : 98);
        EXPECT_EQ(rtp.ssrc, c.h264 ? 0u : 10u);
        EXPECT_EQ(rtp.timestamp, before);
        EXPECT_EQ(rtp.sequence, static_cast<uint16_t>(i));
        // The payload starts after 12 bytes of RTP header, 4 of extension header and 56 of pose:
        // 12 + 4 + 56 = 72.
        const uint8_t* payload = p.data() + 72;
        // A unit that fits one packet travels unchanged with its own NAL header, so there is no
        // fragment header to check.
        if (packets.size() == 1) {
            rebuilt.assign(payload, p.data() + p.size());
            continue;
        }
        const bool first = i == 0, final = i + 1 == packets.size();
        const uint8_t fuHeader = c.h264 ? payload[1] : payload[2];
        EXPECT_EQ((fuHeader & 0x80) != 0, first) << "S bit of fragment " << i;
        EXPECT_EQ((fuHeader & 0x40) != 0, final) << "E bit of fragment " << i;
        if (c.h264) {
            // The H.264 fragment indicator keeps the top three bits of the NAL header and puts
            // type 28 (FU-A) in the low five. For 0x65 that is 0x60 | 28 = 0x7C, while the
            // original type 5 moves into the fragment header.
            EXPECT_EQ(payload[0], (nal[0] & 0xE0) | 28);
            EXPECT_EQ(fuHeader & 0x1F, nal[0] & 0x1F);
        } else {
            // The HEVC payload header names type 49 (fragmentation unit), and 49 << 1 is 0x62. The
            // unit's own type goes into the low six bits of the third byte: 0x26 gives 19.
            EXPECT_EQ(payload[0], 0x62);
            EXPECT_EQ(payload[1], 0x01);
            EXPECT_EQ(fuHeader & 0x3F, (nal[0] >> 1) & 0x3F);
        }
        // Fragments do not repeat the unit's own header, so it is taken from the input here; the
        // bit checks above cover how it is spread over the fragment headers. Only the bytes after
        // them are appended.
        if (first) rebuilt.assign(nal.begin(), nal.begin() + static_cast<long>(headerSize));
        rebuilt.insert(rebuilt.end(), payload + (c.h264 ? 2 : 3), p.data() + p.size());
    }
    EXPECT_EQ(rebuilt, nal) << "the fragments carry the unit exactly";
    // The timestamp moves on after the unit that ends a frame, by 90000 / 72 = 1250 ticks. Units
    // sent with last = false leave it alone, so the following units share it.
    EXPECT_EQ(sender.timestamp(), before + (c.last ? 1250u : 0u));
}

// Sizes follow from 72 header bytes and at most 1356 bytes of unit data per packet. H.264 with
// 3000 bytes drops its 1-byte header, and 2999 splits into 1356, 1356 and 287, each behind 72 + 2
// bytes: 1430, 1430, 361. With 1357 bytes, the remaining 1356 would fill a single fragment, so one
// byte is held back for a second: 1355 + 74 = 1429 and 1 + 74 = 75. HEVC fragments have 75 bytes
// in front. Markers follow the last flag, not the unit type.
INSTANTIATE_TEST_SUITE_P(
    Units, RtpFragments,
    ::testing::Values(FragmentCase{"h264_1356_single", true, {0x65}, 1356, true, {1428}, {true}},
                      FragmentCase{"h264_1357_split_last_byte", true, {0x65}, 1357, true, {1429, 75}, {false, true}},
                      FragmentCase{"h264_3000_idr", true, {0x65}, 3000, true, {1430, 1430, 361}, {false, false, true}},
                      FragmentCase{"h264_2713_exact_chunks", true, {0x41}, 2713, true, {1430, 1430}, {false, true}},
                      FragmentCase{
                          "h264_not_last", true, {0x41}, 3000, false, {1430, 1430, 361}, {false, false, false}},
                      FragmentCase{"h264_sps_last_keeps_marker", true, {0x67}, 20, true, {92}, {true}},
                      FragmentCase{"h264_sps_not_last", true, {0x67}, 20, false, {92}, {false}},
                      FragmentCase{"h264_one_byte", true, {0x09}, 1, true, {73}, {true}},
                      FragmentCase{"hevc_2_2712", false, {0x26, 0x01}, 2714, true, {1431, 1431}, {false, true}},
                      FragmentCase{"hevc_1356_single", false, {0x02, 0x01}, 1356, true, {1428}, {true}},
                      FragmentCase{"hevc_1357_split", false, {0x02, 0x01}, 1357, true, {1429, 76}, {false, true}},
                      FragmentCase{"hevc_1358_split", false, {0x02, 0x01}, 1358, true, {1430, 76}, {false, true}},
                      FragmentCase{"hevc_vps_last_keeps_marker", false, {0x40, 0x01}, 24, true, {96}, {true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RtpWire, HeaderExtensionCarriesThePoseHeader) {
    const PoseHeader pose = SamplePose();
    const Bytes nal = MakeNal({0x41}, 100);
    sender.SendH264Nal(nal.data(), nal.size(), pose, true);
    const auto packets = sink.Drain();
    ASSERT_EQ(packets.size(), 1u);
    const auto& p = packets[0];
    EXPECT_EQ(p[0], 0x90) << "version 2, extension, no padding, no CSRC";
    EXPECT_EQ(p[12], 0);
    EXPECT_EQ(p[13], 0);
    // The extension length counts 32-bit words without its own 4-byte header: 14 * 4 = 56, the
    // size of the pose compared next.
    EXPECT_EQ(ParseRtp(p).extensionLength, 14);
    EXPECT_EQ(std::memcmp(p.data() + 16, &pose, 56), 0);
}

// With the CRC on, bytes 56 to 59 of a datagram, which are offset 40 in the pose, hold a checksum
// instead of the depth. It covers that packet's payload from byte 72, fragment headers included,
// so it has to be computed per packet.
TEST_F(RtpWire, CrcReplacesTheDepthBytesOfEveryPacket) {
    sender.SetCrcEnabled(true);
    const PoseHeader pose = SamplePose();
    const Bytes nal = MakeNal({0x65}, 3000);
    sender.SendH264Nal(nal.data(), nal.size(), pose, true);
    const auto packets = sink.Drain();
    ASSERT_EQ(packets.size(), 3u);
    for (const auto& p : packets) {
        uint32_t crc;
        std::memcpy(&crc, p.data() + 56, 4);
        EXPECT_EQ(crc, CalcCrc32(p.data() + 72, p.data() + p.size()));
        EXPECT_EQ(std::memcmp(p.data() + 16, &pose, 40), 0) << "the rest of the header is untouched";
        // The cast makes + 44 count bytes, not whole PoseHeaders. Pose offset 44 lies at datagram
        // offset 16 + 44 = 60, just past the checksum.
        EXPECT_EQ(std::memcmp(p.data() + 60, reinterpret_cast<const uint8_t*>(&pose) + 44, 12), 0);
    }
}

// The sequence number is 16 bits wide and must run from 65535 to 0 without a gap. The 10-byte
// units take one packet each, so four sends give four consecutive numbers.
TEST_F(RtpWire, SequenceNumberWraps) {
    sender.set_sequence(65534);
    const Bytes nal = MakeNal({0x41}, 10);
    for (int i = 0; i < 4; ++i) sender.SendH264Nal(nal.data(), nal.size(), SamplePose(), false);
    const auto packets = sink.Drain();
    ASSERT_EQ(packets.size(), 4u);
    const uint16_t expected[] = {65534, 65535, 0, 1};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(ParseRtp(packets[i]).sequence, expected[i]);
}

// Slices of one frame are not split into units of their own: only the leading 4-byte start code is
// removed, and the ones between the slices stay in the payload.
TEST_F(RtpWire, FrameOfThreeSlicesGoesAsOneUnitWithInnerStartCodes) {
    const Bytes frame = fctest::AnnexB({MakeNal({0x41}, 60), MakeNal({0x41}, 60), MakeNal({0x41}, 60)});
    sender.SendFrame(frame.data(), frame.size(), true, SamplePose());
    const auto packets = sink.Drain();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(Bytes(packets[0].begin() + 72, packets[0].end()), Bytes(frame.begin() + 4, frame.end()));
    EXPECT_TRUE(ParseRtp(packets[0]).marker);
}

// Parameter sets are split off from the picture. The 12-byte and 5-byte units take one packet each
// and the 3000-byte one takes three, so a frame is five packets, and indexes 4 and 9 close the two
// frames.
TEST_F(RtpWire, KeyFrameUnitsShareOneTimestampAndOnlyTheLastIsMarked) {
    const Bytes frame = fctest::AnnexB({MakeNal({0x67}, 12), MakeNal({0x68}, 5), MakeNal({0x65}, 3000)});
    sender.SendFrame(frame.data(), frame.size(), true, SamplePose());
    sender.SendFrame(frame.data(), frame.size(), true, SamplePose());
    const auto packets = sink.Drain();
    ASSERT_EQ(packets.size(), 10u);
    for (size_t i = 0; i < packets.size(); ++i) {
        const auto rtp = ParseRtp(packets[i]);
        EXPECT_EQ(rtp.timestamp, i < 5 ? 0u : 1250u) << i;
        EXPECT_EQ(rtp.marker, i == 4 || i == 9) << i;
    }
}

// The malformed inputs are a start code with nothing behind it, data that does not begin with a
// start code, and a three-byte start code. Four calls are made but exactly three log lines
// expected, which leaves none for the null, empty frame.
TEST_F(RtpWire, BadFramesAreDroppedWithALogLine) {
    plat::LogCapture log;
    const std::vector<Bytes> bad = {{0, 0, 0, 1}, {0x65, 0, 0, 0, 1, 0x65}, {0, 0, 1, 0x65, 1, 2}};
    for (const auto& frame : bad) sender.SendFrame(frame.data(), frame.size(), true, SamplePose());
    sender.SendFrame(nullptr, 0, true, SamplePose());
    EXPECT_TRUE(sink.Drain(50).empty());
    EXPECT_EQ(log.count("rtp frame dropped"), 3u);
}

// Connect reports success even when the text gives no destination, so a session can start before
// the address is known. The port is kept: setting only the address later is enough for packets to
// reach the sink.
TEST(RtpDestination, PacketsWithoutAnAddressAreDroppedAndCounted) {
    UdpCollector sink;
    RtpSender sender;
    for (const char* noAddress : {"", "0.0.0.0", "not-an-ip"}) {
        ASSERT_EQ(sender.Connect(noAddress, sink.port()), 1) << noAddress;
        EXPECT_FALSE(sender.has_destination());
    }
    const Bytes frame = fctest::AnnexB({MakeNal({0x41}, 3000)});
    // The 3000-byte unit makes three packets, and the counter goes up per packet rather than per
    // frame.
    sender.SendFrame(frame.data(), frame.size(), true, PoseHeader{});
    EXPECT_EQ(sender.dropped_packets(), 3u);
    EXPECT_FALSE(sender.SetDestinationAddress("0.0.0.0"));
    EXPECT_TRUE(sender.SetDestinationAddress("127.0.0.1"));
    sender.SendFrame(frame.data(), frame.size(), true, PoseHeader{});
    EXPECT_EQ(sink.Drain().size(), 3u);
    EXPECT_EQ(sender.dropped_packets(), 3u);
}

// The count also includes the directory's own descriptor and the "." and ".." entries. That
// surplus is the same on both calls, so only comparisons between two results mean anything. It
// returns 0 if the directory cannot be opened.
size_t OpenDescriptors() {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

// Twenty more connects would leave twenty more descriptors open if the previous socket were not
// closed each time.
TEST(RtpDestination, ConnectingAgainReplacesTheSocket) {
    UdpCollector sink;
    RtpSender sender;
    sender.Connect("127.0.0.1", sink.port());
    const size_t open = OpenDescriptors();
    for (int i = 0; i < 20; ++i) sender.Connect("127.0.0.1", sink.port());
    EXPECT_EQ(OpenDescriptors(), open);
}

// The step is the 90 kHz RTP clock divided by the frame rate: 90000 / 90 = 1000 and 90000 / 72 =
// 1250.
TEST(RtpDestination, TimestampStepFollowsTheFrameRate) {
    RtpSender sender;
    sender.SetFrameRate(90);
    EXPECT_EQ(sender.timestamp_step(), 1000u);
    sender.SetFrameRate(0);
    EXPECT_EQ(sender.timestamp_step(), 1000u) << "a zero rate keeps the last step";
    sender.SetFrameRate(72);
    EXPECT_EQ(sender.timestamp_step(), 1250u);
}

}  // namespace
}  // namespace framecast
