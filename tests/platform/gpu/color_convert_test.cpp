// RGBA/BGRA to YUV: known colours, both implementations agree, both byte orders,
// every kernel level gives the same bytes, golden values of the 16-bit and YCoCg forms.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "plat/gpu/color_convert.h"

using namespace plat::gpu;

namespace {

// An 8-bit I420 picture with tightly packed planes. The image points into the vectors, so a copied
// Planes would still point at the buffers of the one it was copied from.
struct Planes {
    std::vector<uint8_t> y, u, v;
    YuvImage image;
    // Each chroma plane has half the width and half the height, so a quarter of the samples: 64 x
    // 32 gives 2048 luma and 512 samples each of U and V. Both sizes should be even.
    Planes(uint32_t w, uint32_t h) : y(size_t(w) * h), u(size_t(w) * h / 4), v(size_t(w) * h / 4) {
        image.planes[0] = y.data();
        image.planes[1] = u.data();
        image.planes[2] = v.data();
        image.pitches[0] = int(w);
        image.pitches[1] = image.pitches[2] = int(w / 2);
        image.width = w;
        image.height = h;
    }
};

}  // namespace

TEST(ColorConvert, KnownColoursInBt709LimitedRange) {
    struct Case {
        const char* name;
        uint8_t r, g, b;
        int y, u, v;
    };
    // Luma runs from 16 to 235, so full red gives 16 + 219 x 0.2126 = 62.6, rounded to 63. Greys
    // have no colour and put both chroma values at 128.
    const Case cases[] = {
        {"white", 255, 255, 255, 235, 128, 128}, {"black", 0, 0, 0, 16, 128, 128},  {"red", 255, 0, 0, 63, 102, 240},
        {"green", 0, 255, 0, 173, 42, 26},       {"blue", 0, 0, 255, 32, 240, 118},
    };
    for (ConversionMethod method : {ConversionMethod::OwnKernel, ConversionMethod::Swscale}) {
        ColorConverter converter(method);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (method == ConversionMethod::Swscale ? " swscale" : " own"));
            std::vector<uint8_t> rgba(size_t(8) * 4 * 4);
            for (size_t i = 0; i < rgba.size(); i += 4)
                rgba[i] = c.r, rgba[i + 1] = c.g, rgba[i + 2] = c.b, rgba[i + 3] = 255;
            Planes out(8, 4);
            ASSERT_TRUE(converter.convert({rgba.data(), 32, 8, 4, PixelFormat::R8G8B8A8_UNORM}, out.image));
            // The colour is the same everywhere, so one sample of each plane is enough. A
            // difference of 1 leaves room for the two implementations to round differently.
            EXPECT_NEAR(out.y[5], c.y, 1);
            EXPECT_NEAR(out.u[3], c.u, 1);
            EXPECT_NEAR(out.v[3], c.v, 1);
        }
    }
}

TEST(ColorConvert, ImplementationsAndByteOrdersAgree) {
    // Rows are 256 bytes of pixels and 64 of padding, 320 in all, so code that ignores the pitch
    // reads the wrong pixels from the second row on.
    constexpr uint32_t w = 64, h = 32, pitch = w * 4 + 64;  // padded rows
    std::vector<uint8_t> rgba(size_t(pitch) * h), bgra(size_t(pitch) * h);
    // Smooth content: the two implementations subsample chroma differently,
    // which only shows on noise.
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &rgba[y * pitch + 4 * x];
            // None of the three ramps wraps around within a byte: their extremes are 252, 7 and
            // 188. A wrap would put a hard edge into the smooth picture.
            p[0] = static_cast<uint8_t>(x * 4);
            p[1] = static_cast<uint8_t>(255 - y * 8);
            p[2] = static_cast<uint8_t>((x + y) * 2);
            p[3] = 255;
            uint8_t* q = &bgra[y * pitch + 4 * x];
            // The same pixel with red and blue swapped.
            q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = p[3];
        }
    }
    ColorConverter own(ConversionMethod::OwnKernel), sws(ConversionMethod::Swscale);
    Planes a(w, h), b(w, h), c(w, h);
    ASSERT_TRUE(own.convert({rgba.data(), pitch, w, h, PixelFormat::R8G8B8A8_UNORM}, a.image));
    ASSERT_TRUE(own.convert({bgra.data(), pitch, w, h, PixelFormat::B8G8R8A8_UNORM}, b.image));
    ASSERT_TRUE(sws.convert({rgba.data(), pitch, w, h, PixelFormat::R8G8B8A8_UNORM}, c.image));
    // The own kernel must give identical bytes for both orders, while swscale only has to come
    // close: within 2 in luma and 3 in chroma.
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.u, b.u);
    for (size_t i = 0; i < a.y.size(); ++i) ASSERT_LE(std::abs(a.y[i] - c.y[i]), 2) << i;
    for (size_t i = 0; i < a.u.size(); ++i) {
        ASSERT_LE(std::abs(a.u[i] - c.u[i]), 3) << i;
        ASSERT_LE(std::abs(a.v[i] - c.v[i]), 3) << i;
    }
}

