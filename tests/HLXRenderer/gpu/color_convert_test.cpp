// The colour pass: output forms by codec/format, agreement with ffmpeg's
// BT.709 conversion, orientation and channel order, the alpha plane, YCoCg,
// view reuse, the overlay, and failures of the texture layer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "gpu/DebugText.h"
#include "gpu/HLXColorConvert.h"
#include "gpu_pass_test_util.h"
#include "plat/log_capture.h"
#include "process.h"
#include "temp_dir.h"

using namespace plat::gpu;
using gpupass::rgba;

namespace {

// Converters are given pointers to settings_ and codec_, so the fixture has to outlive them, and
// each make() rewrites the two structs that earlier converters were also given. GoogleTest builds
// a new fixture for each test, so device counters and injected failures do not carry over.
class ColorConvertTest : public ::testing::Test {
protected:
    Ref<Device> device_ = gpupass::make_device();
    // Must stay below device_: members are initialised in the order they are declared, and this
    // one reads the device.
    Ref<DeviceContext> context_ = gpupass::context_of(*device_);
    PluginSettings settings_{};
    HLX::CodecSettings codec_{};

    // Stops at construction, so that a test can read the counters or inject a failure before it
    // calls InitializeShaderResources itself.
    std::unique_ptr<HLX::HLXColorConvert> make(uint32_t w, uint32_t h, int32_t format, bool ycocg = false) {
        settings_.eyeWidth = int32_t(w);
        settings_.eyeHeight = int32_t(h);
        codec_.format = format;
        return std::make_unique<HLX::HLXColorConvert>(&settings_, &codec_, ycocg, device_.get(), context_.get());
    }
};

// Rows are row_pitch() bytes apart, which may be more than the width.
uint8_t y_at(const Texture2D& t, uint32_t x, uint32_t y) {
    return t.plane_data(0)[uint64_t(y) * t.row_pitch() + x];
}
// U (or Co) and V (or Cg) of the 2x2 block holding (x, y), 8-bit layouts.
std::pair<uint8_t, uint8_t> uv_at(const Texture2D& t, uint32_t x, uint32_t y) {
    // U and V lie side by side, one pair for two pixels. Pixel (3, 3) is in chroma row 1 at byte
    // 2, so U is byte 2 and V byte 3.
    const uint8_t* p = t.plane_data(1) + uint64_t(y / 2) * t.row_pitch() + (x / 2) * 2;
    return {p[0], p[1]};
}
// Here x counts 16-bit words and y rows of the plane itself, not picture pixels. In the chroma
// plane, the block holding pixel (3, 3) is therefore words 2 and 3 of row 1. The memcpy avoids
// reading a byte buffer through a uint16_t pointer.
uint16_t word_at(const Texture2D& t, uint32_t plane, uint32_t x, uint32_t y) {
    uint16_t v;
    std::memcpy(&v, t.plane_data(plane) + uint64_t(y) * t.row_pitch() + 2 * x, 2);
    return v;
}

// Takes 255 as the peak, so it is meant for 8-bit samples, and b must be at least as long as a.
// Equal pictures give 99 in place of a division by zero; a mean squared error of 1 gives about
// 48.1 dB.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += double(a[i] - b[i]) * double(a[i] - b[i]);
    const double mse = sum / double(a.size());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

TEST_F(ColorConvertTest, OutputFormsFollowCodecFormat) {
    struct Case {
        int32_t format;
        PixelFormat yuv, alpha;
    };
    // The values 7 and -1 stand for formats outside the known ones and must get the same 8-bit
    // textures as 0 and 1.
    const Case cases[] = {
        {0, PixelFormat::NV12, PixelFormat::R8_UNORM},  {1, PixelFormat::NV12, PixelFormat::R8_UNORM},
        {2, PixelFormat::P010, PixelFormat::R16_UNORM}, {3, PixelFormat::P016, PixelFormat::R16_UNORM},
        {7, PixelFormat::NV12, PixelFormat::R8_UNORM},  {-1, PixelFormat::NV12, PixelFormat::R8_UNORM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // All cases share one device, so only the difference in its counters belongs to this
        // converter.
        const DeviceCounters before = device_->counters();
        auto converter = make(64, 32, c.format);
        ASSERT_EQ(converter->InitializeShaderResources(), plat::S_OK);
        const TextureDesc& yuv = converter->GetYUVTexture()->desc();
        const TextureDesc& alpha = converter->GetAlphaTexture()->desc();
        EXPECT_EQ(yuv.format, c.yuv);
        EXPECT_EQ(alpha.format, c.alpha);
        EXPECT_EQ(yuv.width, 64u);
        EXPECT_EQ(alpha.height, 32u);
        EXPECT_TRUE(yuv.misc_flags & kMiscShared);
        EXPECT_EQ(yuv.bind_flags, kBindRenderTarget | kBindShaderResource);
        EXPECT_EQ(device_->counters().textures_created - before.textures_created, 2u);
        // A target view and a resource view for each of luma, chroma and alpha. With the two
        // textures that makes the eight creations the failure test below goes through one by one.
        EXPECT_EQ(device_->counters().views_created - before.views_created, 6u);
    }
}

// The same picture goes through the pass and through ffmpeg, and the two NV12 results are compared
// by PSNR, not byte for byte, as the two may round differently.
TEST_F(ColorConvertTest, MatchesFfmpegBt709LimitedRange) {
    constexpr uint32_t w = 256, h = 192;
    auto colour = [](uint32_t x, uint32_t y) { return gpupass::test_picture(x, y, w, h); };
    Ref<Texture2D> input = gpupass::make_rgb(*device_, w, h, PixelFormat::B8G8R8A8_UNORM, colour);
    auto converter = make(w, h, 1);
    ASSERT_EQ(converter->InitializeShaderResources(), plat::S_OK);
    ASSERT_EQ(converter->Convert(input.get(), nullptr), plat::S_OK);

    testsupport::TempDir dir;
    {
        // The inner scope closes the stream, so the whole picture is on disk before ffmpeg opens
        // it.
        std::ofstream raw(dir.file("in.rgba"), std::ios::binary);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                // The four bytes go out as they lie in memory and ffmpeg is told rgba, so red has
                // to be the lowest byte of the little-endian word. The channel order of the input
                // texture plays no part here.
                const uint32_t c = colour(x, y);
                raw.write(reinterpret_cast<const char*>(&c), 4);
            }
    }
    const auto result = testsupport::run_process({"ffmpeg",   "-nostdin",
                                                  "-v",       "error",
                                                  "-f",       "rawvideo",
                                                  "-pix_fmt", "rgba",
                                                  "-s",       std::to_string(w) + "x" + std::to_string(h),
                                                  "-i",       dir.file("in.rgba"),
                                                  "-vf",      "scale=out_color_matrix=bt709:out_range=tv",
                                                  "-pix_fmt", "nv12",
                                                  "-f",       "rawvideo",
                                                  "-y",       dir.file("out.nv12")});
    ASSERT_EQ(result.exit_code, 0) << result.output;
    std::ifstream file(dir.file("out.nv12"), std::ios::binary);
    const std::vector<uint8_t> reference{std::istreambuf_iterator<char>(file), {}};
    // 256 * 192 * 3 / 2 = 73728 bytes: 49152 of luma, then 24576 of chroma. The slicing below
    // relies on this size.
    ASSERT_EQ(reference.size(), size_t(w) * h * 3 / 2);

    const Texture2D& yuv = *converter->GetYUVTexture();
    std::vector<uint8_t> luma, chroma;
    // Copies only the w bytes of picture in each row, because ffmpeg's output has no padding
    // between rows.
    for (uint32_t y = 0; y < h; ++y)
        luma.insert(luma.end(), yuv.plane_data(0) + y * yuv.row_pitch(), yuv.plane_data(0) + y * yuv.row_pitch() + w);
    // Half as many rows but again w bytes in each: 128 pairs of U and V.
    for (uint32_t y = 0; y < h / 2; ++y)
        chroma.insert(chroma.end(), yuv.plane_data(1) + y * yuv.row_pitch(),
                      yuv.plane_data(1) + y * yuv.row_pitch() + w);
    const std::vector<uint8_t> ref_luma(reference.begin(), reference.begin() + w * h);
    const std::vector<uint8_t> ref_chroma(reference.begin() + w * h, reference.end());
    const double luma_db = psnr(luma, ref_luma), chroma_db = psnr(chroma, ref_chroma);
    std::printf("PSNR against ffmpeg: luma %.1f dB, chroma %.1f dB\n", luma_db, chroma_db);
    // 45 dB allows a mean squared error of about 2. Rounding stays within that, while a luma plane
    // that is off by 2 everywhere has an error of 4 and gets only 42 dB.
    EXPECT_GT(luma_db, 45.0);
    EXPECT_GT(chroma_db, 45.0);
}

TEST_F(ColorConvertTest, OrientationAndChannelOrderAreKept) {
    constexpr uint32_t w = 64, h = 32;
    auto colour = [](uint32_t x, uint32_t y) { return gpupass::test_picture(x, y, w, h); };
    auto rgba_converter = make(w, h, 1);
    // A converter for each input, since each writes to its own output texture and both results are
    // needed at once for the comparison.
    auto bgra_converter = make(w, h, 1);
    ASSERT_EQ(rgba_converter->InitializeShaderResources(), plat::S_OK);
    ASSERT_EQ(bgra_converter->InitializeShaderResources(), plat::S_OK);
    Ref<Texture2D> in_rgba = gpupass::make_rgb(*device_, w, h, PixelFormat::R8G8B8A8_UNORM, colour);
    Ref<Texture2D> in_bgra = gpupass::make_rgb(*device_, w, h, PixelFormat::B8G8R8A8_UNORM, colour);
    ASSERT_EQ(rgba_converter->Convert(in_rgba.get(), nullptr), plat::S_OK);
    ASSERT_EQ(bgra_converter->Convert(in_bgra.get(), nullptr), plat::S_OK);
    const Texture2D& a = *rgba_converter->GetYUVTexture();
    const Texture2D& b = *bgra_converter->GetYUVTexture();
    // The inputs hold the same colours in a different byte order, so the converted bytes must be
    // identical.
    EXPECT_EQ(std::memcmp(a.plane_data(0), b.plane_data(0), a.size_bytes()), 0);
    // Red sits top left (high V), blue bottom left (high U), in the rows they were drawn in.
    EXPECT_GT(uv_at(a, 2, 2).second, 200);
    EXPECT_LT(uv_at(a, 2, 2).first, 128);
    EXPECT_GT(uv_at(a, 2, h - 2).first, 200);
    EXPECT_LT(uv_at(a, 2, h - 2).second, 128);
    EXPECT_LT(y_at(a, 2, h - 2), y_at(a, w - 2, 2));  // blue is darker than green
}

TEST_F(ColorConvertTest, AlphaPlaneIsTheInputAlpha) {
    constexpr uint32_t w = 48, h = 16;
    auto colour = [](uint32_t x, uint32_t y) { return gpupass::test_picture(x, y, w, h); };
    // Format 1 has an 8-bit alpha texture, 2 and 3 a 16-bit one.
    for (int32_t format : {1, 2, 3}) {
        SCOPED_TRACE(format);
        auto converter = make(w, h, format);
        ASSERT_EQ(converter->InitializeShaderResources(), plat::S_OK);
        Ref<Texture2D> input = gpupass::make_rgb(*device_, w, h, PixelFormat::B8G8R8A8_UNORM, colour);
        ASSERT_EQ(converter->Convert(input.get(), nullptr), plat::S_OK);
        const Texture2D& alpha = *converter->GetAlphaTexture();
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t a = colour(x, y) >> 24;
                const uint32_t got =
                    format == 1 ? alpha.plane_data(0)[y * alpha.row_pitch() + x] : word_at(alpha, 0, x, y);
                // Multiplying by 257 repeats the byte in both halves of the word, so 255 becomes
                // 65535 and 128 becomes 0x8080. Format 2 uses the full 16 bits for alpha as well,
                // although its colour has 10.
                ASSERT_EQ(got, format == 1 ? a : a * 257) << x << "," << y;
            }
        }
    }
}

