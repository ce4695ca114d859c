// The debug overlay's text: cleared texture, colour, centring, clipping.
#include <gtest/gtest.h>

#include <climits>

#include "gpu/BitmapFont.h"
#include "gpu/DebugText.h"
#include "gpu_pass_test_util.h"
#include "plat/log_capture.h"

using namespace plat::gpu;
using gpupass::rgba;

namespace {

struct Extent {
    int32_t left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;  // right/bottom exclusive
    size_t pixels = 0;
};

// Where the texture holds anything but (0, 0, 0, 0), and checks every such
// pixel has the one expected value.
Extent drawn(const Texture2D& t, uint32_t expected) {
    Extent e;
    for (uint32_t y = 0; y < t.desc().height; ++y) {
        for (uint32_t x = 0; x < t.desc().width; ++x) {
            const uint32_t p = gpupass::rgba_at(t, x, y);
            if (!p) continue;
            EXPECT_EQ(p, expected) << x << "," << y;
            e.left = std::min(e.left, int32_t(x));
            e.top = std::min(e.top, int32_t(y));
            e.right = std::max(e.right, int32_t(x) + 1);
            e.bottom = std::max(e.bottom, int32_t(y) + 1);
            ++e.pixels;
        }
    }
    return e;
}

class DebugTextTest : public ::testing::Test {
protected:
    Ref<Device> device_ = gpupass::make_device();
    HLX::DebugText text_;
    void SetUp() override { ASSERT_EQ(text_.CreateResources(device_.get(), 400, 300), plat::S_OK); }
};

}  // namespace

TEST_F(DebugTextTest, TextureIsTheEyeSizeInB8G8R8A8) {
    const TextureDesc& d = text_.GetTexture()->desc();
    EXPECT_EQ(d.width, 400u);
    EXPECT_EQ(d.height, 300u);
    EXPECT_EQ(d.format, PixelFormat::B8G8R8A8_UNORM);
    EXPECT_TRUE(d.bind_flags & kBindShaderResource);
}