TEST(ColorConvert, MismatchedShapesAreRefused) {
    std::vector<uint8_t> rgba(size_t(16) * 16 * 4);
    Planes out(16, 16);
    ColorConverter converter;
    // Every refusal below differs from the valid call at the end: a width unlike the target's, a
    // source that is not RGB, no pixels, rows of 60 bytes where 16 pixels need 64, and a height
    // unlike the target's.
    EXPECT_FALSE(converter.convert({rgba.data(), 64, 15, 16, PixelFormat::R8G8B8A8_UNORM}, out.image));
    EXPECT_FALSE(converter.convert({rgba.data(), 64, 16, 16, PixelFormat::NV12}, out.image));
    EXPECT_FALSE(converter.convert({nullptr, 64, 16, 16, PixelFormat::R8G8B8A8_UNORM}, out.image));
    EXPECT_FALSE(converter.convert({rgba.data(), 60, 16, 16, PixelFormat::R8G8B8A8_UNORM}, out.image));  // short rows
    EXPECT_FALSE(converter.convert({rgba.data() + 1, 64, 16, 15, PixelFormat::R8G8B8A8_UNORM}, out.image));
    EXPECT_TRUE(converter.convert({rgba.data(), 64, 16, 16, PixelFormat::R8G8B8A8_UNORM}, out.image));
}

