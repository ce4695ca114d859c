// RGBA to I420: known colours, both implementations agree, both byte orders.
#include <gtest/gtest.h>

#include <cstdlib>

#include "plat/gpu/color_convert.h"

using namespace plat::gpu;

namespace {

struct Planes {
    std::vector<uint8_t> y, u, v;
    YuvImage image;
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
            EXPECT_NEAR(out.y[5], c.y, 1);
            EXPECT_NEAR(out.u[3], c.u, 1);
            EXPECT_NEAR(out.v[3], c.v, 1);
        }
    }
}

TEST(ColorConvert, ImplementationsAndByteOrdersAgree) {
    constexpr uint32_t w = 64, h = 32, pitch = w * 4 + 64;  // padded rows
    std::vector<uint8_t> rgba(size_t(pitch) * h), bgra(size_t(pitch) * h);
    // Smooth content: the two implementations subsample chroma differently,
    // which only shows on noise.
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &rgba[y * pitch + 4 * x];
            p[0] = static_cast<uint8_t>(x * 4);
            p[1] = static_cast<uint8_t>(255 - y * 8);
            p[2] = static_cast<uint8_t>((x + y) * 2);
            p[3] = 255;
            uint8_t* q = &bgra[y * pitch + 4 * x];
            q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = p[3];
        }
    }
    ColorConverter own(ConversionMethod::OwnKernel), sws(ConversionMethod::Swscale);
    Planes a(w, h), b(w, h), c(w, h);
    ASSERT_TRUE(own.convert({rgba.data(), pitch, w, h, PixelFormat::R8G8B8A8_UNORM}, a.image));
    ASSERT_TRUE(own.convert({bgra.data(), pitch, w, h, PixelFormat::B8G8R8A8_UNORM}, b.image));
    ASSERT_TRUE(sws.convert({rgba.data(), pitch, w, h, PixelFormat::R8G8B8A8_UNORM}, c.image));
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
    EXPECT_FALSE(converter.convert({rgba.data(), 64, 15, 16, PixelFormat::R8G8B8A8_UNORM}, out.image));
    EXPECT_FALSE(converter.convert({rgba.data(), 64, 16, 16, PixelFormat::NV12}, out.image));
    EXPECT_FALSE(converter.convert({nullptr, 64, 16, 16, PixelFormat::R8G8B8A8_UNORM}, out.image));
    EXPECT_FALSE(converter.convert({rgba.data(), 60, 16, 16, PixelFormat::R8G8B8A8_UNORM}, out.image));  // short rows
    EXPECT_FALSE(converter.convert({rgba.data() + 1, 64, 16, 15, PixelFormat::R8G8B8A8_UNORM}, out.image));
    EXPECT_TRUE(converter.convert({rgba.data(), 64, 16, 16, PixelFormat::R8G8B8A8_UNORM}, out.image));
}
