#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "alpha/AlphaCoder.h"
#include "alpha/AlphaResidual.h"
#include "alpha_planes.h"
#include "alpha_reference_decoder.h"

namespace {

using alpha_test::Content;
using alpha_test::MakePlane;
using HLX::alpha::AlphaCoder;

struct Coded {
    HLX::alpha::CodedFrame frame;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> offsets;
};

Coded CodeFrame(AlphaCoder& coder, const std::vector<uint8_t>& plane, uint32_t rowPitch, const uint8_t* reference,
                uint32_t width, uint32_t height) {
    Coded c;
    c.bytes.resize(AlphaCoder::WorstCaseBytes(width, height));
    c.offsets.resize(9);
    c.frame = coder.Code(plane.data(), rowPitch, reference, c.bytes.data(), c.bytes.size(), c.offsets.data());
    c.bytes.resize(c.frame.bytes);
    return c;
}

std::vector<uint8_t> Payload(const Coded& c, const alpha_test::DecodedSlice& s) {
    const size_t start = s.offset + (s.offset == 0 ? 4 : 3) + 1 + 4 + 3;
    return {c.bytes.begin() + static_cast<long>(start), c.bytes.begin() + static_cast<long>(start + s.payloadBytes)};
}

// Largest difference between two planes; `coded` is tightly packed, `source` at rowPitch.
int MaxError(const std::vector<uint8_t>& source, uint32_t rowPitch, const std::vector<uint8_t>& decoded, uint32_t width,
             uint32_t height) {
    int worst = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            worst = std::max(worst, std::abs(int{source[static_cast<size_t>(y) * rowPitch + x]} -
                                             int{decoded[static_cast<size_t>(y) * width + x]}));
    return worst;
}

TEST(AlphaCoder, SliceHeadersAt1440) {
    AlphaCoder coder(1440, 1440, 4);
    const auto plane = MakePlane(Content::UiLike, 1440, 1440, 1536);
    const Coded c = CodeFrame(coder, plane, 1536, nullptr, 1440, 1440);
    ASSERT_TRUE(c.frame.ok);
    EXPECT_TRUE(c.frame.key);
    EXPECT_EQ(c.frame.slices, 9u);
    const std::vector<uint8_t> head(c.bytes.begin(), c.bytes.begin() + 9);
    EXPECT_EQ(head, (std::vector<uint8_t>{0, 0, 0, 1, 5, 0x80, 0, 0, 0}));
    alpha_test::ReferenceAlphaDecoder decoder(1440, 1440);
    std::string error;
    ASSERT_TRUE(decoder.Decode(c.bytes.data(), c.bytes.size(), &error)) << error;
    for (uint32_t s = 0; s < 9; ++s) {
        EXPECT_EQ(decoder.Slices()[s].firstUnit, 900u * s);
        EXPECT_EQ(decoder.Slices()[s].offset, c.offsets[s]);
        EXPECT_EQ(c.bytes[c.offsets[s] + (s == 0 ? 3 : 2)], 1);  // the start code ends at the offset's code
    }
}

// Heights the nine slices do not divide: every slice starts inside the plane, and the slices
// share the block rows so the first ones take one more (1440 keeps its ten rows each).
TEST(AlphaCoder, SlicesStayInsideThePlaneAtHeightsTheyDoNotDivide) {
    struct Case {
        uint32_t height;
        std::vector<uint32_t> firstBlockRows;
    };
    const Case cases[] = {
        {640, {0, 5, 10, 15, 20, 24, 28, 32, 36}},
        {160, {0, 2, 3, 4, 5, 6, 7, 8, 9}},
        {1080, {0, 8, 16, 24, 32, 40, 47, 54, 61}},
        {1440, {0, 10, 20, 30, 40, 50, 60, 70, 80}},
    };
    constexpr uint32_t kWidth = 96;  // six blocks a row
    for (const Case& k : cases) {
        SCOPED_TRACE(k.height);
        AlphaCoder coder(kWidth, k.height, 4);
        const auto plane = MakePlane(Content::UiLike, kWidth, k.height, kWidth);
        const Coded c = CodeFrame(coder, plane, kWidth, nullptr, kWidth, k.height);
        ASSERT_TRUE(c.frame.ok);
        alpha_test::ReferenceAlphaDecoder decoder(kWidth, k.height);
        std::string error;
        ASSERT_TRUE(decoder.Decode(c.bytes.data(), c.bytes.size(), &error)) << error;
        for (uint32_t s = 0; s < 9; ++s) EXPECT_EQ(decoder.Slices()[s].firstUnit, 6 * k.firstBlockRows[s]) << s;
        EXPECT_LE(MaxError(plane, kWidth, decoder.Plane(), kWidth, k.height), 2);
    }
}

// Slices coded side by side give the bytes and offsets one thread gives, key frames and the
// frames between them, for every kind of content and for a frame that does not fit.
TEST(AlphaCoder, SlicesCodedOnSeveralThreadsGiveTheSameBytes) {
    constexpr uint32_t kWidth = 200, kHeight = 330;
    for (Content content : {Content::Transparent, Content::Opaque, Content::UiLike, Content::Noise}) {
        SCOPED_TRACE(alpha_test::ContentName(content));
        AlphaCoder single(kWidth, kHeight, 3, 1), shared(kWidth, kHeight, 3, 4);
        std::vector<uint8_t> previous;
        for (uint32_t frame = 0; frame < 5; ++frame) {
            const auto plane = MakePlane(content, kWidth, kHeight, kWidth, frame, frame + 1);
            const uint8_t* reference = previous.empty() ? nullptr : previous.data();
            const Coded a = CodeFrame(single, plane, kWidth, reference, kWidth, kHeight);
            const Coded b = CodeFrame(shared, plane, kWidth, reference, kWidth, kHeight);
            ASSERT_TRUE(a.frame.ok);
            EXPECT_EQ(b.frame.ok, a.frame.ok);
            EXPECT_EQ(b.frame.key, a.frame.key);
            EXPECT_EQ(b.bytes, a.bytes) << "frame " << frame;
            EXPECT_EQ(b.offsets, a.offsets) << "frame " << frame;
            previous = plane;
        }
    }
    // Too small a buffer: refused alike, nothing written past it.
    AlphaCoder shared(kWidth, kHeight, 3, 4);
    const auto noise = MakePlane(Content::Noise, kWidth, kHeight, kWidth);
    std::vector<uint8_t> small(1000 + 16, 0xA5);
    std::vector<uint32_t> offsets(9);
    EXPECT_FALSE(shared.Code(noise.data(), kWidth, nullptr, small.data(), 1000, offsets.data()).ok);
    for (size_t i = 1000; i < small.size(); ++i) EXPECT_EQ(small[i], 0xA5);
}

// A digest (FNV-1a) of four frames coded in a row, a key frame, two between and a key frame
// again: their flags, bytes and slice offsets. plane(frame) gives each frame's plane.
template <typename Plane>
uint64_t SequenceDigest(uint32_t width, uint32_t height, uint32_t rowPitch, unsigned threads, Plane plane) {
    AlphaCoder coder(width, height, 3, threads);
    std::vector<uint8_t> previous;
    uint64_t digest = 14695981039346656037ull;
    const auto mix = [&digest](uint8_t byte) { digest = (digest ^ byte) * 1099511628211ull; };
    for (uint32_t frame = 0; frame < 4; ++frame) {
        const std::vector<uint8_t> current = plane(frame);
        const Coded c =
            CodeFrame(coder, current, rowPitch, previous.empty() ? nullptr : previous.data(), width, height);
        mix(c.frame.ok);
        mix(c.frame.key);
        for (uint8_t byte : c.bytes) mix(byte);
        for (uint32_t s = 0; s < c.frame.slices; ++s)
            for (uint32_t shift = 0; shift < 32; shift += 8) mix(static_cast<uint8_t>(c.offsets[s] >> shift));
        previous = current;
    }
    return digest;
}

// The bytes of whole sequences, on one thread and on four, for every kind of content at the eye
// size and at sizes the slices and blocks do not divide, as digests of the bytes the headsets
// have been receiving: a faster coder must send the same.
TEST(AlphaCoder, SequencesKeepTheirBytes) {
    struct Case {
        Content content;
        uint32_t width, height, rowPitch;
        uint64_t digest;
    };
    const Case cases[] = {
        {Content::Transparent, 1440, 1440, 1536, 0xb6a5b0b553e43ca3ull},
        {Content::Opaque, 1440, 1440, 1536, 0x08e4173f1f5db9e9ull},
        {Content::UiLike, 1440, 1440, 1536, 0x61f6a1d5a661022eull},
        {Content::Noise, 1440, 1440, 1536, 0xfe4995c08240da24ull},
        {Content::UiLike, 1450, 1450, 1536, 0x3e3fa7ee7df3a2ceull},
        {Content::Noise, 200, 330, 200, 0x08d7753eaff2fdf9ull},
        {Content::Noise, 100, 37, 128, 0xff81d641a71697a8ull},
        {Content::UiLike, 1832, 1920, 2048, 0xe8c8b60cc80f8c1full},
    };
    for (const Case& k : cases) {
        for (const unsigned threads : {1u, 4u}) {
            const uint64_t digest = SequenceDigest(k.width, k.height, k.rowPitch, threads, [&k](uint32_t frame) {
                return MakePlane(k.content, k.width, k.height, k.rowPitch, frame, frame + 1);
            });
            EXPECT_EQ(digest, k.digest) << alpha_test::ContentName(k.content) << " " << k.width << "x" << k.height
                                        << ", " << threads << " threads: " << std::hex << digest;
        }
    }
}

// Faint alpha (0 to 3) with specks of 254: a speck's prediction is often 0, where the one held
// residual rebuilds it two below, and every prediction after it in the block builds on that.
TEST(AlphaCoder, FaintPlanesWithOpaqueSpecksKeepTheirBytes) {
    struct Case {
        uint32_t width, height;
        uint64_t digest;
    };
    const Case cases[] = {{480, 480, 0xbf3bd0abaa7222f6ull}, {470, 475, 0x80aae8ad64da0fc8ull}};
    for (const Case& k : cases) {
        const auto faint = [&k](uint32_t frame) {
            std::vector<uint8_t> plane(static_cast<size_t>(k.width) * k.height);
            std::mt19937 random(frame + 1);
            for (uint8_t& a : plane) {
                const uint32_t v = random();
                a = v % 8 == 0 ? 254 : static_cast<uint8_t>((v >> 3) % 4);
            }
            return plane;
        };
        for (const unsigned threads : {1u, 4u}) {
            const uint64_t digest = SequenceDigest(k.width, k.height, k.width, threads, faint);
            EXPECT_EQ(digest, k.digest) << k.width << "x" << k.height << ", " << threads << " threads: " << std::hex
                                        << digest;
        }
    }
}

// The coder rebuilds a predicted pixel in a few steps of its own; the headset by the formula.
TEST(AlphaResidual, TheCodersReconstructionIsTheHeadsets) {
    for (uint32_t a = 0; a < 256; ++a) {
        for (uint32_t p = 0; p < 256; ++p) {
            const uint8_t residual = HLX::alpha::PredictedResidual(static_cast<uint8_t>(a), p);
            const int headset = a == 0 || a == 255 ? static_cast<int>(a)
                                                   : std::clamp(static_cast<int>(p) + 2 * (residual - 128), 0, 255);
            ASSERT_EQ(HLX::alpha::PredictedReconstruction(static_cast<uint8_t>(a), p), headset)
                << "alpha " << a << ", prediction " << p;
        }
    }
}

TEST(AlphaCoder, GoldenFrames) {
    struct Case {
        const char* name;
        Content first;
        Content second;
        uint8_t secondValue;                 // 0: use `second` as is; else a flat plane of this alpha for both frames
        std::vector<uint8_t> keyPayload;     // empty: not checked
        std::vector<uint8_t> secondPayload;  // every slice's payload of the second (non-key) frame
    };
    const Case cases[] = {
        {"transparent", Content::Transparent, Content::Transparent, 0, {}, {0xE0}},
        {"opaque", Content::Opaque, Content::Opaque, 0, {0xEF, 0xF8}, {0xEF, 0xF8}},
        {"unchanged mid-alpha", Content::Opaque, Content::Opaque, 100, {}, {0xF8}},
    };
    for (const Case& k : cases) {
        AlphaCoder coder(1440, 1440, 4);
        auto plane = MakePlane(k.first, 1440, 1440, 1440);
        if (k.secondValue) std::fill(plane.begin(), plane.end(), k.secondValue);
        const Coded key = CodeFrame(coder, plane, 1440, nullptr, 1440, 1440);
        const Coded next = CodeFrame(coder, plane, 1440, plane.data(), 1440, 1440);
        ASSERT_TRUE(key.frame.ok && next.frame.ok) << k.name;
        EXPECT_TRUE(key.frame.key) << k.name;
        EXPECT_FALSE(next.frame.key) << k.name;
        alpha_test::ReferenceAlphaDecoder decoder(1440, 1440);
        std::string error;
        ASSERT_TRUE(decoder.Decode(key.bytes.data(), key.bytes.size(), &error)) << k.name << ": " << error;
        for (const auto& s : decoder.Slices()) {
            if (!k.keyPayload.empty()) {
                EXPECT_EQ(Payload(key, s), k.keyPayload) << k.name;
            }
        }
        ASSERT_TRUE(decoder.Decode(next.bytes.data(), next.bytes.size(), &error)) << k.name << ": " << error;
        for (const auto& s : decoder.Slices()) EXPECT_EQ(Payload(next, s), k.secondPayload) << k.name;
        EXPECT_EQ(next.bytes.size(), 4 + 8 * 3 + 9 * (1 + 4 + 3 + k.secondPayload.size())) << k.name;
        EXPECT_EQ(next.bytes[4], 1) << k.name;
    }
}

TEST(AlphaCoder, ATransparentKeyFrameCodesOnlyItsUnpredictedBlocks) {
    AlphaCoder coder(1440, 1440, 4);
    const auto plane = MakePlane(Content::Transparent, 1440, 1440, 1440);
    const Coded c = CodeFrame(coder, plane, 1440, nullptr, 1440, 1440);
    alpha_test::ReferenceAlphaDecoder decoder(1440, 1440);
    std::string error;
    ASSERT_TRUE(decoder.Decode(c.bytes.data(), c.bytes.size(), &error)) << error;
    for (const auto& s : decoder.Slices()) {
        EXPECT_EQ(s.mode, 2u);
        // 90 coded blocks of the first block row and 9 more of the first column, each 2 flag
        // bits, the run-list bit and two escaped runs [FF FE 00] [FF 00 00] (a run stops at 255
        // pixels, so its length byte is never taken for the escape); 801 transparent blocks of 2 bits.
        const size_t bits = 5 + 99 * (3 + 48) + 801 * 2;
        EXPECT_EQ(s.payloadBytes, (bits + 7) / 8);
    }
    EXPECT_EQ(decoder.Plane(), plane);
}

TEST(AlphaCoder, AnOpaqueFrameStaysOpaqueWhenRepeated) {
    AlphaCoder coder(64, 64, 4);
    const auto plane = MakePlane(Content::Opaque, 64, 64, 64);
    alpha_test::ReferenceAlphaDecoder decoder(64, 64);
    for (int frame = 0; frame < 3; ++frame) {
        const Coded c = CodeFrame(coder, plane, 64, frame ? plane.data() : nullptr, 64, 64);
        std::string error;
        ASSERT_TRUE(decoder.Decode(c.bytes.data(), c.bytes.size(), &error)) << error;
        EXPECT_EQ(decoder.Plane(), plane) << frame;
    }
}

TEST(AlphaCoder, TheReferenceDecoderRebuildsPlanesOfEveryKindAndSize) {
    struct Case {
        Content content;
        uint32_t width, height, rowPitch;
    };
    // Sizes other than 1440 rows, widths that are no multiple of 16 and padded rows: the coder
    // reads only inside the plane (each plane is allocated to its last pixel).
    const Case cases[] = {{Content::UiLike, 1440, 1440, 1536}, {Content::Noise, 1440, 1440, 1440},
                          {Content::UiLike, 1450, 1450, 1536}, {Content::Noise, 100, 37, 128},
                          {Content::Noise, 8, 8, 256},         {Content::UiLike, 1832, 1920, 2048}};
    for (const Case& k : cases) {
        AlphaCoder coder(k.width, k.height, 4);
        alpha_test::ReferenceAlphaDecoder decoder(k.width, k.height);
        std::vector<uint8_t> previous;
        for (uint32_t frame = 0; frame < 6; ++frame) {
            const auto plane = MakePlane(k.content, k.width, k.height, k.rowPitch, frame, frame + 1);
            const Coded c =
                CodeFrame(coder, plane, k.rowPitch, previous.empty() ? nullptr : previous.data(), k.width, k.height);
            ASSERT_TRUE(c.frame.ok);
            std::string error;
            ASSERT_TRUE(decoder.Decode(c.bytes.data(), c.bytes.size(), &error))
                << alpha_test::ContentName(k.content) << " " << k.width << "x" << k.height << ": " << error;
            // Residuals lose their lowest bit and a held residual one more step. Frames between key
            // frames predict from the previous source plane, not from what the headset rebuilt, so
            // each may add one step until the next key frame.
            const int sinceKey = static_cast<int>(frame % 4);
            EXPECT_LE(MaxError(plane, k.rowPitch, decoder.Plane(), k.width, k.height), 2 + sinceKey)
                << alpha_test::ContentName(k.content) << " " << k.width << "x" << k.height << " frame " << frame;
            previous = plane;
        }
    }
}

TEST(AlphaCoder, AFrameThatDoesNotFitIsDroppedWithoutWritingPastTheBuffer) {
    AlphaCoder coder(256, 256, 4);
    const auto noise = MakePlane(Content::Noise, 256, 256, 256);
    std::vector<uint8_t> out(4096 + 64, 0xAB);
    std::vector<uint32_t> offsets(9);
    const auto frame = coder.Code(noise.data(), 256, nullptr, out.data(), 4096, offsets.data());
    EXPECT_FALSE(frame.ok);
    EXPECT_EQ(frame.bytes, 0u);
    EXPECT_TRUE(std::all_of(out.begin() + 4096, out.end(), [](uint8_t b) { return b == 0xAB; }));

    // The headset missed a frame: the next one is a key frame.
    const Coded next = CodeFrame(coder, noise, 256, noise.data(), 256, 256);
    EXPECT_TRUE(next.frame.ok);
    EXPECT_TRUE(next.frame.key);
}

TEST(AlphaCoder, KeyFramesFollowTheGop) {
    struct Case {
        int32_t gop;
        std::vector<bool> keys;
    };
    const Case cases[] = {{4, {true, false, false, false, true, false}},
                          {1, {true, true, true}},
                          {0, {true, true}},
                          {2, {true, false, true}}};
    for (const Case& k : cases) {
        AlphaCoder coder(32, 32, k.gop);
        const auto plane = MakePlane(Content::UiLike, 32, 32, 32);
        for (size_t i = 0; i < k.keys.size(); ++i) {
            const Coded c = CodeFrame(coder, plane, 32, i ? plane.data() : nullptr, 32, 32);
            EXPECT_EQ(c.frame.key, k.keys[i]) << "gop " << k.gop << " frame " << i;
        }
    }
}

TEST(AlphaCoder, NoiseBlocksAreSentRaw) {
    AlphaCoder coder(32, 160, 4);
    const auto noise = MakePlane(Content::Noise, 32, 160, 32, 0, 99);
    const Coded c = CodeFrame(coder, noise, 32, nullptr, 32, 160);
    // Every block needs far more than 255 run-list bytes: 2 flag bits, the raw bit and 256 bytes.
    alpha_test::ReferenceAlphaDecoder decoder(32, 160);
    std::string error;
    ASSERT_TRUE(decoder.Decode(c.bytes.data(), c.bytes.size(), &error)) << error;
    // 160 rows over 9 slices: 2 block rows per slice; slices 5 to 8 lie below the plane.
    EXPECT_EQ(decoder.Slices()[0].payloadBytes, (5 + 4 * (3 + 2048) + 7) / 8u);
    EXPECT_LE(MaxError(noise, 32, decoder.Plane(), 32, 160), 2);
}

}  // namespace