namespace {

// Noise: every byte different, so any lane or tail handling slip of a
// vectorised copy shows.
std::vector<uint8_t> noise_picture(uint32_t pitch, uint32_t h, uint32_t seed) {
    std::vector<uint8_t> bytes(size_t(pitch) * h);
    // The sequence depends only on the seed, so the same picture comes back on every run. Pinned
    // hashes further down rest on it, so changing these constants changes them too.
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& b : bytes) {
        state = state * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat after a short
        // period.
        b = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

// Tells the layouts with two bytes per sample from those with one.
bool wide(YuvLayout layout) {
    return layout == YuvLayout::P010 || layout == YuvLayout::P016;
}

// Output buffers of any layout, each plane padded so pitch != row bytes.
struct Target {
    std::vector<uint16_t> y, c0, c1, alpha;  // 16-bit storage serves 8-bit planes too
    YuvTarget target;
    Target(YuvLayout layout, YuvMatrix matrix, uint32_t w, uint32_t h, bool with_alpha) {
        // Pitches are in bytes while the vectors count 16-bit words, hence the extra halving in
        // the sizes below. P010 at 16 x 16 has a luma pitch of 64 and needs 64 x 16 / 2 = 512
        // words.
        const int bytes = wide(layout) ? 2 : 1;
        const int y_pitch = int(w) * bytes + 32;
        const int c_pitch = layout == YuvLayout::I420 ? int(w / 2) + 16 : int(w) * bytes + 32;
        y.assign(size_t(y_pitch) * h / 2, 0);
        // The extra word covers the rounding of the division. I420 at 70 x 6 has a chroma pitch of
        // 51 and needs 51 x 3 = 153 bytes, but 51 x 6 / 4 gives 76 words, which is only 152.
        c0.assign(size_t(c_pitch) * h / 4 + 1, 0);
        c1.assign(size_t(c_pitch) * h / 4 + 1, 0);
        target.layout = layout;
        target.matrix = matrix;
        target.image.planes[0] = reinterpret_cast<uint8_t*>(y.data());
        target.image.planes[1] = reinterpret_cast<uint8_t*>(c0.data());
        // Only I420 has a third plane. The other layouts keep U and V interleaved in the second
        // one.
        target.image.planes[2] = layout == YuvLayout::I420 ? reinterpret_cast<uint8_t*>(c1.data()) : nullptr;
        target.image.pitches[0] = y_pitch;
        target.image.pitches[1] = target.image.pitches[2] = c_pitch;
        target.image.width = w;
        target.image.height = h;
        if (with_alpha) {
            alpha.assign(size_t(w) * bytes * h / 2, 0);
            target.alpha = reinterpret_cast<uint8_t*>(alpha.data());
            // The alpha plane has no padding, unlike the others, and is as wide and high as the
            // luma plane.
            target.alpha_pitch = int(w) * bytes;
        }
    }
    // Whole buffers are compared, padding included. All of them start as zeros, so a kernel that
    // writes past the end of a row makes two targets differ.
    bool operator==(const Target& o) const { return y == o.y && c0 == o.c0 && c1 == o.c1 && alpha == o.alpha; }
};

// Restores the processor's best level when a test ends.
struct LevelGuard {
    // The level applies to the whole process, and a failed ASSERT leaves the test early. Doing
    // this in a destructor covers that way out too, so later tests do not run at a lowered level.
    ~LevelGuard() { set_kernel_level(best_kernel_level()); }
};

// One solid colour through the kernel; returns Y, U (Co), V (Cg) of the
// middle, and the alpha sample.
struct Sample {
    uint32_t y, u, v, a;
};
Sample convert_solid(YuvLayout layout, YuvMatrix matrix, PixelFormat format, uint8_t r, uint8_t g, uint8_t b,
                     uint8_t a) {
    constexpr uint32_t w = 8, h = 4;
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        // The colour is stored in the byte order of the format, so the same r, g and b must give
        // the same sample for both.
        const bool rgba = format == PixelFormat::R8G8B8A8_UNORM;
        px[i] = rgba ? r : b, px[i + 1] = g, px[i + 2] = rgba ? b : r, px[i + 3] = a;
    }
    Target out(layout, matrix, w, h, true);
    EXPECT_TRUE(convert_rgb({px.data(), w * 4, w, h, format}, out.target));
    // Luma is read from row 2, chroma from its second row, and alpha from row 1, so wrong pitch
    // handling shows even in a solid picture.
    const auto* y = out.target.image.planes[0] + out.target.image.pitches[0] * 2;
    const auto* c = out.target.image.planes[1] + out.target.image.pitches[1];
    const auto* al = out.target.alpha + out.target.alpha_pitch;
    Sample s{};
    if (wide(layout)) {
        // Index 2 and 3 here count 16-bit words, so they name the second U and V pair, just as the
        // byte indices do for NV12 below.
        auto word = [](const uint8_t* p, int i) { return uint32_t(reinterpret_cast<const uint16_t*>(p)[i]); };
        s = {word(y, 3), word(c, 2), word(c, 3), word(al, 3)};
    } else if (layout == YuvLayout::NV12) {
        s = {y[3], c[2], c[3], al[3]};
    } else {
        s = {y[3], c[1], out.target.image.planes[2][out.target.image.pitches[2] + 1], al[3]};
    }
    return s;
}

}  // namespace