TEST_F(ColorConvertTest, YCoCgFlagChoosesTheForm) {
    struct Case {
        bool ycocg;
        int32_t format;
        uint32_t colour;
        uint32_t y, u, v;
    };
    // Worked values: in YCoCg red has Y = 255 / 4 = 64 and Cg = 128 - 64 = 64; in limited-range
    // BT.709 its Y is 16 + 219 * 0.2126 = 63 and V is at its top, 240. White in format 3 is 235 *
    // 256 = 60160. Format 2 keeps 10 bits at the top of each word, so full scale is 1023 * 64 =
    // 65472 and the chroma middle 512 * 64 = 32768.
    const Case cases[] = {
        {true, 1, rgba(100, 100, 100), 100, 128, 128},
        {true, 1, rgba(255, 0, 0), 64, 255, 64},
        {true, 1, rgba(0, 0, 255), 64, 0, 64},
        {false, 1, rgba(255, 0, 0), 63, 102, 240},
        {true, 3, rgba(0, 255, 0), 32768, 32768, 65535},
        {false, 3, rgba(255, 255, 255), 60160, 32768, 32768},
        {true, 2, rgba(255, 255, 255), 65472, 32768, 32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ycocg " << c.ycocg << " format " << c.format << " colour " << std::hex
                                        << c.colour);
        auto converter = make(8, 8, c.format, c.ycocg);
        ASSERT_EQ(converter->InitializeShaderResources(), plat::S_OK);
        Ref<Texture2D> input = gpupass::make_rgb(*device_, 8, 8, PixelFormat::B8G8R8A8_UNORM,
                                                 [&](uint32_t, uint32_t) { return c.colour; });
        ASSERT_EQ(converter->Convert(input.get(), nullptr), plat::S_OK);
        const Texture2D& yuv = *converter->GetYUVTexture();
        if (c.format == 1) {
            EXPECT_EQ(y_at(yuv, 3, 3), c.y);
            EXPECT_EQ(uv_at(yuv, 3, 3).first, c.u);
            EXPECT_EQ(uv_at(yuv, 3, 3).second, c.v);
        } else {
            EXPECT_EQ(word_at(yuv, 0, 3, 3), c.y);
            // Words 2 and 3 of row 1 are the U and V of the block around pixel (3, 3), the same
            // block the 8-bit branch reads.
            EXPECT_EQ(word_at(yuv, 1, 2, 1), c.u);
            EXPECT_EQ(word_at(yuv, 1, 3, 1), c.v);
        }
    }
}

