// Encoder input textures convert a whole copy of the host's picture on the way
// in. What the encoder gets must still be exactly the picture copied, at the
// moment of the copy, whatever the host does with its texture afterwards, and
// any other way of writing the input must still reach the encoder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "gpu_test_util.h"
#include "plat/gpu/amf/amf_kit.h"
#include "plat/gpu/nvenc/NvEncoder.h"
#include "plat/gpu/staged_picture.h"
#include "temp_dir.h"

using namespace plat::gpu;

namespace {

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 256;

Ref<Texture2D> make_texture(Device& device, PixelFormat format = PixelFormat::R8G8B8A8_UNORM) {
    TextureDesc desc;
    desc.width = kWidth;
    desc.height = kHeight;
    desc.format = format;
    desc.bind_flags = kBindRenderTarget | kBindShaderResource;
    Ref<Texture2D> texture;
    EXPECT_EQ(device.CreateTexture2D(desc, texture.put()), plat::S_OK);
    return texture;
}

Ref<DeviceContext> immediate_context(Device& device) {
    DeviceContext* context = nullptr;
    device.GetImmediateContext(&context);
    return Ref<DeviceContext>::adopt(context);
}

bool all_bytes_are(const Texture2D& texture, uint8_t value) {
    const uint8_t* bytes = texture.plane_data(0);
    for (uint64_t i = 0; i < texture.size_bytes(); ++i)
        if (bytes[i] != value) return false;
    return true;
}

// The staged picture's bytes against converting the source directly.
bool staged_matches(StagedPicture& staged, const Texture2D& source) {
    auto expected = InputPicture::create(kWidth, kHeight);
    ColorConverter converter;
    const RgbImage image{source.plane_data(0), source.row_pitch(), kWidth, kHeight, source.desc().format};
    if (!expected->convert_from(image, converter) || !staged.picture()) return false;
    const YuvImage a = staged.picture()->image();
    const YuvImage b = expected->image();
    for (int plane = 0; plane < 3; ++plane) {
        const uint32_t rows = plane == 0 ? kHeight : kHeight / 2;
        const uint32_t bytes = plane == 0 ? kWidth : kWidth / 2;
        for (uint32_t y = 0; y < rows; ++y)
            if (std::memcmp(a.planes[plane] + size_t(y) * a.pitches[plane],
                            b.planes[plane] + size_t(y) * b.pitches[plane], bytes) != 0)
                return false;
    }
    return true;
}

}  // namespace

TEST(StagedPicture, TakesWholeCopiesConvertedAndLetsEveryOtherWriteThrough) {
    auto device = gputest::make_device();
    auto context = immediate_context(*device);
    auto input = make_texture(*device);
    auto host = gputest::make_picture(*device, kWidth, kHeight, 3);
    StagedPicture staged(*input);

    ASSERT_TRUE(context->CopyResource(input.get(), host.get()));
    EXPECT_TRUE(staged.fresh());
    EXPECT_TRUE(staged_matches(staged, *host));
    // The raw picture never went into the input's memory.
    EXPECT_TRUE(all_bytes_are(*input, 0));

    // Every other write means the input's memory is its content again.
    const Box box{0, 0, 0, 16, 16, 1};
    context->CopySubresourceRegion(input.get(), 0, 0, 0, 0, host.get(), 0, &box);
    EXPECT_FALSE(staged.fresh()) << "a region copy after the whole copy";
    ASSERT_TRUE(context->CopyResource(input.get(), host.get()));
    context->Fill(input.get(), 0x55);
    EXPECT_FALSE(staged.fresh()) << "a fill after the whole copy";
    EXPECT_TRUE(all_bytes_are(*input, 0x55));

    ASSERT_TRUE(context->CopyResource(input.get(), host.get()));
    staged.taken();
    EXPECT_FALSE(staged.fresh()) << "taken by the encoder";
}