TEST(ColorConvert, EveryKernelLevelGivesTheSameBytes) {
    LevelGuard guard;
    // 70 pixels wide: not a multiple of any vector width, so tails run too.
    constexpr uint32_t w = 70, h = 6, pitch = w * 4 + 8;
    const auto picture = noise_picture(pitch, h, 7);
    std::vector<KernelLevel> levels;
    // Levels above the best one are left out because the processor cannot run them. The baseline
    // is always in the list.
    for (KernelLevel level : {KernelLevel::Baseline, KernelLevel::Avx2, KernelLevel::Avx512})
        if (uint32_t(level) <= uint32_t(best_kernel_level())) levels.push_back(level);
    if (levels.size() < 3)
        std::printf("only %zu kernel levels run on this processor (best: %s)\n", levels.size(),
                    kernel_level_name(best_kernel_level()));
    for (YuvLayout layout : {YuvLayout::I420, YuvLayout::NV12, YuvLayout::P010, YuvLayout::P016}) {
        for (YuvMatrix matrix : {YuvMatrix::Bt709Limited, YuvMatrix::YCoCg}) {
            for (PixelFormat format : {PixelFormat::R8G8B8A8_UNORM, PixelFormat::B8G8R8A8_UNORM}) {
                SCOPED_TRACE(testing::Message()
                             << "layout " << int(layout) << " matrix " << int(matrix) << " " << format_name(format));
                // The reference is made anew for each form, and the level has to be set back first
                // because the inner loop leaves it at the highest one.
                ASSERT_TRUE(set_kernel_level(KernelLevel::Baseline));
                Target reference(layout, matrix, w, h, true);
                ASSERT_TRUE(convert_rgb({picture.data(), pitch, w, h, format}, reference.target));
                for (KernelLevel level : levels) {
                    ASSERT_TRUE(set_kernel_level(level));
                    // Asks which level is active, so the comparison cannot pass merely because the
                    // switch had no effect.
                    EXPECT_EQ(kernel_level(), level);
                    Target out(layout, matrix, w, h, true);
                    ASSERT_TRUE(convert_rgb({picture.data(), pitch, w, h, format}, out.target));
                    EXPECT_TRUE(out == reference) << kernel_level_name(level);
                }
            }
        }
    }
}

TEST(ColorConvert, Nv12IsI420WithInterleavedChroma) {
    // A width of 34 gives 17 chroma samples per row, an odd number, so the interleaving also has
    // to handle an incomplete vector at the end.
    constexpr uint32_t w = 34, h = 10, pitch = w * 4;
    const auto picture = noise_picture(pitch, h, 3);
    for (PixelFormat format : {PixelFormat::R8G8B8A8_UNORM, PixelFormat::B8G8R8A8_UNORM}) {
        Planes i420(w, h);
        std::vector<uint8_t> y(w * h), uv(w * h / 2);
        YuvImage nv12;
        nv12.planes[0] = y.data();
        nv12.planes[1] = uv.data();
        nv12.pitches[0] = nv12.pitches[1] = int(w);
        nv12.width = w;
        nv12.height = h;
        const RgbImage src{picture.data(), pitch, w, h, format};
        convert_rgb_to_i420(src, i420.image);
        convert_rgb_to_nv12(src, nv12);
        EXPECT_EQ(y, i420.y);
        for (size_t i = 0; i < i420.u.size(); ++i) {
            // Pair i of the interleaved plane holds U at byte 2i and V at 2i + 1. With 17 x 5 = 85
            // pairs this covers all 170 bytes.
            ASSERT_EQ(uv[2 * i], i420.u[i]) << i;
            ASSERT_EQ(uv[2 * i + 1], i420.v[i]) << i;
        }
    }
}