TEST_F(ColorConvertTest, ViewsAreRemadeOnlyForANewTexture) {
    auto converter = make(16, 16, 1);
    ASSERT_EQ(converter->InitializeShaderResources(), plat::S_OK);
    auto grey = [](uint32_t, uint32_t) { return rgba(90, 90, 90); };
    Ref<Texture2D> a = gpupass::make_rgb(*device_, 16, 16, PixelFormat::B8G8R8A8_UNORM, grey);
    Ref<Texture2D> b = gpupass::make_rgb(*device_, 16, 16, PixelFormat::B8G8R8A8_UNORM, grey);
    uint64_t views = device_->counters().views_created;
    for (int frame = 0; frame < 5; ++frame) ASSERT_EQ(converter->Convert(a.get(), nullptr), plat::S_OK);
    // The output views date from InitializeShaderResources, which ran before the counter was read,
    // so the single new one is the view of the input.
    EXPECT_EQ(device_->counters().views_created - views, 1u);
    views = device_->counters().views_created;
    // Starts with b because a was converted last. Only the latest input's view is kept, so going
    // b, a, b, a makes a new one on every frame.
    for (int frame = 0; frame < 4; ++frame) ASSERT_EQ(converter->Convert(frame % 2 ? a.get() : b.get(), nullptr), 0);
    EXPECT_EQ(device_->counters().views_created - views, 4u);
}