TEST_F(DebugTextTest, TextIsCentredInItsRectangleInItsColour) {
    struct Case {
        const char* text;
        uint32_t colour;  // 0x00BBGGRR
        HLX::TextRect rect;
        uint32_t expected;
    };
    const Case cases[] = {
        {"72.0", 0xFFFFFF, {0, 100, 400, 200}, rgba(255, 255, 255)},
        {"12", 0xA9A9A9, {0, 30, 400, 200}, rgba(0xA9, 0xA9, 0xA9)},
        {"8", 0x0000FF, {100, 0, 300, 100}, rgba(255, 0, 0)},  // red in the low byte
        {"8", 0xFF0000, {100, 0, 300, 100}, rgba(0, 0, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        text_.DrawDebugText(c.text, -1, c.colour, c.rect);
        const Extent e = drawn(*text_.GetTexture(), c.expected);
        ASSERT_GT(e.pixels, 0u);
        EXPECT_GE(e.left, c.rect.left);
        EXPECT_LE(e.right, c.rect.right);
        EXPECT_GE(e.top, c.rect.top);
        EXPECT_LE(e.bottom, c.rect.bottom);
        // These glyphs fill their cells left to right; centre within one font dot.
        EXPECT_NEAR((e.left + e.right) / 2.0, (c.rect.left + c.rect.right) / 2.0, HLX::BitmapFont::kScale);
        EXPECT_EQ(e.top, c.rect.top);  // the line starts at the rectangle's top
    }
}

TEST_F(DebugTextTest, EachDrawClearsTheLastOne) {
    text_.DrawDebugText("888888", -1, 0xFFFFFF, {0, 0, 400, 300});
    text_.DrawDebugText("1", -1, 0xFFFFFF, {0, 200, 400, 300});
    const Extent e = drawn(*text_.GetTexture(), rgba(255, 255, 255));
    EXPECT_GE(e.top, 200);
    text_.DrawDebugText("", 0, 0xFFFFFF, {0, 0, 400, 300});
    EXPECT_EQ(drawn(*text_.GetTexture(), 0).pixels, 0u);
}

TEST_F(DebugTextTest, LongTextIsClippedAtTheRectangle) {
    const std::string long_text(200, '8');
    const HLX::TextRect rect{50, 60, 350, 90};  // lower than a line, narrower than the text
    text_.DrawDebugText(long_text.c_str(), int(long_text.size()), 0xFFFFFF, rect);
    const Extent e = drawn(*text_.GetTexture(), rgba(255, 255, 255));
    EXPECT_EQ(e.left, rect.left);
    EXPECT_EQ(e.right, rect.right);
    EXPECT_EQ(e.bottom, rect.bottom);
    EXPECT_EQ(e.top, rect.top);
    // A rectangle that reaches past the texture is cut at its edge.
    text_.DrawDebugText(long_text.c_str(), -1, 0xFFFFFF, {-100, 280, 900, 1000});
    const Extent outside = drawn(*text_.GetTexture(), rgba(255, 255, 255));
    EXPECT_EQ(outside.bottom, 300);
    EXPECT_EQ(outside.top, 280);
    // Glyphs run on past both sides (a gap column may fall on the very edge).
    EXPECT_LT(outside.left, HLX::BitmapFont::kAdvance);
    EXPECT_GT(outside.right, 400 - HLX::BitmapFont::kAdvance);
    // The widest rectangle there is: centred on x = -1, so half a glyph shows
    // at the left edge, and nothing overflows on the way.
    text_.DrawDebugText("8", -1, 0xFFFFFF, {INT32_MIN, 0, INT32_MAX, INT32_MAX});
    const Extent half = drawn(*text_.GetTexture(), rgba(255, 255, 255));
    EXPECT_EQ(half.left, 0);
    EXPECT_LT(half.right, HLX::BitmapFont::kAdvance / 2);
    // A line that starts far above the texture is not seen at all.
    text_.DrawDebugText("8\n8", -1, 0xFFFFFF, {-400, INT32_MIN, 400, INT32_MAX});
    EXPECT_EQ(drawn(*text_.GetTexture(), rgba(255, 255, 255)).pixels, 0u);
}

TEST_F(DebugTextTest, LinesFollowOneLineHeightApartAndLengthIsHonoured) {
    text_.DrawDebugText("1\n1", -1, 0xFFFFFF, {0, 0, 400, 300});
    const Extent two = drawn(*text_.GetTexture(), rgba(255, 255, 255));
    EXPECT_EQ(two.top, 0);
    EXPECT_EQ(two.bottom, HLX::BitmapFont::kLineHeight + 7 * HLX::BitmapFont::kScale);
    // Only the first byte counts: one line.
    text_.DrawDebugText("1\n1", 1, 0xFFFFFF, {0, 0, 400, 300});
    EXPECT_EQ(drawn(*text_.GetTexture(), rgba(255, 255, 255)).bottom, 7 * HLX::BitmapFont::kScale);
}

TEST(DebugTextFailures, FailuresAreLoggedAndDrawingWithoutATextureIsHarmless) {
    Ref<Device> device = gpupass::make_device();
    struct Case {
        uint32_t nth;
        const char* line;
    };
    const Case cases[] = {{1, "HLX::DebugText::CreateResources: Failed to create debugText texture"},
                          {2, "HLX::DebugText::CreateResources: Failed to create DebugTextTargetView"}};
    for (const Case& c : cases) {
        plat::LogCapture log;
        HLX::DebugText text;
        device->FailCreation(c.nth, plat::E_OUTOFMEMORY);
        EXPECT_EQ(text.CreateResources(device.get(), 64, 64), plat::E_OUTOFMEMORY);
        EXPECT_TRUE(log.contains(c.line)) << c.line;
        text.DrawDebugText("1", -1, 0xFFFFFF, {0, 0, 64, 64});
        EXPECT_EQ(text.GetTexture(), nullptr);
    }
    HLX::DebugText never_made;
    never_made.DrawDebugText("1", -1, 0xFFFFFF, {0, 0, 64, 64});
    EXPECT_EQ(never_made.CreateResources(device.get(), 0, 64), plat::gpu::E_INVALIDARG);
}