// Pinned outputs of the 16-bit and YCoCg forms: hand-checked against the
// formulas (BT.709 limited range: luma 16..235, chroma 16..240 around 128,
// scaled by 256 for 16 bits; P010 rounds that to its top 10 bits; YCoCg is
// Y = (R + 2G + B) / 4, Co = (R - B) / 2, Cg = (2G - R - B) / 4 around half scale).
TEST(ColorConvert, GoldenValuesOfEveryForm) {
    struct Case {
        YuvLayout layout;
        YuvMatrix matrix;
        uint8_t r, g, b, a;
        Sample expected;
    };
    // Red in P016 has luma 4096 + 219 x 256 x 0.2126 = 16015; P010 rounds that to the nearest
    // multiple of 64, 16000. Alpha is multiplied by 257 and not rounded, so 7 becomes 1799 even in
    // P010. In YCoCg the colour 100, 50, 0 gives Y = 200 / 4 = 50, Co = 50 + 128 = 178 and Cg = 0
    // + 128.
    const Case cases[] = {
        {YuvLayout::P016, YuvMatrix::Bt709Limited, 255, 255, 255, 255, {60160, 32768, 32768, 65535}},
        {YuvLayout::P016, YuvMatrix::Bt709Limited, 0, 0, 0, 0, {4096, 32768, 32768, 0}},
        {YuvLayout::P016, YuvMatrix::Bt709Limited, 255, 0, 0, 128, {16015, 26198, 61440, 32896}},
        {YuvLayout::P016, YuvMatrix::Bt709Limited, 0, 0, 255, 1, {8144, 61440, 30139, 257}},
        {YuvLayout::P010, YuvMatrix::Bt709Limited, 255, 255, 255, 255, {60160, 32768, 32768, 65535}},
        {YuvLayout::P010, YuvMatrix::Bt709Limited, 0, 0, 0, 0, {4096, 32768, 32768, 0}},
        {YuvLayout::P010, YuvMatrix::Bt709Limited, 255, 0, 0, 7, {16000, 26176, 61440, 1799}},
        {YuvLayout::P010, YuvMatrix::Bt709Limited, 0, 255, 0, 255, {44224, 10688, 6720, 65535}},
        {YuvLayout::NV12, YuvMatrix::YCoCg, 255, 255, 255, 200, {255, 128, 128, 200}},
        {YuvLayout::NV12, YuvMatrix::YCoCg, 255, 0, 0, 0, {64, 255, 64, 0}},
        {YuvLayout::NV12, YuvMatrix::YCoCg, 0, 255, 0, 9, {128, 128, 255, 9}},
        {YuvLayout::NV12, YuvMatrix::YCoCg, 0, 0, 255, 255, {64, 0, 64, 255}},
        {YuvLayout::I420, YuvMatrix::YCoCg, 100, 50, 0, 255, {50, 178, 128, 255}},
        {YuvLayout::P016, YuvMatrix::YCoCg, 255, 255, 255, 255, {65535, 32768, 32768, 65535}},
        {YuvLayout::P016, YuvMatrix::YCoCg, 255, 0, 0, 255, {16384, 65535, 16384, 65535}},
        {YuvLayout::P016, YuvMatrix::YCoCg, 0, 0, 255, 255, {16384, 0, 16384, 65535}},
        {YuvLayout::P010, YuvMatrix::YCoCg, 0, 255, 0, 255, {32768, 32768, 65472, 65535}},
        {YuvLayout::NV12, YuvMatrix::Bt709Limited, 255, 0, 0, 3, {63, 102, 240, 3}},
    };
    for (const Case& c : cases) {
        // Both byte orders share one expected sample, so the byte order may not change a single
        // value.
        for (PixelFormat format : {PixelFormat::R8G8B8A8_UNORM, PixelFormat::B8G8R8A8_UNORM}) {
            SCOPED_TRACE(testing::Message()
                         << "layout " << int(c.layout) << " matrix " << int(c.matrix) << " rgb " << int(c.r) << ","
                         << int(c.g) << "," << int(c.b) << " " << format_name(format));
            const Sample s = convert_solid(c.layout, c.matrix, format, c.r, c.g, c.b, c.a);
            EXPECT_EQ(s.y, c.expected.y);
            EXPECT_EQ(s.u, c.expected.u);
            EXPECT_EQ(s.v, c.expected.v);
            EXPECT_EQ(s.a, c.expected.a);
        }
    }
}

TEST(ColorConvert, TargetsThatDoNotFitAreRefused) {
    std::vector<uint8_t> rgba(size_t(16) * 16 * 4);
    // No alpha plane is asked for here, and the conversion has to work without one.
    Target nv12(YuvLayout::NV12, YuvMatrix::Bt709Limited, 16, 16, false);
    EXPECT_TRUE(convert_rgb({rgba.data(), 64, 16, 16, PixelFormat::R8G8B8A8_UNORM}, nv12.target));
    Target p010(YuvLayout::P010, YuvMatrix::Bt709Limited, 16, 16, true);
    // The copy has its own pitches but points at the same buffers. Changing it leaves p010.target
    // valid for the swscale check below.
    YuvTarget odd_pitch = p010.target;
    odd_pitch.image.pitches[1] += 1;  // 16-bit rows must start on whole words
    EXPECT_FALSE(convert_rgb({rgba.data(), 64, 16, 16, PixelFormat::R8G8B8A8_UNORM}, odd_pitch));
    YuvTarget bad_layout = nv12.target;
    // A number that stands for no layout has to be refused before anything is written for it.
    bad_layout.layout = static_cast<YuvLayout>(9);
    EXPECT_FALSE(convert_rgb({rgba.data(), 64, 16, 16, PixelFormat::R8G8B8A8_UNORM}, bad_layout));
    // libswscale has no 16-bit or YCoCg form: it says so rather than writing something else.
    ColorConverter sws(ConversionMethod::Swscale);
    EXPECT_FALSE(sws.convert({rgba.data(), 64, 16, 16, PixelFormat::R8G8B8A8_UNORM}, p010.target));
    // The same converter still takes NV12 in BT.709, so the refusal above is about the form asked
    // for and not about swscale itself.
    EXPECT_TRUE(sws.convert({rgba.data(), 64, 16, 16, PixelFormat::R8G8B8A8_UNORM}, nv12.target));
}

