// The NVENC-shaped kit's staged conversion (the host's CopyResource into the kit's input buffer,
// converted on the way in) beside the encoder core's own conversion of the same picture, each
// followed by its encode, frame by frame in turn, so a loaded machine's drift falls on both
// alike. The goal is a staged conversion as fast as the core's own. Both conversions run on the
// calling thread and are timed in its CPU time, which a shared machine's preemption leaves out;
// pin it to one core (taskset) for steady figures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

#include "plat/gpu/device.h"
#include "plat/gpu/encoder_core.h"
#include "plat/gpu/nvenc/NvEncoder.h"

namespace {

using namespace plat::gpu;
double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

constexpr uint32_t kPictures = 8;
constexpr uint32_t kBitrate = 30'000'000;

// Gradients with a bar that moves from picture to picture, drawn before timing.
Ref<Texture2D> DrawnPicture(Device& device, uint32_t size, uint32_t n) {
    TextureDesc desc;
    desc.width = desc.height = size;
    desc.format = PixelFormat::R8G8B8A8_UNORM;
    desc.bind_flags = kBindShaderResource | kBindRenderTarget;
    Ref<Texture2D> texture;
    device.CreateTexture2D(desc, texture.put());
    for (uint32_t y = 0; y < size; ++y) {
        uint8_t* row = texture->plane_data(0) + size_t{texture->row_pitch()} * y;
        for (uint32_t x = 0; x < size; ++x) {
            const bool bar = (x + n * 37) % size < size / 8;
            row[4 * x] = bar ? 230 : static_cast<uint8_t>(x * 255 / size);
            row[4 * x + 1] = static_cast<uint8_t>(y * 255 / size);
            row[4 * x + 2] = static_cast<uint8_t>((x + y + n * 9) / 8);
            row[4 * x + 3] = 255;
        }
    }
    return texture;
}

// Range: picture size. One iteration is one picture through each side.
void BM_StagedConversionBesideCore(benchmark::State& state) {
    const auto size = static_cast<uint32_t>(state.range(0));
    Device* d = nullptr;
    create_device(nullptr, &d);
    auto device = Ref<Device>::adopt(d);
    DeviceContext* c = nullptr;
    device->GetImmediateContext(&c);
    auto context = Ref<DeviceContext>::adopt(c);

    NvEncoderD3D11 kit(device.get(), size, size, NV_ENC_BUFFER_FORMAT_ABGR);
    NV_ENC_INITIALIZE_PARAMS init{};
    NV_ENC_CONFIG config{};
    NvEncoderOptions options;
    init.encodeConfig = &config;
    kit.CreateDefaultEncoderParams(&init, NV_ENC_CODEC_H264_GUID, options.GetPresetGUID());
    init.frameRateNum = 72;
    init.frameRateDen = 1;
    config.gopLength = NV_ENC_INFINITE_GOPLENGTH;
    config.rcParams.rateControlMode = NV_ENC_PARAMS_RC_VBR;
    config.rcParams.averageBitRate = kBitrate;
    config.rcParams.maxBitRate = kBitrate;
    options.SetInitParams(&init, NV_ENC_BUFFER_FORMAT_ABGR);
    kit.CreateEncoder(&init);

    EncoderConfig coreConfig;
    coreConfig.width = coreConfig.height = size;
    coreConfig.bitrate = coreConfig.max_bitrate = kBitrate;
    coreConfig.backend = EncoderBackend::Software;
    EncoderCore core;
    if (!core.open(coreConfig)) return state.SkipWithError(core.error().c_str());

    std::vector<Ref<Texture2D>> pictures;
    for (uint32_t n = 0; n < kPictures; ++n) pictures.push_back(DrawnPicture(*device, size, n));
    std::vector<uint8_t> packet(kNvEncDefaultPacketCapacity);

    double staged = 0, own = 0;
    // Per frame, the staged conversion's time over the core's: the median is blind to the odd
    // frame that shared its cache with another program.
    std::vector<double> ratios;
    uint64_t n = 0;
    for (auto _ : state) {
        Texture2D& picture = *pictures[n % kPictures];
        double stagedFrame = 0, ownFrame = 0;
        auto kitFrame = [&] {
            const double start = ThreadCpuSeconds();
            context->CopyResource(kit.GetNextInputFrame()->inputPtr, &picture);
            stagedFrame = ThreadCpuSeconds() - start;
            NV_ENC_PIC_PARAMS params{};
            params.inputTimeStamp = n;
            if (n == 0) params.encodePicFlags = NV_ENC_PIC_FLAG_FORCEIDR;
            kit.EncodeFrame(&params);
            uint32_t bytes = 0;
            uint64_t stamp = 0;
            kit.GetEncodedPacketOnce(packet.data(), bytes, stamp, static_cast<uint32_t>(packet.size()));
        };
        auto coreFrame = [&] {
            const double start = ThreadCpuSeconds();
            core.convert(RgbImage{picture.plane_data(0), picture.row_pitch(), size, size, picture.desc().format});
            ownFrame = ThreadCpuSeconds() - start;
            core.send(static_cast<int64_t>(n), n == 0);
            EncodedPacket out;
            while (core.receive(&out)) {
            }
        };
        if (n % 2 == 0) {
            kitFrame();
            coreFrame();
        } else {
            coreFrame();
            kitFrame();
        }
        staged += stagedFrame;
        own += ownFrame;
        ratios.push_back(stagedFrame / ownFrame);
        ++n;
    }
    const double frames = static_cast<double>(n);
    state.counters["staged_ms"] = staged / frames * 1e3;
    state.counters["core_convert_ms"] = own / frames * 1e3;
    state.counters["staged/core"] = staged / own;
    std::sort(ratios.begin(), ratios.end());
    state.counters["median_frame_ratio"] = ratios[ratios.size() / 2];
}
BENCHMARK(BM_StagedConversionBesideCore)
    ->ArgName("size")
    ->Arg(1024)
    ->Arg(1920)
    ->Iterations(300)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
