// What the test encoder plug-in takes: the host's RGB picture, or the colour converter's YUV
// texture (NV12, P010, P016). Each is encoded, decoded again by ffmpeg, and a four-colour
// pattern read back at the centre of each quarter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "Framecast/EncoderInitParams.h"
#include "Framecast/IFramecast.h"
#include "gpu/HLXColorConvert.h"
#include "plat/hresult.h"
#include "plugin_test_support.h"

namespace plugintest {
namespace {

constexpr uint32_t kSide = 64;

struct Rgb {
    int r, g, b;
};
// Top left, top right, bottom left, bottom right.
constexpr Rgb kQuarters[4] = {{200, 40, 40}, {40, 180, 60}, {50, 60, 190}, {235, 235, 235}};

int QuarterOf(uint32_t x, uint32_t y) {
    return (y >= kSide / 2 ? 2 : 0) + (x >= kSide / 2 ? 1 : 0);
}

plat::gpu::Ref<plat::gpu::Texture2D> PatternTexture(plat::gpu::Device* device) {
    auto texture = MakeTexture(device, kSide, kSide);
    for (uint32_t y = 0; y < kSide; ++y) {
        uint8_t* row = texture->plane_data(0) + static_cast<size_t>(texture->row_pitch()) * y;
        for (uint32_t x = 0; x < kSide; ++x) {
            const Rgb c = kQuarters[QuarterOf(x, y)];
            row[4 * x] = uint8_t(c.r);
            row[4 * x + 1] = uint8_t(c.g);
            row[4 * x + 2] = uint8_t(c.b);
            row[4 * x + 3] = 255;
        }
    }
    return texture;
}

// Encodes the texture a few times (the encoder may hold the first frames back) with the test
// encoder and returns the last picture ffmpeg decodes, as RGB 24-bit, BT.709 limited range.
std::vector<uint8_t> EncodeAndDecode(plat::gpu::Device* device, plat::gpu::Texture2D* texture,
                                     const testsupport::TempDir& dir) {
    plat::DynamicLibrary library;
    if (!library.open(TestEncoderPath())) return {};
    auto create = library.function<HLX::IFramecast* (*)()>("CreateFramecast");
    if (!create) return {};
    std::unique_ptr<HLX::IFramecast> encoder(create());
    EncoderInitParams params{};
    params.device = reinterpret_cast<ID3D11Device*>(device);
    params.width = kSide;
    params.height = kSide;
    params.fps = 60;
    params.bitrate = 4000000;
    if (!encoder || plat::failed(encoder->Initialize(&params))) return {};
    TestEncoder control;
    control.Reset();
    TestEncoderSwitches record;
    record.recordStreams = 1;
    control.SetSwitches(record);
    constexpr int kFrames = 8;
    for (int i = 0; i < kFrames; ++i) {
        auto* cfg = new FrameConfig{};
        cfg->frameNumber = static_cast<uint32_t>(i);
        if (plat::failed(encoder->QueueBuffer(reinterpret_cast<ID3D11Texture2D*>(texture), cfg))) return {};
    }
    // Frames are encoded on the encoder's own thread.
    if (!WaitFor([&] { return control.Counts().delivered >= kFrames; }, std::chrono::seconds(30))) return {};
    encoder->Uninitialize();
    const std::vector<uint8_t> stream = control.Stream(0);
    {
        std::ofstream out(dir.file("eye.h264"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    }
    const auto result = testsupport::run_process({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", dir.file("eye.h264"),
                                                  "-vf", "scale=in_color_matrix=bt709:in_range=tv,format=rgb24", "-f",
                                                  "rawvideo", dir.file("eye.rgb")});
    if (result.exit_code != 0) {
        ADD_FAILURE() << result.output;
        return {};
    }
    std::ifstream in(dir.file("eye.rgb"), std::ios::binary);
    std::vector<uint8_t> rgb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t picture = size_t{kSide} * kSide * 3;
    if (rgb.size() < picture) return {};
    return std::vector<uint8_t>(rgb.end() - static_cast<std::ptrdiff_t>(picture), rgb.end());
}

struct InputCase {
    const char* what;
    int format;  // codec/format of the converter; 0: the RGB picture goes in as it is
};

TEST(TestEncoderInput, EveryInputFormatDecodesToTheColoursItWasGiven) {
    if (!testsupport::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    const InputCase cases[] = {{"RGBA", 0}, {"NV12", 1}, {"P010", 2}, {"P016", 3}};
    auto device = MakeDevice();
    ASSERT_TRUE(device);
    auto pattern = PatternTexture(device.get());
    plat::gpu::DeviceContext* context = nullptr;
    device->GetImmediateContext(&context);
    auto contextRef = plat::gpu::Ref<plat::gpu::DeviceContext>::adopt(context);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        PluginSettings settings{};
        settings.eyeWidth = kSide;
        settings.eyeHeight = kSide;
        HLX::CodecSettings codec;
        codec.format = c.format;
        HLX::HLXColorConvert converter(&settings, &codec, false, device.get(), context);
        plat::gpu::Texture2D* input = pattern.get();
        if (c.format != 0) {
            ASSERT_EQ(converter.InitializeShaderResources(), plat::S_OK);
            ASSERT_EQ(converter.Convert(pattern.get(), nullptr), plat::S_OK);
            input = converter.GetYUVTexture();
        }
        const auto rgb = EncodeAndDecode(device.get(), input, dir);
        ASSERT_EQ(rgb.size(), size_t{kSide} * kSide * 3);
        // Centre of each quarter, away from the chroma edges; the tolerance covers YUV
        // quantisation, the P0xx cut to eight bits and the encoder's loss.
        constexpr uint32_t kAt[2] = {kSide / 4, 3 * kSide / 4};
        for (uint32_t y : kAt) {
            for (uint32_t x : kAt) {
                const uint8_t* p = &rgb[(size_t{y} * kSide + x) * 3];
                const Rgb want = kQuarters[QuarterOf(x, y)];
                EXPECT_NEAR(p[0], want.r, 8) << "red at " << x << "," << y;
                EXPECT_NEAR(p[1], want.g, 8) << "green at " << x << "," << y;
                EXPECT_NEAR(p[2], want.b, 8) << "blue at " << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace plugintest