// The bytes of every form, pinned on noise at widths that run the vector
// loops in whole steps, with a short last stretch, and not at all: a rewrite
// of the kernel must leave every picture it makes as it was. One hash per
// layout and matrix covers both byte orders, with and without the alpha plane.
TEST(ColorConvert, EveryFormKeepsItsBytes) {
    LevelGuard guard;
    struct Case {
        YuvLayout layout;
        YuvMatrix matrix;
        uint64_t hash;
    };
    // These hashes change with any byte of output, so they need new values only when a change to
    // the pictures is intended.
    const Case cases[] = {
        {YuvLayout::I420, YuvMatrix::Bt709Limited, 0xe3122a366fce39c9ull},
        {YuvLayout::I420, YuvMatrix::YCoCg, 0x5885d91b7d6f2a51ull},
        {YuvLayout::NV12, YuvMatrix::Bt709Limited, 0xdd740f439396c80dull},
        {YuvLayout::NV12, YuvMatrix::YCoCg, 0x468eba47d28d2af9ull},
        {YuvLayout::P010, YuvMatrix::Bt709Limited, 0x5bf9ad6723cc8145ull},
        {YuvLayout::P010, YuvMatrix::YCoCg, 0xb0eb64e695838785ull},
        {YuvLayout::P016, YuvMatrix::Bt709Limited, 0x1e18fcfcb560ef35ull},
        {YuvLayout::P016, YuvMatrix::YCoCg, 0x325161b8cc750491ull},
    };
    // The 64-bit FNV-1a hash: each byte is mixed in by exclusive or and then multiplied by the FNV
    // prime. Words go in low byte first.
    auto fnv = [](uint64_t hash, const auto& words) {
        for (const auto word : words) {
            for (size_t i = 0; i < sizeof(word); ++i) {
                hash ^= uint8_t(word >> (8 * i));
                hash *= 0x100000001b3ull;
            }
        }
        return hash;
    };
    constexpr uint32_t h = 6;
    for (KernelLevel level : {KernelLevel::Baseline, KernelLevel::Avx2, KernelLevel::Avx512}) {
        // A level the processor cannot run is skipped, and each one that runs must reach the same
        // hashes.
        if (!set_kernel_level(level)) continue;
        for (const Case& c : cases) {
            // The hash starts at the FNV offset basis and runs on through 4 widths, 2 byte orders
            // and 2 alpha choices, 16 pictures in all. The order of these loops is therefore part
            // of the pinned values.
            uint64_t hash = 0xcbf29ce484222325ull;
            for (uint32_t w : {198u, 128u, 70u, 30u}) {
                const uint32_t pitch = w * 4 + 8;
                const auto picture = noise_picture(pitch, h, w);
                for (PixelFormat format : {PixelFormat::R8G8B8A8_UNORM, PixelFormat::B8G8R8A8_UNORM}) {
                    for (bool with_alpha : {false, true}) {
                        Target out(c.layout, c.matrix, w, h, with_alpha);
                        ASSERT_TRUE(convert_rgb({picture.data(), pitch, w, h, format}, out.target));
                        // The innermost call comes first, so the planes go in as y, c0, c1, alpha.
                        // Padding and unused planes count as zeros, and an empty alpha plane adds
                        // nothing.
                        hash = fnv(fnv(fnv(fnv(hash, out.y), out.c0), out.c1), out.alpha);
                    }
                }
            }
            // A failure prints the hash that was found, in the form used by the table.
            EXPECT_EQ(hash, c.hash) << "layout " << int(c.layout) << " matrix " << int(c.matrix) << " level "
                                    << kernel_level_name(level) << ": 0x" << std::hex << hash;
        }
    }
}
