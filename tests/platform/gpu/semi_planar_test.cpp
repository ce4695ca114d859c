// Two-plane YUV pictures into the encoders' planar form: every sample lands where a plain
// reading of the layout puts it, whatever the pitches, sample size and clone, and pictures that
// do not fit are refused untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "plat/gpu/semi_planar.h"

namespace plat::gpu {
namespace {

// A source picture with every sample distinct along a row and down the rows, in a block whose
// pitch is padded past the row (and for 16-bit samples low bytes that must be dropped).
struct Source {
    Source(uint32_t w, uint32_t h, uint32_t sampleBytes, uint32_t pitch) : memory(size_t{pitch} * (h + h / 2)) {
        image.width = w;
        image.height = h;
        image.sample_bytes = sampleBytes;
        image.pitch = pitch;
        for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(i * 7 + i / 251);
        image.luma = memory.data();
        image.chroma = memory.data() + size_t{pitch} * h;
    }
    // The 8-bit value of sample x of a row of a plane, as the encoder should see it.
    uint8_t Sample(const uint8_t* plane, uint32_t y, uint32_t x) const {
        const uint8_t* row = plane + size_t{image.pitch} * y;
        return image.sample_bytes == 1 ? row[x] : row[2 * x + 1];  // little-endian: the top byte
    }
    std::vector<uint8_t> memory;
    SemiPlanarImage image;
};

struct Target {
    Target(uint32_t w, uint32_t h, int pad) : memory(size_t(w + pad) * h * 2, 0xEE) {
        image.width = w;
        image.height = h;
        image.pitches[0] = static_cast<int>(w) + pad;
        image.pitches[1] = image.pitches[2] = static_cast<int>(w / 2) + pad;
        image.planes[0] = memory.data();
        image.planes[1] = image.planes[0] + size_t(image.pitches[0]) * h;
        image.planes[2] = image.planes[1] + size_t(image.pitches[1]) * (h / 2);
    }
    std::vector<uint8_t> memory;
    YuvImage image;
};

TEST(SemiPlanar, EverySampleLandsInItsPlane) {
    struct Case {
        uint32_t width, height, sampleBytes, pitch;
        int targetPad;
    } const cases[] = {
        {64, 32, 1, 256, 0},    // NV12, the textures' 256-byte pitch
        {1026, 6, 1, 1280, 64},  // rows that are no multiple of any vector width
        {2, 2, 1, 2, 0},         // the smallest picture, unpadded
        {96, 20, 2, 256, 32},    // P010/P016
        {130, 4, 2, 260, 0},     // 16-bit, odd chroma count per row
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " samples " << c.sampleBytes);
        Source src(c.width, c.height, c.sampleBytes, c.pitch);
        Target dst(c.width, c.height, c.targetPad);
        ASSERT_TRUE(split_semi_planar(src.image, dst.image));
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x)
                ASSERT_EQ(dst.image.planes[0][y * dst.image.pitches[0] + x], src.Sample(src.image.luma, y, x))
                    << "Y " << x << "," << y;
        for (uint32_t y = 0; y < c.height / 2; ++y)
            for (uint32_t x = 0; x < c.width / 2; ++x) {
                ASSERT_EQ(dst.image.planes[1][y * dst.image.pitches[1] + x], src.Sample(src.image.chroma, y, 2 * x))
                    << "U " << x << "," << y;
                ASSERT_EQ(dst.image.planes[2][y * dst.image.pitches[2] + x],
                          src.Sample(src.image.chroma, y, 2 * x + 1))
                    << "V " << x << "," << y;
            }
        // The target's padding is left alone.
        if (c.targetPad > 0) {
            EXPECT_EQ(dst.image.planes[0][c.width], 0xEE);
        }
    }
}

TEST(SemiPlanar, PicturesThatDoNotFitAreRefusedUntouched) {
    struct Case {
        const char* what;
        void (*spoil)(SemiPlanarImage&, YuvImage&);
    } const cases[] = {
        {"sizes differ", [](SemiPlanarImage& s, YuvImage&) { s.width = 30; }},
        {"odd size", [](SemiPlanarImage& s, YuvImage& d) { s.height = d.height = 15; }},
        {"no chroma plane", [](SemiPlanarImage& s, YuvImage&) { s.chroma = nullptr; }},
        {"pitch shorter than a row", [](SemiPlanarImage& s, YuvImage&) { s.pitch = 31; }},
        {"16-bit rows longer than the pitch", [](SemiPlanarImage& s, YuvImage&) { s.sample_bytes = 2; }},
        {"three-byte samples", [](SemiPlanarImage& s, YuvImage&) { s.sample_bytes = 3; }},
        {"no V plane", [](SemiPlanarImage&, YuvImage& d) { d.planes[2] = nullptr; }},
        {"target rows too short", [](SemiPlanarImage&, YuvImage& d) { d.pitches[1] = 15; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Source src(32, 16, 1, 32);
        Target dst(32, 16, 0);
        c.spoil(src.image, dst.image);
        EXPECT_FALSE(split_semi_planar(src.image, dst.image));
        for (uint8_t byte : dst.memory) ASSERT_EQ(byte, 0xEE);
    }
}

}  // namespace
}  // namespace plat::gpu
