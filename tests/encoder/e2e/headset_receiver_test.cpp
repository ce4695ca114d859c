// The headset simulator's reassembly, on the encoder's real packets and
// frames: whole streams come back byte for byte, a lost packet costs exactly
// its frame, a broken TCP stream is refused.
#include <gtest/gtest.h>

#include <cstring>

#include "PoseHeader.h"
#include "RtpSender.h"
#include "access_unit_assembler.h"
#include "framecast_wire.h"
#include "tcp_frame_reader.h"
#include "temp_dir.h"
#include "test_streams.h"
#include "udp_collector.h"

namespace fctest {
namespace {

// A Stream is the reference both transports are tested against. MakeStream encodes it, SendOverRtp
// or TcpStream turns its units into packets or frames, and the reassembled output must equal the
// same units.
struct Stream {
    bool hevc;
    std::vector<Bytes> units;
};

Stream MakeStream(bool hevc, const testsupport::TempDir& dir) {
    std::string error;
    const std::string path = dir.file(hevc ? "s.h265" : "s.h264");
    // ASSERT_TRUE needs a void function, so a failed encode is only recorded here and the file is
    // read regardless.
    EXPECT_TRUE(MakeElementaryStream(path, hevc, 6, 3, error, "320x320")) << error;
    return Stream{hevc, SplitAccessUnits(ReadFile(path), hevc)};
}

// What the encoder's RTP sender puts on the wire for the stream, one frame per pose sequence.
std::vector<Bytes> SendOverRtp(const Stream& s) {
    UdpCollector collector;
    framecast::RtpSender sender;
    sender.SetKeyFramePacingMs(0);
    sender.Connect("127.0.0.1", collector.port());
    for (size_t i = 0; i < s.units.size(); ++i) {
        framecast::PoseHeader header{};
        // The pose sequence is the unit's index, which lets the tests tell which frame came back
        // or went missing.
        header.sequence = i;
        sender.SendFrame(s.units[i].data(), s.units[i].size(), !s.hevc, header);
    }
    return collector.Drain();
}

class RtpReassembly : public ::testing::TestWithParam<bool> {};

TEST_P(RtpReassembly, EveryFrameComesBackByteForByte) {
    testsupport::TempDir dir;
    const Stream s = MakeStream(GetParam(), dir);
    headset::AccessUnitAssembler assembler;
    std::vector<Bytes> out;
    for (const Bytes& packet : SendOverRtp(s)) {
        const auto view = headset::ParseRtpPacket(packet.data(), packet.size());
        ASSERT_TRUE(view);
        if (const auto* unit = assembler.Add(*view)) {
            out.emplace_back(unit->data, unit->data + unit->size);
            EXPECT_EQ(unit->pose.sequence, out.size() - 1);
            EXPECT_TRUE(unit->poseConsistent);
        }
    }
    EXPECT_EQ(out, s.units);
    EXPECT_EQ(assembler.lost_packets(), 0u);
}

TEST_P(RtpReassembly, LostFragmentCostsOnlyItsFrame) {
    testsupport::TempDir dir;
    const Stream s = MakeStream(GetParam(), dir);
    auto packets = SendOverRtp(s);
    // The key frame is the largest: drop a packet from its middle.
    size_t victim = 0;
    // The last match wins. If frame 0 is packets 0 to 9 and frame 1 a single packet, each ending
    // in a marker, then 8 and 9 are ruled out by the marker that follows them and victim ends at
    // 7.
    for (size_t i = 1; i + 1 < packets.size(); ++i)
        if (headset::ParseRtpPacket(packets[i].data(), packets[i].size())->pose.sequence == 0 &&
            !headset::ParseRtpPacket(packets[i + 1].data(), packets[i + 1].size())->marker)
            victim = i;
    // The search starts at 1, so zero means nothing matched and the erase would take the first
    // packet instead.
    ASSERT_GT(victim, 0u);
    // The remaining packets keep their RTP sequence numbers, so the assembler sees a gap of
    // exactly one.
    packets.erase(packets.begin() + static_cast<long>(victim));
    headset::AccessUnitAssembler assembler;
    std::vector<uint64_t> frames;
    for (const Bytes& packet : packets)
        if (const auto* unit = assembler.Add(*headset::ParseRtpPacket(packet.data(), packet.size())))
            frames.push_back(unit->pose.sequence);
    EXPECT_EQ(frames, (std::vector<uint64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(assembler.lost_packets(), 1u);
    EXPECT_EQ(assembler.damaged_units(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Codecs, RtpReassembly, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Hevc" : "H264"; });

// TCP frames as the encoder's TCP sender writes them: one per unit.
Bytes TcpStream(const Stream& s) {
    Bytes stream;
    for (size_t i = 0; i < s.units.size(); ++i) {
        // Split on 4-byte start codes: each NAL becomes its own frame.
        const Bytes& au = s.units[i];
        std::vector<size_t> starts;
        // Each entry is the offset just past a start code. A 3-byte start code does not match and
        // stays inside its frame.
        for (size_t k = 0; k + 4 <= au.size(); ++k)
            if (au[k] == 0 && au[k + 1] == 0 && au[k + 2] == 0 && au[k + 3] == 1) starts.push_back(k + 4);
        for (size_t n = 0; n < starts.size(); ++n) {
            // A NAL ends where the next start code begins. With starts 4 and 10 in an 11-byte
            // unit, the first NAL is bytes 4 to 5 (10 - 4 = 6, length 2) and the second is byte 10
            // (length 1).
            const size_t end = n + 1 < starts.size() ? starts[n + 1] - 4 : au.size();
            const int32_t length = static_cast<int32_t>(end - starts[n]);
            uint8_t header[headset::kTcpFrameHeaderSize] = {};
            // The length covers the NAL alone, without this header or the start code, so the
            // assembler has to put start codes back for the units to match.
            std::memcpy(header, &length, 4);
            header[4] = s.hevc ? 98 : 96;
            header[5] = 0;
            const uint64_t sequence = i;
            // The sequence fills bytes 38 to 45 and is the same in each frame cut from one unit.
            std::memcpy(header + 6 + 32, &sequence, 8);
            stream.insert(stream.end(), header, header + sizeof header);
            stream.insert(stream.end(), au.begin() + static_cast<long>(starts[n]), au.begin() + static_cast<long>(end));
        }
    }
    return stream;
}

TEST(TcpReassembly, ByteByByteFeedGivesBackEveryFrame) {
    testsupport::TempDir dir;
    for (const bool hevc : {false, true}) {
        const Stream s = MakeStream(hevc, dir);
        const Bytes stream = TcpStream(s);
        headset::TcpFrameReader reader;
        headset::TcpUnitAssembler assembler;
        std::vector<Bytes> out;
        for (const uint8_t byte : stream) {
            // Single-byte feeds split every header and body, so the reader must carry partial
            // frames from call to call.
            ASSERT_TRUE(reader.Feed(&byte, 1, [&](const headset::TcpFrameHeader& h, const uint8_t* unit, size_t size) {
                if (const auto* au = assembler.Add(h, unit, size)) out.emplace_back(au->data, au->data + au->size);
            }));
        }
        EXPECT_EQ(out, s.units) << (hevc ? "HEVC" : "H.264");
    }
}

TEST(TcpReassembly, ImpossibleLengthsAreRefused) {
    // Zero, a negative value and one byte over 6 MiB (6 * 1024 * 1024 + 1). No body follows, so
    // the header alone must cause the refusal.
    for (const int32_t length : {0, -5, 6291457}) {
        uint8_t header[headset::kTcpFrameHeaderSize] = {};
        std::memcpy(header, &length, 4);
        header[4] = 96;
        headset::TcpFrameReader reader;
        EXPECT_FALSE(reader.Feed(header, sizeof header, [](const auto&, const uint8_t*, size_t) {})) << length;
    }
}

TEST(RtpPackets, MalformedPacketsAreRefused) {
    Bytes good(80, 0);
    // 0x90 is RTP version 2 with the extension bit set; 0x80 below clears only that bit.
    good[0] = 0x90;
    // The extension length counts 32-bit words: 12 + 4 + 14 * 4 = 72 header bytes, which leaves 8
    // of the 80 for payload.
    good[15] = 14;
    EXPECT_TRUE(headset::ParseRtpPacket(good.data(), good.size()));
    Bytes noExtension = good;
    noExtension[0] = 0x80;
    Bytes wrongLength = good;
    wrongLength[15] = 13;
    const Bytes tooShort(72, 0);
    for (const Bytes* bad : std::initializer_list<const Bytes*>{&noExtension, &wrongLength, &tooShort})
        EXPECT_FALSE(headset::ParseRtpPacket(bad->data(), bad->size()));
}

TEST(RtpPackets, CrcMatchesTheKnownValue) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    // The common CRC-32 of "abc" is 0x352441C2, so a stock routine cannot stand in for PayloadCrc.
    EXPECT_EQ(headset::PayloadCrc(abc, 3), 0x72EB4694u);
}

}  // namespace
}  // namespace fctest
