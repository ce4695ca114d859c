// Reading what the headset needs from the encoder's output: the bit reader, the slice headers
// of both codecs, the HEVC SPS, and the cutting of a frame into NAL units.
#include <gtest/gtest.h>

#include "bit_writer.h"
#include "plat/log_capture.h"
#include "rtp/BitstreamSource.h"
#include "rtp/NalSplitter.h"
#include "rtp/SliceHeaderParser.h"
#include "rtp/ZeroPairScan.h"
#include "rtp_test_support.h"

namespace {

using namespace HLX;
using rtptest::BitWriter;
using rtptest::Bytes;

// Builds small bitstreams by hand and checks what the parsers read from them, from single bit
// fields up to whole frames. The slice and SPS helpers write fields with BitWriter, escape the
// result and put a NAL header in front; AnnexB then joins such units into a frame for NalSplitter.
// Slice positions depend on the layers below: an HEVC slice address can only be read with the
// geometry of its SPS, and a slice's last block comes from the first block of the next. Malformed
// input must yield the unknown or failure value, and in several tests a log line as well.
TEST(BitstreamSource, ReadsFieldsAndExpGolombCodes) {
    BitWriter w;
    w.Put(0b101, 3);
    w.Ue(0);
    w.Ue(1);
    w.Ue(2);
    w.Ue(7);
    w.Ue(1000000);
    // The next value up, 0xFFFFFFFF, is what DecodeExpGolomb returns on failure, so it can't stand
    // for a decoded number.
    w.Ue(0xFFFFFFFEu);  // the longest code that still fits: 63 bits
    // The fields before this take 119 bits, so these 32 start at the last bit of a byte and spread
    // over five bytes.
    w.Put(0xDEADBEEF, 32);
    const Bytes data = w.Finish();
    BitstreamSource bits(data.data(), data.size());
    EXPECT_EQ(bits.ReadBits(3), 0b101u);
    EXPECT_EQ(bits.DecodeExpGolomb(), 0u);
    EXPECT_EQ(bits.DecodeExpGolomb(), 1u);
    EXPECT_EQ(bits.DecodeExpGolomb(), 2u);
    EXPECT_EQ(bits.DecodeExpGolomb(), 7u);
    EXPECT_EQ(bits.DecodeExpGolomb(), 1000000u);
    EXPECT_EQ(bits.DecodeExpGolomb(), 0xFFFFFFFEu);
    EXPECT_EQ(bits.ReadBits(32), 0xDEADBEEFu);
    // A read of no bits gives zero and is no failure, even this near the end.
    EXPECT_EQ(bits.ReadBits(0), 0u);
    EXPECT_FALSE(bits.Failed());
}

TEST(BitstreamSource, RefusesReadsPastTheEndAndOverlongCodes) {
    plat::LogCapture log;
    struct Case {
        const char* name;
        Bytes data;
        int op;  // 0 ReadBits(n), 1 SkipBits(n), 2 DecodeExpGolomb
        uint32_t n;
    };
    // The 33-bit read has 72 bits to draw on, so it is the width that is refused there, not the
    // length. In the cut-off code, 15 zeros and a one call for 15 more bits, and none are left.
    const Case cases[] = {
        {"read past the end", {0xFF}, 0, 9},        {"read of more than 32 bits", {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, 33},
        {"skip past the end", {0xFF, 0xFF}, 1, 17}, {"code cut off by the end", {0x00, 0x01}, 2, 0},
        {"all zeros", {0, 0, 0, 0, 0, 0}, 2, 0},    {"empty", {}, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BitstreamSource bits(c.data.data(), c.data.size());
        if (c.op == 0) bits.ReadBits(c.n);
        if (c.op == 1) bits.SkipBits(c.n);
        if (c.op == 2) {
            EXPECT_EQ(bits.DecodeExpGolomb(), 0xFFFFFFFFu);
        }
        EXPECT_TRUE(bits.Failed());
        // Once failed, it stays failed and reads nothing more.
        bits.ReadBits(1);
        EXPECT_TRUE(bits.Failed());
    }
    // The capture spans the whole loop, so each message has to come from at least one case, not
    // from every one.
    EXPECT_TRUE(log.contains("GolombIn in 0"));
    EXPECT_TRUE(log.contains("not enough bits remaining in bitstream"));
}

// Builds an escaped H.264 slice unit: the header byte, the three leading codes and 24 filler bits.
// bodyBytes is the least size of the whole unit, header byte included.
Bytes H264Slice(uint8_t header, uint32_t firstMb, uint32_t sliceType, size_t bodyBytes = 20) {
    BitWriter w;
    w.Ue(firstMb);
    w.Ue(sliceType);
    w.Ue(0);  // pic_parameter_set_id
    w.Put(0x5A5A5A, 24);
    Bytes unit = {header};
    Bytes body = BitWriter::Escape(w.Finish());
    unit.insert(unit.end(), body.begin(), body.end());
    // The max keeps a longer header from being cut, and padding with 0x55 can't create a start
    // code.
    unit.resize(std::max(unit.size(), bodyBytes), 0x55);
    return unit;
}

TEST(SliceHeaders, H264FirstMacroblockAndSliceType) {
    struct Case {
        const char* name;
        Bytes unit;
        uint32_t firstMb, sliceType;
    };
    // The two fields fail separately: 0x80 holds a complete code for 0 and then seven zeros, so
    // firstMb is 0 while sliceType stays unknown. In the last case 32 zeros come before the one,
    // which would make a code of 65 bits, past the 63 that fit. 14399 is the last macroblock of a
    // 2560x1440 picture, 160 by 90.
    const Case cases[] = {
        {"IDR slice at the top", H264Slice(0x65, 0, 7), 0, 7},
        {"P slice further down", H264Slice(0x41, 85, 5), 85, 5},
        {"large picture", H264Slice(0x41, 14399, 0), 14399, 0},
        {"window of zeros", {0x41, 0, 0, 0, 0, 0, 0, 0, 0}, kUnknownSliceField, kUnknownSliceField},
        {"header only", {0x41}, kUnknownSliceField, kUnknownSliceField},
        {"second code cut off by the unit's end", {0x41, 0x80}, 0, kUnknownSliceField},
        // An alpha slice's header: first unit 0, then the payload length where a slice type would be.
        {"no slice type after the first unit", {0x05, 0x80, 0, 0, 0, 0, 0x01, 0x2C, 0xE0}, 0, kUnknownSliceField},
        {"too long a code", {0x41, 0, 0, 0, 0, 0x80, 0, 0, 0}, kUnknownSliceField, kUnknownSliceField},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SliceFields f = ParseH264SliceHeader(c.unit.data(), c.unit.size());
        EXPECT_EQ(f.firstMb, c.firstMb);
        EXPECT_EQ(f.sliceType, c.sliceType);
    }
}

TEST(SliceHeaders, H264HeaderWithEmulationPreventionIsReadAsMeant) {
    // A first_mb code of 22 zeros, a one and 22 zero bits puts 00 00 02 into the raw bytes.
    BitWriter w;
    // The code's trailing zeros run on into the slice type's code and give 00 00 01 as well, so
    // Escape puts in two extra bytes.
    w.Put(0, 22);
    w.Put(1, 1);
    w.Put(0, 22);
    w.Ue(5);
    const Bytes raw = w.Finish();
    Bytes unit = {0x41};
    const Bytes escaped = BitWriter::Escape(raw);
    ASSERT_NE(escaped.size(), raw.size()) << "the example must need escaping";
    unit.insert(unit.end(), escaped.begin(), escaped.end());
    const SliceFields f = ParseH264SliceHeader(unit.data(), unit.size());
    EXPECT_EQ(f.sliceType, 5u);
    // The code is a one and 22 zeros, 2^22, and the value is one less: 4194303. An escape byte
    // left in place would add set bits to it and shift the slice type.
    EXPECT_EQ(f.firstMb, (1u << 22) - 1);
}

// An HEVC SPS as an encoder writes it, with the fields the geometry depends on.
Bytes HevcSps(uint32_t width, uint32_t height, uint32_t log2MinCbMinus3, uint32_t log2Diff, uint32_t subLayers = 1,
              bool conformance = false) {
    // The variable-length codes move everything behind them, so a reader has to walk through all
    // of these fields in order to reach the block sizes near the end.
    BitWriter w;
    w.Put(0, 4);              // vps id
    w.Put(subLayers - 1, 3);  // max_sub_layers_minus1
    w.Put(1, 1);
    // profile_tier_level: profile space/tier/idc, compatibility, 4 flags, 43+1 bits, level.
    w.Put(1, 8);
    w.Put(0x60000000, 32);
    w.Put(0b1001, 4);
    w.Put(0, 44);  // long zero run: the escaping that moved the fixed-offset reading
    w.Put(93, 8);
    // The two bits say that no profile but a level follows for this lower sub-layer, which is why
    // the later loop writes one 8-bit level for each.
    for (uint32_t i = 0; i + 1 < subLayers; ++i) w.Put(0b01, 2);  // level present only
    // Fills the flags up to eight pairs. With three sub-layers, two pairs are real and six are
    // padding, 16 bits in all; with one sub-layer nothing is written.
    if (subLayers > 1)
        for (uint32_t i = subLayers - 1; i < 8; ++i) w.Put(0, 2);
    for (uint32_t i = 0; i + 1 < subLayers; ++i) w.Put(90, 8);
    w.Ue(0);  // sps id
    w.Ue(1);  // 4:2:0
    w.Ue(width);
    w.Ue(height);
    w.Put(conformance, 1);
    // The four cropping offsets exist only when the flag is set, so a reader that ignores the flag
    // loses its place.
    if (conformance)
        for (int i = 0; i < 4; ++i) w.Ue(i);
    // The two bit depths and the length of the picture order count: no part of the geometry, but
    // they must be read past.
    w.Ue(0);
    w.Ue(0);
    w.Ue(4);
    w.Put(1, 1);  // ordering info for all sub-layers
    // With the flag above set, there is one group of three codes for each sub-layer; otherwise
    // there would be a single group.
    for (uint32_t i = 0; i < subLayers; ++i) {
        w.Ue(1);
        w.Ue(0);
        w.Ue(0);
    }
    // The block size is the sum of these two and 3: 0 + 3 + 3 gives 6, blocks of 64 pixels.
    w.Ue(log2MinCbMinus3);
    w.Ue(log2Diff);
    w.Ue(0);
    w.Ue(3);
    Bytes unit = {0x42, 0x01};
    const Bytes body = BitWriter::Escape(w.Finish());
    unit.insert(unit.end(), body.begin(), body.end());
    return unit;
}

TEST(SliceHeaders, HevcSpsGivesTheSliceAddressGeometry) {
    struct Case {
        const char* name;
        Bytes sps;
        uint32_t ctbLog2, addressBits;
    };
    // The address needs enough bits to number every block, with partial blocks rounded up. 640x360
    // in 16-pixel blocks is 40 by 23, or 920, which takes 10 bits; 1280x720 in 64-pixel blocks is
    // 20 by 12, or 240, which takes 8.
    const Case cases[] = {
        {"1920x1920, 64-pixel blocks: 30x30 blocks", HevcSps(1920, 1920, 0, 3), 6, 10},
        {"256x256, 32-pixel blocks: 8x8", HevcSps(256, 256, 0, 2), 5, 6},
        {"640x360, 16-pixel blocks: 40x23", HevcSps(640, 360, 0, 1, 1, true), 4, 10},
        {"three sub-layers", HevcSps(1280, 720, 0, 3, 3), 6, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HevcSliceGeometry g;
        ASSERT_TRUE(ParseHevcSps(c.sps.data(), c.sps.size(), g));
        EXPECT_EQ(g.ctbLog2Size, c.ctbLog2);
        EXPECT_EQ(g.sliceAddressBits, c.addressBits);
    }
    // The last one adds up to 3 + 5 = 8, above the largest block size of 6 (64 pixels).
    const Bytes broken[] = {
        {0x42, 0x01, 0x01, 0x60},          // cut off in the profile
        HevcSps(4000000000u, 1080, 0, 3),  // a side no level allows: no address would fit 32 bits
        HevcSps(1920, 1080, 0, 5),         // 256-pixel blocks
    };
    for (const Bytes& sps : broken) {
        HevcSliceGeometry g;
        EXPECT_FALSE(ParseHevcSps(sps.data(), sps.size(), g));
        EXPECT_EQ(g.sliceAddressBits, 0u) << "a failed parse leaves the geometry alone";
        // 0 and 5 are the values of a fresh HevcSliceGeometry, so the parser may write its result
        // only once the whole parse has succeeded.
        EXPECT_EQ(g.ctbLog2Size, 5u);
    }
}

// Builds an escaped HEVC slice unit. addressBits must match the SPS the slice is read with, or the
// slice type lands at the wrong bit.
Bytes HevcSlice(uint32_t nalType, bool first, uint32_t address, uint32_t addressBits, uint32_t sliceType) {
    BitWriter w;
    w.Put(first, 1);
    // Types from 16 up, the random access pictures, carry one more flag before the parameter set
    // id.
    if (nalType >= 16) w.Put(0, 1);
    w.Ue(0);
    // A first slice has no address field at all; its position is 0 by definition.
    if (!first) w.Put(address, static_cast<int>(addressBits));
    w.Ue(sliceType);
    w.Put(0x3C3C3C3C, 32);
    // The type sits one bit up in the first header byte: 19 becomes 0x26.
    Bytes unit = {static_cast<uint8_t>(nalType << 1), 0x01};
    const Bytes body = BitWriter::Escape(w.Finish());
    unit.insert(unit.end(), body.begin(), body.end());
    return unit;
}

TEST(SliceHeaders, HevcSliceAddressInSixteenPixelUnits) {
    HevcSliceGeometry g64{10, 6};
    HevcSliceGeometry g16{10, 4};
    struct Case {
        const char* name;
        Bytes unit;
        HevcSliceGeometry geometry;
        uint32_t firstMb, sliceType;
    };
    // A 64-pixel block covers 4 by 4 units of 16 pixels, so block 450 starts at 450 * 16 = 7200;
    // with 16-pixel blocks the factor is 1. The short unit ends within the parameter set id,
    // before either field is known.
    const Case cases[] = {
        {"first slice of an IDR", HevcSlice(19, true, 0, 10, 2), g64, 0, 2},
        {"64-pixel block 450 is 7200 units", HevcSlice(1, false, 450, 10, 1), g64, 7200, 1},
        {"16-pixel blocks count as they are", HevcSlice(1, false, 450, 10, 0), g16, 450, 0},
        {"cut short", {0x02, 0x01, 0x00}, g64, kUnknownSliceField, kUnknownSliceField},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t type = (c.unit[0] >> 1) & 0x3F;
        const SliceFields f = ParseHevcSliceHeader(c.unit.data(), c.unit.size(), type, c.geometry);
        EXPECT_EQ(f.firstMb, c.firstMb);
        EXPECT_EQ(f.sliceType, c.sliceType);
    }
}

// startCode is the length of the start code, 3 or 4: that many bytes less one are zeros, and a one
// follows.
Bytes AnnexB(const std::vector<Bytes>& units, size_t startCode = 4) {
    Bytes out;
    for (const auto& u : units) {
        out.insert(out.end(), startCode - 1, 0);
        out.push_back(1);
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

TEST(NalSplitting, StartCodesOfThreeAndFourBytesAndRecordsOfEachUnit) {
    const Bytes sps = {0x67, 0x42, 0xC0, 0x1E, 0x11};
    const Bytes pps = {0x68, 0xCE, 0x3C, 0x80};
    const Bytes s0 = H264Slice(0x65, 0, 7), s1 = H264Slice(0x65, 40, 7), s2 = H264Slice(0x65, 80, 7);
    for (size_t startCode : {3u, 4u}) {
        SCOPED_TRACE(startCode);
        const Bytes frame = AnnexB({sps, pps, s0, s1, s2}, startCode);
        NalSplitter splitter(VideoCodec::H264);
        std::vector<NalUnitRecord> records;
        splitter.SplitNalUnits(frame.data(), frame.size(), records);
        ASSERT_EQ(records.size(), 5u);
        const Bytes* units[] = {&sps, &pps, &s0, &s1, &s2};
        for (size_t i = 0; i < 5; ++i) {
            // The offset points past the start code at the header byte. With four-byte codes the
            // extra zero must not be counted to the unit before it.
            EXPECT_EQ(Bytes(frame.begin() + static_cast<long>(records[i].offset),
                            frame.begin() + static_cast<long>(records[i].offset + records[i].size)),
                      *units[i])
                << i;
            // The marker belongs to the frame's last unit alone.
            EXPECT_EQ(records[i].marker, i == 4);
        }
        // Parameter sets are no slices, so they have neither a position nor a type.
        EXPECT_EQ(records[0].firstMb, kUnknownSliceField);
        EXPECT_EQ(records[0].sliceType, kUnknownSliceField);
        EXPECT_EQ(records[2].firstMb, 0u);
        // One less than where the next slice starts: 40 - 1.
        EXPECT_EQ(records[2].lastMb, 39u);
        EXPECT_EQ(records[3].lastMb, 79u);
        EXPECT_EQ(records[4].lastMb, kUnknownSliceField) << "the last slice runs to the picture's end";
        EXPECT_EQ(records[4].sliceType, 7u);
    }
}

TEST(NalSplitting, RefusesDataWithoutAStartCode) {
    const Bytes unit = H264Slice(0x41, 0, 5);
    struct Case {
        const char* name;
        Bytes prefix;
    };
    // The slice behind the prefix holds no pair of zeros, so the prefix alone decides whether a
    // start code is found.
    const Case cases[] = {{"one zero", {0, 1}}, {"no zero", {1}}, {"zeros without a one", {0, 0, 0, 2}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::LogCapture log;
        Bytes frame = c.prefix;
        frame.insert(frame.end(), unit.begin(), unit.end());
        NalSplitter splitter(VideoCodec::H264);
        std::vector<NalUnitRecord> records;
        splitter.SplitNalUnits(frame.data(), frame.size(), records);
        EXPECT_TRUE(records.empty());
        EXPECT_TRUE(log.contains("There is no start-code at the begin of the NAL unit"));
    }
}

TEST(NalSplitting, SliceOffsetsFromTheEncoder) {
    const Bytes aud = {0x09, 0xF0};
    const Bytes s0 = H264Slice(0x41, 0, 5), s1 = H264Slice(0x41, 30, 5), s2 = H264Slice(0x41, 60, 5);
    const Bytes frame = AnnexB({aud, s0, s1, s2});
    // These offsets point at the start codes, not at the headers behind them. The AUD takes 4 + 2
    // bytes, so a is 6; slices are 20 bytes long, which makes b 30 and c 54.
    const uint32_t a = 6, b = a + 4 + static_cast<uint32_t>(s0.size()), c = b + 4 + static_cast<uint32_t>(s1.size());
    struct Case {
        const char* name;
        std::vector<uint32_t> offsets;
        size_t records;
        const char* message;
    };
    // b + 5 lies one byte past the slice's header byte, so no start code is found there and one
    // record fewer comes out. The AUD isn't in the offset list but still gets a record, hence four
    // records for three offsets.
    const Case cases[] = {
        {"each slice, a header unit before them", {a, b, c}, 4, nullptr},
        {"an offset past the frame is left out", {a, b, c, 100000}, 4, "lies outside the frame"},
        {"offsets out of order stay within the frame", {a, c, b}, 4, nullptr},
        {"an offset not at a start code", {a, b + 5, c}, 3, "There is no start-code"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        plat::LogCapture log;
        NalSplitter splitter(VideoCodec::H264);
        std::vector<NalUnitRecord> records;
        splitter.SplitBySliceOffsets(frame.data(), frame.size(), t.offsets.data(),
                                     static_cast<uint32_t>(t.offsets.size()), records);
        ASSERT_EQ(records.size(), t.records);
        // Must hold even when the last offset in the list was dropped.
        EXPECT_TRUE(records.back().marker) << "the frame's last unit always carries the marker";
        for (size_t i = 0; i + 1 < records.size(); ++i) EXPECT_FALSE(records[i].marker) << i;
        for (const auto& r : records) EXPECT_LE(r.offset + r.size, frame.size());
        if (t.message) {
            EXPECT_TRUE(log.contains(t.message));
        }
    }
    // Runs once more with good offsets to check the fields, which the loop leaves alone. Record 0
    // is the AUD, so the slices start at 1.
    NalSplitter splitter(VideoCodec::H264);
    std::vector<NalUnitRecord> records;
    const std::vector<uint32_t> offsets = {a, b, c};
    splitter.SplitBySliceOffsets(frame.data(), frame.size(), offsets.data(), 3, records);
    EXPECT_EQ(records[1].firstMb, 0u);
    EXPECT_EQ(records[1].lastMb, 29u);
    EXPECT_EQ(records[2].lastMb, 59u);
    // No offset follows the last slice, so its size comes from the end of the frame.
    EXPECT_EQ(records[3].size, s2.size());
}

TEST(NalSplitting, HevcSpsInTheFrameSetsTheGeometryForItsSlices) {
    const Bytes vps = {0x40, 0x01, 0x0C, 0x01};
    const Bytes sps = HevcSps(1920, 1920, 0, 3);
    const Bytes pps = {0x44, 0x01, 0xC1, 0x72};
    const Bytes s0 = HevcSlice(19, true, 0, 10, 2), s1 = HevcSlice(19, false, 450, 10, 2);
    // The SPS comes before the slices, as it does in a real stream: the splitter has to take in
    // its geometry during the same pass, or the second slice's address couldn't be read.
    const Bytes frame = AnnexB({vps, sps, pps, s0, s1});
    NalSplitter splitter(VideoCodec::HEVC);
    std::vector<NalUnitRecord> records;
    splitter.SplitNalUnits(frame.data(), frame.size(), records);
    ASSERT_EQ(records.size(), 5u);
    // 1920x1920 in 64-pixel blocks is 900 blocks, which need 10 bits.
    EXPECT_EQ(splitter.Geometry().sliceAddressBits, 10u);
    EXPECT_EQ(records[3].firstMb, 0u);
    EXPECT_EQ(records[3].lastMb, 7199u);
    EXPECT_EQ(records[4].firstMb, 7200u);
}

TEST(NalSplitting, ParameterSetIds) {
    BitWriter sps;
    // The id of an H.264 SPS comes after three fixed bytes, while a PPS starts with it.
    sps.Put(0x42C01E, 24);
    sps.Ue(3);
    Bytes h264Sps = {0x67};
    const Bytes body = sps.Finish();
    h264Sps.insert(h264Sps.end(), body.begin(), body.end());
    EXPECT_EQ(ParameterSetId(false, true, h264Sps.data(), h264Sps.size()), 3u);
    // 00101 is 5, less one gives 4.
    const Bytes h264Pps = {0x68, 0b00101000};  // ue 4
    EXPECT_EQ(ParameterSetId(false, false, h264Pps.data(), h264Pps.size()), 4u);
    const Bytes hevcSps = HevcSps(256, 256, 0, 2);
    EXPECT_EQ(ParameterSetId(true, true, hevcSps.data(), hevcSps.size()), 0u);
    const Bytes cut = {0x67};
    EXPECT_EQ(ParameterSetId(false, true, cut.data(), cut.size()), kUnknownSliceField);
}

// The start-code search at every instruction-set level this processor has: each finds the first
// pair of zeros from where it starts, wherever the pair lies against the vector blocks, passes
// over lone zeros, and reads nothing past the data (which the sanitizer builds would report).
TEST(NalSplitting, EveryScanLevelFindsTheFirstPairOfZeros) {
    // The noise comes from a fixed seed, so a failure can be repeated.
    Bytes noise(300);
    uint32_t seed = 12345;
    for (auto& b : noise) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(1 + (seed >> 24) % 255);  // never zero
    }
    // The plain byte-by-byte search is the yardstick; like FindZeroPair it gives the data's size
    // when there is no pair.
    const auto firstPair = [](const Bytes& d, size_t from) {
        for (size_t i = from; i + 1 < d.size(); ++i)
            if (d[i] == 0 && d[i + 1] == 0) return i;
        return d.size();
    };
    // The level is shared by the whole process, so it is put back at the end for the tests that
    // follow.
    const ScanLevel pinned = CurrentScanLevel();
    for (const ScanLevel level : {ScanLevel::Baseline, ScanLevel::Avx2, ScanLevel::Avx512}) {
        // A level this processor lacks can't be set and is passed over.
        if (!SetScanLevel(level)) continue;
        SCOPED_TRACE(ScanLevelName(level));
        // The sizes lie on and just around multiples of 32 and 64 bytes, where a vector loop hands
        // over to its remainder.
        for (const size_t size : {0u, 1u, 2u, 31u, 33u, 64u, 65u, 66u, 128u, 129u, 130u, 200u, 300u}) {
            // Where the pair lies; at size - 1 only a lone zero is left at the very end.
            for (size_t pair = 0; pair < size; ++pair) {
                // A copy of exactly this size, so that a read past the end leaves the heap block
                // and a sanitizer can see it.
                Bytes d(noise.begin(), noise.begin() + static_cast<long>(size));
                d[pair] = 0;
                if (pair + 1 < size) d[pair + 1] = 0;
                // Two bytes before an even pair and three before an odd one: pair 4 gives 2, pair
                // 5 gives 2 as well. The byte right before the pair stays nonzero, so the lone
                // zero can't join it.
                if (pair >= 3) d[pair - 2 - pair % 2] = 0;  // a lone zero just before it
                // Starting at pair + 1 leaves only the second zero in view, so the search must
                // report no pair.
                for (const size_t from : {size_t{0}, pair / 2, pair, pair + 1}) {
                    if (from > size) continue;
                    ASSERT_EQ(FindZeroPair(d.data(), from, size), firstPair(d, from))
                        << "size " << size << ", pair at " << pair << ", from " << from;
                }
            }
        }
    }
    SetScanLevel(pinned);
    EXPECT_EQ(CurrentScanLevel(), pinned);
}

}  // namespace