TEST_F(ColorConvertTest, OverlayTextIsBlendedOverThePicture) {
    constexpr uint32_t w = 320, h = 96;
    auto converter = make(w, h, 1);
    ASSERT_EQ(converter->InitializeShaderResources(), plat::S_OK);
    // Transparent black gives luma 16 and alpha 0, so whatever differs in the output comes from
    // the text.
    Ref<Texture2D> input = gpupass::make_rgb(*device_, w, h, PixelFormat::B8G8R8A8_UNORM,
                                             [](uint32_t, uint32_t) { return rgba(0, 0, 0, 0); });
    HLX::DebugText text;
    ASSERT_EQ(text.CreateResources(device_.get(), w, h), plat::S_OK);
    text.DrawDebugText("88", -1, 0xFFFFFF, {0, 10, int32_t(w), int32_t(h)});
    ASSERT_EQ(converter->Convert(input.get(), text.GetTexture()), plat::S_OK);
    const Texture2D& yuv = *converter->GetYUVTexture();
    const Texture2D& alpha = *converter->GetAlphaTexture();
    size_t lit = 0;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // The text's own alpha decides what is expected. Only the two extremes are accepted,
            // 235 with alpha 255 or 16 with alpha 0, so glyph pixels have to be fully opaque white
            // with no soft edges.
            const bool text_pixel = gpupass::rgba_at(*text.GetTexture(), x, y) >> 24;
            ASSERT_EQ(y_at(yuv, x, y), text_pixel ? 235 : 16) << x << "," << y;
            ASSERT_EQ(alpha.plane_data(0)[y * alpha.row_pitch() + x], text_pixel ? 255 : 0);
            lit += text_pixel;
        }
    }
    // With a blank overlay the checks in the loop would all pass, so this makes sure that text was
    // drawn.
    EXPECT_GT(lit, 100u);
    // Without the overlay the same picture comes back clean.
    ASSERT_EQ(converter->Convert(input.get(), nullptr), plat::S_OK);
    EXPECT_EQ(y_at(yuv, w / 2, 40), 16);
}