namespace {

// Writing bytes a buffer at a time gives the bits of writing them one by one, at every bit
// offset, and neither writes past a buffer that is too small.
TEST(AlphaBitWriter, BytesAtATimeMatchOneByOne) {
    std::vector<uint8_t> bytes(40);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0x9D * i + 0x35);
    for (uint32_t lead = 0; lead < 8; ++lead) {
        for (const size_t capacity : {size_t{64}, size_t{41}, size_t{40}, size_t{20}}) {
            SCOPED_TRACE(::testing::Message() << lead << " bits before, capacity " << capacity);
            // One guard byte past the capacity shows any write beyond it.
            std::vector<uint8_t> one(capacity + 1, 0xAA), many(capacity + 1, 0xAA);
            HLX::alpha::AlphaBitWriter a(one.data(), capacity, 0), b(many.data(), capacity, 0);
            a.Put(0x5, lead);
            b.Put(0x5, lead);
            for (uint8_t v : bytes) a.Put(v, 8);
            b.PutBytes(bytes.data(), bytes.size());
            EXPECT_EQ(a.Overflow(), b.Overflow());
            EXPECT_EQ(many[capacity], 0xAA);
            if (!a.Overflow()) {
                EXPECT_EQ(a.Finish(), b.Finish());
                EXPECT_EQ(one, many);
            }
        }
    }
}

}  // namespace