TEST(StagedPicture, CopiesItCannotConvertAndCopiesAfterItIsGoneReachTheMemory) {
    auto device = gputest::make_device();
    auto context = immediate_context(*device);
    {
        // Only RGBA/BGRA pictures convert; a planar copy lands in memory as before.
        auto input = make_texture(*device, PixelFormat::NV12);
        auto host = make_texture(*device, PixelFormat::NV12);
        context->Fill(host.get(), 0x42);
        StagedPicture staged(*input);
        ASSERT_TRUE(context->CopyResource(input.get(), host.get()));
        EXPECT_FALSE(staged.fresh());
        EXPECT_EQ(input->plane_data(0)[0], 0x42);
    }
    auto input = make_texture(*device);
    auto host = gputest::make_picture(*device, kWidth, kHeight, 1);
    { StagedPicture staged(*input); }
    EXPECT_EQ(input->copy_sink(), nullptr);
    ASSERT_TRUE(context->CopyResource(input.get(), host.get()));
    EXPECT_EQ(std::memcmp(input->plane_data(0), host->plane_data(0), input->size_bytes()), 0);
}

namespace {

// Grey levels far enough apart that each decoded picture says which it was.
constexpr uint8_t kLevels[] = {40, 210, 120, 70, 170, 240, 20, 150};
constexpr size_t kFrames = std::size(kLevels);

// How a picture reaches the encoder's input.
enum class Write {
    Copy,          // a whole copy from the host's texture, which the host then reuses at once
    FillTheInput,  // the input itself is written, no copy: the encoder must see the input's memory
};
constexpr Write kWrites[kFrames] = {Write::Copy, Write::Copy,         Write::FillTheInput, Write::Copy,
                                    Write::Copy, Write::FillTheInput, Write::Copy,         Write::Copy};

size_t nearest_level(double luma) {
    size_t best = 0;
    for (size_t i = 1; i < kFrames; ++i)
        if (std::abs(luma - kLevels[i]) < std::abs(luma - kLevels[best])) best = i;
    return best;
}

void expect_levels(const std::vector<uint8_t>& stream, VideoCodec codec) {
    testsupport::TempDir dir;
    gputest::write_file(dir.file("input.bin"), stream);
    std::string error;
    const auto means = gputest::decode_mean_luma(dir.file("input.bin"), codec, kWidth, kHeight, &error);
    ASSERT_EQ(means.size(), kFrames) << error;
    for (size_t i = 0; i < kFrames; ++i)
        EXPECT_EQ(nearest_level(means[i]), i) << "picture " << i << " decoded with mean luma " << means[i];
}

// Writes picture i into the input the way kWrites says.
void write_picture(DeviceContext& context, Texture2D& input, Texture2D& host, size_t i) {
    if (kWrites[i] == Write::FillTheInput) {
        context.Fill(&input, kLevels[i]);
        return;
    }
    context.Fill(&host, kLevels[i]);
    ASSERT_TRUE(context.CopyResource(&input, &host));
    // The host draws its next picture into the same texture straight away.
    context.Fill(&host, static_cast<uint8_t>(255 - kLevels[i]));
}

}  // namespace

TEST(StagedKitInput, NvencInputIsThePictureAtTheMomentOfTheCopy) {
    auto device = gputest::make_device();
    auto context = immediate_context(*device);
    NvEncoderD3D11 encoder(device.get(), kWidth, kHeight, NV_ENC_BUFFER_FORMAT_ABGR);
    NV_ENC_INITIALIZE_PARAMS init;
    NV_ENC_CONFIG config;
    init.encodeConfig = &config;
    NvEncoderOptions options;
    encoder.CreateDefaultEncoderParams(&init, NV_ENC_CODEC_H264_GUID, options.GetPresetGUID());
    config.rcParams.averageBitRate = 2'000'000;
    encoder.CreateEncoder(&init);
    auto host = make_texture(*device);
    std::vector<uint8_t> stream;
    std::vector<uint8_t> slot(kNvEncDefaultPacketCapacity);
    for (size_t i = 0; i < kFrames; ++i) {
        write_picture(*context, *encoder.GetNextInputFrame()->inputPtr, *host, i);
        NV_ENC_PIC_PARAMS picture{};
        picture.inputTimeStamp = i;
        if (i == 0) picture.encodePicFlags = NV_ENC_PIC_FLAG_FORCEIDR | NV_ENC_PIC_FLAG_OUTPUT_SPSPPS;
        encoder.EncodeFrame(&picture);
        uint32_t size = 0;
        uint64_t stamp = 0;
        ASSERT_GT(encoder.GetEncodedPacketOnce(slot.data(), size, stamp, static_cast<uint32_t>(slot.size())), 0);
        stream.insert(stream.end(), slot.begin(), slot.begin() + size);
    }
    encoder.DestroyEncoder();
    expect_levels(stream, VideoCodec::H264);
}