TEST_F(ColorConvertTest, AnInputOfAnotherSizeIsScaledToTheEye) {
    auto converter = make(32, 16, 1);
    ASSERT_EQ(converter->InitializeShaderResources(), plat::S_OK);
    // The colours meet at column 32 of 64, which lands at column 16 of the 32 in the output.
    // Columns 2 and 29 are far enough from there that filtering cannot mix the two.
    Ref<Texture2D> input = gpupass::make_rgb(*device_, 64, 40, PixelFormat::R8G8B8A8_UNORM, [](uint32_t x, uint32_t) {
        return x < 32 ? rgba(255, 0, 0) : rgba(0, 0, 255);
    });
    ASSERT_EQ(converter->Convert(input.get(), nullptr), plat::S_OK);
    const Texture2D& yuv = *converter->GetYUVTexture();
    EXPECT_EQ(uv_at(yuv, 2, 8).second, 240);  // red stays left
    EXPECT_EQ(uv_at(yuv, 29, 8).first, 240);  // blue stays right
}

TEST_F(ColorConvertTest, TextureLayerFailuresAreLoggedAndLaterCallsFail) {
    // In the order InitializeShaderResources creates them: entry n - 1 names the creation that
    // fails when the nth is made to. Reordering the creations in the converter means reordering
    // this list.
    const char* const steps[] = {"YCC texture",     "AlphaTexture",           "YCCTargetView",
                                 "YCCResourceView", "AlphaTextureTargetView", "AlphaTextureResourceView",
                                 "YCCTargetView1",  "YCCResourceView1"};
    Ref<Texture2D> input = gpupass::make_rgb(*device_, 16, 16, PixelFormat::B8G8R8A8_UNORM,
                                             [](uint32_t, uint32_t) { return rgba(1, 2, 3); });
    for (uint32_t nth = 1; nth <= std::size(steps); ++nth) {
        SCOPED_TRACE(steps[nth - 1]);
        // A new capture in each round, so that the count of matching lines covers this converter
        // alone.
        plat::LogCapture log;
        auto converter = make(16, 16, 1);
        device_->FailCreation(nth, plat::E_OUTOFMEMORY);
        EXPECT_EQ(converter->InitializeShaderResources(), plat::E_OUTOFMEMORY);
        const std::string line =
            std::string("HLX::HLXColorConvert::InitRenderTarget: Failed to create ") + steps[nth - 1];
        size_t matches = 0;
        // Compares the whole text, because "YCCTargetView" is also the beginning of
        // "YCCTargetView1" and a search for part of the line would take one for the other.
        for (const plat::LogRecord& r : log.records()) matches += r.text == line && r.level == 5;
        EXPECT_EQ(matches, 1u);
        EXPECT_EQ(converter->Convert(input.get(), nullptr), plat::E_FAIL);
        // The second call shows that the converter stays failed and does not recover after
        // reporting the error once.
        EXPECT_EQ(converter->Convert(input.get(), nullptr), plat::E_FAIL);
    }
    device_->FailCreation(0, plat::S_OK);

    // A failed input view is logged and retried on the next frame.
    auto converter = make(16, 16, 1);
    ASSERT_EQ(converter->InitializeShaderResources(), plat::S_OK);
    plat::LogCapture log;
    // With the output resources in place, the input view is the first thing Convert creates, so
    // failure number 1 hits it. It strikes once, which lets the next call succeed.
    device_->FailCreation(1, plat::E_OUTOFMEMORY);
    EXPECT_EQ(converter->Convert(input.get(), nullptr), plat::E_OUTOFMEMORY);
    EXPECT_TRUE(log.contains("HLX::HLXColorConvert::CreateRGBTextureSRV: Failed to create RGB SRV - "));
    EXPECT_EQ(converter->Convert(input.get(), nullptr), plat::S_OK);
    // A null input is refused even though a view of the previous frame's texture exists.
    EXPECT_EQ(converter->Convert(nullptr, nullptr), plat::E_FAIL);
    // A texture the pass cannot read as colour is refused, not misread.
    TextureDesc desc{16, 16, PixelFormat::R8_UNORM, Usage::Default, kBindShaderResource};
    Ref<Texture2D> grey;
    ASSERT_EQ(device_->CreateTexture2D(desc, grey.put()), plat::S_OK);
    // The texture itself is created without error; the refusal has to come from Convert. Any
    // negative result counts as failure here, whatever the code.
    EXPECT_LT(converter->Convert(grey.get(), nullptr), 0);
    // Odd or missing eye sizes are refused by the device and logged.
    auto odd = make(15, 16, 1);
    plat::LogCapture odd_log;
    EXPECT_LT(odd->InitializeShaderResources(), 0);
    EXPECT_TRUE(odd_log.contains("Failed to create YCC texture"));
}
