// The video sink on the wire: one packet or fragmentation units per NAL unit, the slice
// descriptor of every packet, parameter sets again before key frames, slices one at a time, and
// the transmit callbacks around every frame.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bit_writer.h"
#include "plat/log_capture.h"
#include "process.h"
#include "rtp/HLXVideoRTPSink.h"
#include "rtp_test_support.h"
#include "sinks/ITxCallback.h"

namespace {

using HLX::HLXVideoRTPSink;
using rtptest::BitWriter;
using rtptest::Bytes;
using rtptest::RtpPacket;

// Holds copies rather than the FrameConfig pointer, because the sink frees the record and the
// tests look at the events afterwards.
struct TxEvent {
    bool begin;
    uint32_t eye;
    uint32_t frameNumber;
};

// Keeps the callbacks in the order they came. There is no lock: the tests read the list right
// after a sink call returns and expect that call's callbacks in it.
class RecordingTx : public HLX::ITxCallback {
public:
    void OnTxBegin(uint32_t eye, FrameConfig* cfg) override { events.push_back({true, eye, cfg->frameNumber}); }
    void OnTxDone(uint32_t eye, FrameConfig* cfg) override { events.push_back({false, eye, cfg->frameNumber}); }
    std::vector<TxEvent> events;
};

// Builds a unit of exactly size bytes, at least one, from a header and a counting pattern. The
// pattern runs from 0x10 to 0xD7 and holds no zero, so it can't form a start code, and a lost or
// swapped fragment changes the rebuilt unit.
Bytes H264Unit(uint8_t header, size_t size) {
    Bytes u(size, 0x5B);
    u[0] = header;
    for (size_t i = 1; i < size; ++i) u[i] = static_cast<uint8_t>(0x10 + (i % 200));
    return u;
}

Bytes H264Slice(uint8_t header, uint32_t firstMb, uint32_t sliceType, size_t size = 40) {
    BitWriter w;
    w.Ue(firstMb);
    w.Ue(sliceType);
    w.Put(0xABCDEF, 24);
    Bytes u = {header};
    const Bytes body = BitWriter::Escape(w.Finish());
    u.insert(u.end(), body.begin(), body.end());
    while (u.size() < size) u.push_back(static_cast<uint8_t>(0x20 + u.size() % 100));
    return u;
}

// Puts a four-byte start code before every unit, so a frame of one unit is four bytes longer than
// the unit.
Bytes AnnexB(const std::vector<Bytes>& units) {
    Bytes out;
    for (const auto& u : units) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

class VideoSinkTest : public ::testing::Test {
protected:
    // A new sink starts its sequence numbers at zero, and the fixed SSRC makes packets from two
    // sinks comparable. Connecting is expected to fail just when the mtu is below the minimum.
    std::unique_ptr<HLXVideoRTPSink> MakeSink(uint32_t codec, int32_t mtu = 1450, bool forceSPSPPS = false,
                                              uint32_t eye = 1) {
        auto sink = std::make_unique<HLXVideoRTPSink>(eye, testsupport::free_udp_port(), mtu, 1, forceSPSPPS, codec);
        EXPECT_EQ(sink->Stream().Connect("127.0.0.1", capture.port()), mtu >= HLXVideoRTPSink::MinimumMtu());
        sink->Stream().SetSSRC(1);
        return sink;
    }
    // A record as the plug-in queues it: the sink frees both allocations.
    FrameConfig* Config(uint32_t frameNumber, bool keyFrame = false) {
        auto* cfg = new FrameConfig{};
        cfg->SEIData = new uint8_t[40];
        // The metadata depends on the frame number, so frames can be told apart by it.
        for (int i = 0; i < 40; ++i) cfg->SEIData[i] = static_cast<uint8_t>(frameNumber + i);
        cfg->SEISize = 40;
        // The time stamp lies above 32 bits on purpose: RTP carries the low 32, so frame 1 must
        // show up as 1000.
        cfg->timestamp = 0x100000000ull * 3 + 1000u * frameNumber;
        cfg->frameNumber = frameNumber;
        cfg->flags = keyFrame ? FrameFlags::kKeyFrame : 0;
        cfg->txCallback = &tx;
        return cfg;
    }
    // Takes the datagrams off the socket, so a second call returns what was sent since the first.
    // Empty datagrams, the form a keep-alive takes, are left out.
    std::vector<RtpPacket> Packets() {
        std::vector<RtpPacket> out;
        for (const auto& d : capture.Drain(100))
            if (!d.empty()) out.push_back(rtptest::ParseRtp(d));
        return out;
    }

    // Declared first so that the settings file is in the current folder before a test makes its
    // sink.
    rtptest::SettingsFolder settings;
    rtptest::UdpCapture capture;
    RecordingTx tx;
    // Already listening when a sink is constructed, so messages from the constructor are caught
    // too.
    plat::LogCapture log;
};

// The limit follows from the mtu: 1450 less 28 for IPv4 and UDP, 12 for the RTP header and 60 for
// the extension leaves 1350 bytes of payload. An H.264 fragment spends two of them on its own
// headers and carries 1348, and the unit's header byte isn't repeated as data, so 5000 bytes
// become 4999 / 1348, rounded up to 4 packets.
TEST_F(VideoSinkTest, UnitUpToTheLimitGoesWholeLargerOnesAsFragments) {
    struct Case {
        const char* name;
        uint32_t codec;
        Bytes unit;
        size_t packets;
    };
    const Case cases[] = {
        {"H.264 at the limit", 0, H264Unit(0x65, 1350), 1},      {"H.264 one over", 0, H264Unit(0x65, 1351), 2},
        {"H.264 several fragments", 0, H264Unit(0x41, 5000), 4}, {"HEVC at the limit", 1, H264Unit(0x26, 1350), 1},
        {"HEVC one over", 1, H264Unit(0x26, 1351), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes unit = c.unit;
        if (c.codec == 1) unit[1] = 0x01;  // second byte of the HEVC header
        auto sink = MakeSink(c.codec);
        const Bytes frame = AnnexB({unit});
        // The frame's start code counts towards the return value, which is why it exceeds the
        // unit's size.
        EXPECT_GT(sink->ProcessFrame(frame.data(), frame.size(), Config(1), nullptr, 0), unit.size());
        const auto packets = Packets();
        ASSERT_EQ(packets.size(), c.packets);
        for (size_t i = 0; i < packets.size(); ++i) {
            EXPECT_EQ(packets[i].marker, i + 1 == packets.size()) << "marker on the unit's last packet only";
            // 14 words are 56 bytes: 40 of metadata and 16 of slice descriptor. The four-byte
            // extension header brings that to the 60 used in the size check below.
            EXPECT_EQ(packets[i].extensionWords, 14);
            EXPECT_EQ(packets[i].extensionProfile, 0xBCAD);
            EXPECT_EQ(packets[i].ssrc, 1u);
            EXPECT_EQ(packets[i].payloadType, 96);
            EXPECT_EQ(packets[i].timestamp, 1000u);
            EXPECT_LE(packets[i].payload.size() + 12 + 60, 1450u - 28) << "fits an IPv4 and UDP header in the mtu";
        }
        if (c.packets > 1) {
            const Bytes& first = packets.front().payload;
            const Bytes& last = packets.back().payload;
            if (c.codec == 0) {
                // For header 0x65 the indicator is 0x60 | 28 = 0x7C. The second byte holds the
                // original type with the start bit, 0x85, on the first fragment and with the end
                // bit, 0x45, on the last.
                EXPECT_EQ(first[0], (unit[0] & 0xE0) | 28) << "the indicator keeps the NRI bits";
                EXPECT_EQ(first[1], 0x80 | (unit[0] & 0x1F));
                EXPECT_EQ(last[1], 0x40 | (unit[0] & 0x1F));
            } else {
                // HEVC fragments have type 49, which is 0x62 once shifted into the header's first
                // byte. The third byte carries the original type 19 with the start or end bit.
                EXPECT_EQ(Bytes(first.begin(), first.begin() + 3), (Bytes{0x62, 0x01, 0x80 | 19}));
                EXPECT_EQ(Bytes(last.begin(), last.begin() + 3), (Bytes{0x62, 0x01, 0x40 | 19}));
            }
        }
        // The depacketiser takes datagrams, so the payloads get a bare 12-byte header: 0x80 means
        // RTP version 2 without an extension. The other header fields stay zero.
        std::vector<Bytes> raw;
        for (const auto& p : packets) {
            Bytes d(12);
            d[0] = 0x80;
            d.insert(d.end(), p.payload.begin(), p.payload.end());
            raw.push_back(d);
        }
        const auto nals = rtptest::Depacketise(raw, c.codec == 1);
        ASSERT_EQ(nals.size(), 1u);
        EXPECT_EQ(nals[0].unit, unit);
    }
}

// A frame's packets leave in batches, and runs of equal-sized ones as offloaded datagrams where
// the kernel takes them: the datagrams are the same with and without the offload, in order and
// numbered without a gap, also for a unit of more fragments than a batch holds.
TEST_F(VideoSinkTest, BatchedAndOffloadedSendsPutTheSameDatagramsOnTheWire) {
    // Mixes runs of full-sized fragments with short packets, so equal-sized runs begin and end
    // inside a frame. The slice of 200000 bytes gives 199999 / 1348, rounded up to 149 fragments.
    const Bytes frame = AnnexB({H264Unit(0x67, 12), H264Unit(0x68, 5), H264Slice(0x65, 0, 7, 200000),
                                H264Slice(0x65, 500, 7, 1351), H264Slice(0x65, 900, 7, 30)});
    std::vector<Bytes> sent[2];
    for (const bool offload : {true, false}) {
        SCOPED_TRACE(offload ? "offload allowed" : "one message per packet");
        auto sink = MakeSink(0);
        sink->Stream().AllowSegmentOffload(offload);
        for (uint32_t n = 0; n < 3; ++n) sink->ProcessFrame(frame.data(), frame.size(), Config(n), nullptr, 0);
        // The flag is the index: 1 holds the run with the offload allowed, 0 the one without.
        sent[offload] = capture.Drain(300);
        // Where the kernel refuses the offload this check is skipped, and the comparison of the
        // two runs still applies.
        if (sink->Stream().SegmentOffloadActive()) {
            EXPECT_GT(sink->Stream().SegmentedSends(), 0u);
        }
    }
    // Per frame: 2 parameter sets, 149 fragments of the large slice, 2 of the next, 1 packet.
    ASSERT_EQ(sent[0].size(), 3u * (2 + 149 + 2 + 1));
    ASSERT_EQ(sent[1].size(), sent[0].size());
    // Whole datagrams are compared, headers included. That works because both sinks number from
    // zero, use the same SSRC and get records with the same contents.
    for (size_t i = 0; i < sent[0].size(); ++i) ASSERT_EQ(sent[1][i], sent[0][i]) << "datagram " << i;
    for (size_t i = 0; i < sent[0].size(); ++i) {
        const RtpPacket p = rtptest::ParseRtp(sent[0][i]);
        ASSERT_TRUE(p.valid);
        EXPECT_EQ(p.sequence, static_cast<uint16_t>(i));
    }
}

TEST_F(VideoSinkTest, SliceDescriptorsOfAThreeSliceFrame) {
    const Bytes sps = {0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02, 0x80};
    const Bytes pps = {0x68, 0xCE, 0x3C, 0x80};
    // The slices begin at macroblocks 0, 120 and 240. The middle one has 2999 bytes after its
    // header, which at 1348 per fragment makes three packets.
    const Bytes s0 = H264Slice(0x65, 0, 7), s1 = H264Slice(0x65, 120, 7, 3000), s2 = H264Slice(0x65, 240, 7);
    const Bytes frame = AnnexB({sps, pps, s0, s1, s2});
    auto sink = MakeSink(0, 1450, false, 1);
    sink->ProcessFrame(frame.data(), frame.size(), Config(4, true), nullptr, 0);
    const auto packets = Packets();
    ASSERT_EQ(packets.size(), 7u);  // the middle slice in three fragments

    // Word 0 has its top bit set at the start of a frame, word 1 holds the first and last
    // macroblock, word 2 the slice type and word 3 the slice's index in the frame. Parameter sets
    // have all ones in the last three. A slice ends one before the next begins, so the first is 0
    // to 119; the last has no successor and gets 0xFFFF as its end.
    struct Expect {
        uint32_t word0, word1, word2, word3;
    };
    const Expect expected[] = {
        {0x80000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},  // SPS, first of the frame
        {0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},           // PPS
        {0, (0u << 16) | 119, 7, 0},
        {0, (120u << 16) | 239, 7, 1},
        {0, (120u << 16) | 239, 7, 1},
        {0, (120u << 16) | 239, 7, 1},
        {0, (240u << 16) | 0xFFFF, 7, 2},
    };
    for (size_t i = 0; i < packets.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(packets[i].SliceWord(0), expected[i].word0);
        EXPECT_EQ(packets[i].SliceWord(1), expected[i].word1);
        EXPECT_EQ(packets[i].SliceWord(2), expected[i].word2);
        EXPECT_EQ(packets[i].SliceWord(3), expected[i].word3);
        // The metadata fills the first 40 bytes of the extension, ahead of the descriptor, which
        // differs between packets.
        EXPECT_EQ(0, std::memcmp(packets[i].extension.data(), packets[0].extension.data(), 40))
            << "every packet carries the frame's metadata";
        EXPECT_EQ(packets[i].sequence, static_cast<uint16_t>(i));
    }
    ASSERT_EQ(tx.events.size(), 2u);
    EXPECT_TRUE(tx.events[0].begin);
    EXPECT_FALSE(tx.events[1].begin);
    EXPECT_EQ(tx.events[1].eye, 1u);
    EXPECT_EQ(tx.events[1].frameNumber, 4u);
}

TEST_F(VideoSinkTest, ParameterSetsAreSentAgainBeforeEveryKeyFrameFromOneCopyPerId) {
    const Bytes sps = {0x67, 0x42, 0xC0, 0x1E, 0xDA};  // id 0 (ue "1" after 24 bits: 0xDA)
    const Bytes pps = {0x68, 0xCE, 0x3C, 0x80};        // id 0
    const Bytes idr = H264Slice(0x65, 0, 7);
    const Bytes p = H264Slice(0x41, 0, 5);
    // The true argument turns on the repeated parameter sets.
    auto sink = MakeSink(0, 1450, true);
    const Bytes key = AnnexB({sps, pps, idr});
    const Bytes delta = AnnexB({p});

    sink->ProcessFrame(key.data(), key.size(), Config(0, true), nullptr, 0);
    auto packets = Packets();
    ASSERT_EQ(packets.size(), 3u) << "nothing stored yet before the first key frame";

    sink->ProcessFrame(delta.data(), delta.size(), Config(1), nullptr, 0);
    EXPECT_EQ(Packets().size(), 1u) << "no copies before other frames";

    // Five packets are the stored SPS and PPS, then the frame's own SPS, PPS and slice. Ten rounds
    // with the same ids would expose a store that adds a copy per key frame, since the count would
    // grow.
    for (uint32_t frame = 2; frame < 12; ++frame) {
        SCOPED_TRACE(frame);
        sink->ProcessFrame(key.data(), key.size(), Config(frame, true), nullptr, 0);
        packets = Packets();
        ASSERT_EQ(packets.size(), 5u) << "one stored SPS and PPS, however many key frames went by";
        EXPECT_EQ(packets[0].payload, sps);
        EXPECT_EQ(packets[1].payload, pps);
        // The repeated sets go out ahead of the frame with the start bit set, and the frame's own
        // first unit has it as well.
        EXPECT_EQ(packets[0].SliceWord(0), 0x80000000u);
        EXPECT_EQ(packets[1].SliceWord(0), 0x80000000u);
        EXPECT_EQ(packets[2].SliceWord(0), 0x80000000u) << "the frame's own first unit";
        EXPECT_EQ(packets[3].SliceWord(0), 0u);
        EXPECT_FALSE(packets[0].marker);
        EXPECT_TRUE(packets[4].marker);
    }
}

// A slice's descriptor names its last macroblock, which is known once the next slice arrives. The
// sink therefore holds a slice back until the next call or the last flag, yet the packets must
// look like those of a whole frame.
TEST_F(VideoSinkTest, SlicesOneAtATimeMatchTheWholeFrame) {
    const Bytes s0 = H264Slice(0x41, 0, 5), s1 = H264Slice(0x41, 50, 5, 2000), s2 = H264Slice(0x41, 100, 5);
    auto sink = MakeSink(0);
    FrameConfig* cfg = Config(9);
    const std::vector<Bytes> slices = {AnnexB({s0}), AnnexB({s1}), AnnexB({s2})};
    for (size_t i = 0; i < slices.size(); ++i) {
        // The three calls share one record, which the sink frees after the last. The returned size
        // includes the start code.
        EXPECT_EQ(sink->ProcessSlice(slices[i].data(), slices[i].size(), cfg, i + 1 == slices.size()),
                  slices[i].size());
        if (i == 0) {
            EXPECT_EQ(tx.events.size(), 1u) << "the frame begins with its first slice";
        }
    }
    const auto packets = Packets();
    // The outer slices fit one packet; the middle one has 1999 bytes after its header and takes
    // two.
    ASSERT_EQ(packets.size(), 4u);
    EXPECT_EQ(packets[0].SliceWord(0), 0x80000000u);
    // First macroblock 0 in the upper half and 49 in the lower, one before the next slice's 50.
    EXPECT_EQ(packets[0].SliceWord(1), 49u);
    EXPECT_EQ(packets[0].SliceWord(3), 0u);
    EXPECT_EQ(packets[1].SliceWord(1), (50u << 16) | 99);
    EXPECT_EQ(packets[1].SliceWord(3), 1u);
    EXPECT_EQ(packets[3].SliceWord(1), (100u << 16) | 0xFFFF);
    EXPECT_EQ(packets[3].SliceWord(3), 2u);
    for (size_t i = 0; i < packets.size(); ++i) EXPECT_EQ(packets[i].marker, i == 3) << i;
    ASSERT_EQ(tx.events.size(), 2u);
    EXPECT_FALSE(tx.events[1].begin);

    // A frame of one slice: begin and done once, one packet with the marker.
    const Bytes only = AnnexB({H264Slice(0x65, 0, 7)});
    sink->ProcessSlice(only.data(), only.size(), Config(10), true);
    const auto single = Packets();
    ASSERT_EQ(single.size(), 1u);
    EXPECT_TRUE(single[0].marker);
    EXPECT_EQ(single[0].SliceWord(0), 0x80000000u) << "the frame start does not depend on the callback";
    // Two events from the three-slice frame and two from this one.
    EXPECT_EQ(tx.events.size(), 4u);
}

// An encoder may deliver SPS, PPS and the first slice in one buffer. They must be split into
// packets, and the slice among them must still get its index and range, whether or not it is also
// the frame's last.
TEST_F(VideoSinkTest, ParameterSetsDeliveredWithASliceGoInPacketsOfTheirOwn) {
    const Bytes sps = {0x67, 0x42, 0xC0, 0x1E, 0xDA};
    const Bytes pps = {0x68, 0xCE, 0x3C, 0x80};
    const Bytes s0 = H264Slice(0x65, 0, 7), s1 = H264Slice(0x65, 60, 7);
    for (bool lastSliceCarriesThem : {false, true}) {
        SCOPED_TRACE(lastSliceCarriesThem ? "with the frame's only slice" : "with the first of two slices");
        auto sink = MakeSink(0);
        FrameConfig* cfg = Config(0, true);
        const Bytes first = AnnexB({sps, pps, s0});
        const Bytes second = AnnexB({s1});
        sink->ProcessSlice(first.data(), first.size(), cfg, lastSliceCarriesThem);
        if (!lastSliceCarriesThem) sink->ProcessSlice(second.data(), second.size(), cfg, true);
        const auto packets = Packets();
        ASSERT_EQ(packets.size(), lastSliceCarriesThem ? 3u : 4u);
        EXPECT_EQ(packets[0].payload, sps);
        EXPECT_EQ(packets[1].payload, pps);
        EXPECT_EQ(packets[2].payload, s0);
        EXPECT_EQ(packets[0].SliceWord(0), 0x80000000u);
        EXPECT_EQ(packets[2].SliceWord(3), 0u) << "the slice among them is numbered";
        // Without a following slice the end is open, 0xFFFF; otherwise it is 59, one before the
        // second slice's 60.
        EXPECT_EQ(packets[2].SliceWord(1), lastSliceCarriesThem ? 0xFFFFu : 59u);
        EXPECT_EQ(packets.back().marker, true);
        EXPECT_EQ(packets[2].marker, lastSliceCarriesThem);
    }
}

TEST_F(VideoSinkTest, FramesThatCannotBeSentStillEnd) {
    auto sink = MakeSink(0);
    // One zero before the 1 doesn't make a start code, which needs at least two.
    const Bytes noStartCode = {0, 1, 0x41, 0x9A};
    struct Case {
        const char* name;
        bool slice;
        const uint8_t* data;
        size_t size;
    };
    const Case cases[] = {
        {"empty frame", false, nullptr, 0},
        {"frame without a start code", false, noStartCode.data(), noStartCode.size()},
        {"empty last slice", true, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The sink and the recorder are shared by the cases, so the events of the previous one
        // have to go.
        tx.events.clear();
        if (c.slice) {
            const Bytes first = AnnexB({H264Slice(0x41, 0, 5)});
            FrameConfig* cfg = Config(3);
            sink->ProcessSlice(first.data(), first.size(), cfg, false);
            // An empty last call brings no data but still ends the frame, which releases the slice
            // held back by the call before it.
            sink->ProcessSlice(c.data, c.size, cfg, true);
            const auto packets = Packets();
            ASSERT_EQ(packets.size(), 1u) << "the held-back slice goes out as the last";
            EXPECT_TRUE(packets[0].marker);
        } else {
            EXPECT_EQ(sink->ProcessFrame(c.data, c.size, Config(3), nullptr, 0), 0u);
        }
        // Begin and done pair up, so the other eye is not held back; the record is freed (the
        // address sanitizer build reports it otherwise).
        ASSERT_EQ(tx.events.size(), 2u);
        EXPECT_TRUE(tx.events[0].begin);
        EXPECT_FALSE(tx.events[1].begin);
    }
    // A missing start code on a middle slice changes nothing held back.
    const Bytes first = AnnexB({H264Slice(0x41, 0, 5)});
    FrameConfig* cfg = Config(4);
    sink->ProcessSlice(first.data(), first.size(), cfg, false);
    // The buffer counts as consumed although no unit was found in it, and the frame stays open for
    // the last slice. The two packets at the end are the first and the last slice.
    EXPECT_EQ(sink->ProcessSlice(noStartCode.data(), noStartCode.size(), cfg, false), noStartCode.size());
    const Bytes last = AnnexB({H264Slice(0x41, 30, 5)});
    sink->ProcessSlice(last.data(), last.size(), cfg, true);
    EXPECT_EQ(Packets().size(), 2u);
}

TEST_F(VideoSinkTest, MtuTooSmallForAFragmentMakesAStreamThatSendsNothing) {
    // One byte under the minimum leaves no room for a fragment with data in it. MakeSink itself
    // checks that connecting fails here.
    auto sink = MakeSink(0, HLXVideoRTPSink::MinimumMtu() - 1);
    EXPECT_TRUE(log.contains("is below the"));
    EXPECT_FALSE(sink->Stream().IsValid());
    const Bytes frame = AnnexB({H264Unit(0x41, 500)});
    EXPECT_EQ(sink->ProcessFrame(frame.data(), frame.size(), Config(0), nullptr, 0), 0u);
    EXPECT_TRUE(Packets().empty());

    // HEVC is used at the exact minimum because its fragments carry three header bytes, one more
    // than those of H.264.
    auto smallest = MakeSink(1, HLXVideoRTPSink::MinimumMtu());
    Bytes hevcUnit = H264Unit(0x02, 500);
    hevcUnit[1] = 0x01;
    const Bytes hevcFrame = AnnexB({hevcUnit});
    smallest->ProcessFrame(hevcFrame.data(), hevcFrame.size(), Config(0), nullptr, 0);
    const auto packets = Packets();
    // The two header bytes of the 500-byte unit travel in the fragment headers, which leaves 498
    // bytes at one per packet.
    ASSERT_EQ(packets.size(), 498u) << "one byte of the unit per fragment";
    std::vector<Bytes> raw;
    for (const auto& p : packets) {
        Bytes d(12);
        d[0] = 0x80;
        d.insert(d.end(), p.payload.begin(), p.payload.end());
        raw.push_back(d);
    }
    const auto nals = rtptest::Depacketise(raw, true);
    ASSERT_EQ(nals.size(), 1u);
    EXPECT_EQ(nals[0].unit, hevcUnit);
}

}  // namespace