TEST(StagedKitInput, AmfSurfaceIsThePictureAtTheMomentOfTheCopyAndSurvivesAFullQueue) {
    using namespace plat::gpu::amf;
    AmfKitControls controls;
    controls.queue_depth = 2;
    ScopedAmfKitControls scoped(controls);
    auto device = gputest::make_device();
    ASSERT_EQ(amf_factory_loader().Init(), AMF_OK);
    AMFFactory* factory = amf_factory_loader().GetFactory();
    AMFContextPtr amf_context;
    ASSERT_EQ(factory->CreateContext(&amf_context), AMF_OK);
    ASSERT_EQ(amf_context->InitDX11(device.get(), AMF_DX11_1), AMF_OK);
    AMFComponentPtr encoder;
    ASSERT_EQ(factory->CreateComponent(amf_context, AMFVideoEncoderVCE_AVC, &encoder), AMF_OK);
    encoder->SetProperty("TargetBitrate", 2'000'000);
    encoder->SetProperty("FrameSize", AMFSize{int32_t(kWidth), int32_t(kHeight)});
    ASSERT_EQ(encoder->Init(AMF_SURFACE_RGBA, kWidth, kHeight), AMF_OK);
    DeviceContext& context = *amf_context->GetDeviceContext();
    auto host = make_texture(*device);

    std::vector<uint8_t> stream;
    auto take_output = [&] {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);  // a stuck encoder
        while (std::chrono::steady_clock::now() < give_up) {
            AMFDataPtr data;
            const AMF_RESULT r = encoder->QueryOutput(&data);
            if (r == AMF_REPEAT) continue;  // the query itself waits a little
            ASSERT_EQ(r, AMF_OK);
            AMFBuffer* buffer = data->AsBuffer();
            const auto* bytes = static_cast<const uint8_t*>(buffer->GetNative());
            stream.insert(stream.end(), bytes, bytes + buffer->GetSize());
            return;
        }
        FAIL() << "no output";
    };
    // Nothing is taken out until the two-deep queue refuses a picture, so
    // every picture from the third on is refused once and offered again.
    size_t taken = 0;
    size_t refusals = 0;
    for (size_t i = 0; i < kFrames; ++i) {
        AMFSurfacePtr surface;
        ASSERT_EQ(amf_context->AllocSurface(AMF_MEMORY_DX11, AMF_SURFACE_RGBA, kWidth, kHeight, &surface), AMF_OK);
        write_picture(context, *surface->GetPlaneAt(0)->GetNative(), *host, i);
        surface->SetProperty("ForcePictureType", i == 0 ? kPictureTypeIdr : kPictureTypeP);
        AMF_RESULT submitted;
        while ((submitted = encoder->SubmitInput(surface)) == AMF_INPUT_FULL) {
            ++refusals;
            take_output();
            ++taken;
        }
        ASSERT_EQ(submitted, AMF_OK);
    }
    while (taken < kFrames) {
        take_output();
        ++taken;
    }
    EXPECT_GE(refusals, kFrames - 2);
    encoder->Terminate();
    amf_context->Terminate();
    amf_factory_loader().Terminate();
    expect_levels(stream, VideoCodec::H264);
}
