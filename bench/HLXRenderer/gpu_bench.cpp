// The streaming plug-in's per-eye passes:
// - colour conversion (B8G8R8A8 texture to the encoder's NV12 texture and the
//   alpha texture) at 640 to 1920, interleaved in one loop with a memcpy of
//   the picture, the platform kernel without alpha and libswscale's BGRA to
//   NV12 on one thread; the counters give each mean time and the ratios the
//   targets are stated in (x_swscale want >= 2, x_memcpy want <= 2);
// - the foveated scaling pass with the built-in mesh from the 1440 eye, per
//   kernel level, on its worker threads beside a memcpy of the eye (wall time
//   x_memcpy and CPU time over all the pass's threads x_memcpy_cpu, want <= 5)
//   and on one thread, frame by frame in one loop.
// Pin it and run it repeated, e.g.
//   taskset -c 2-5 hlxplugin_gpu_bench --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "gpu/HLXColorConvert.h"
#include "gpu/HLXFoveatedScaling.h"
#include "plat/gpu/color_convert.h"

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

using namespace plat::gpu;

namespace {

constexpr uint32_t kEye = 1440;

Ref<Device> make_device() {
    AdapterDesc adapter{};
    Ref<Device> device;
    create_device(&adapter, device.put());
    return device;
}

// A rendered-looking eye: gradients, hard-edged bars, a little noise.
Ref<Texture2D> make_eye(Device& device, uint32_t size) {
    TextureDesc desc{size, size, PixelFormat::B8G8R8A8_UNORM, Usage::Default, kBindShaderResource | kBindRenderTarget};
    Ref<Texture2D> texture;
    device.CreateTexture2D(desc, texture.put());
    uint32_t noise = 99;
    for (uint32_t y = 0; y < size; ++y) {
        uint8_t* row = texture->plane_data(0) + uint64_t(y) * texture->row_pitch();
        for (uint32_t x = 0; x < size; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const uint8_t grain = uint8_t((noise >> 28) & 7);
            row[4 * x + 0] = uint8_t((x + y) * 127 / size + grain);
            row[4 * x + 1] = uint8_t(y * 255 / size + grain);
            row[4 * x + 2] = uint8_t(((x / 48) % 2 ? 220 : x * 255 / size) + grain);
            row[4 * x + 3] = 255;
        }
    }
    return texture;
}

template <typename F>
double time_us(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

double cpu_clock_us(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) * 1e-3;
}

// Wall and CPU time of one call; the CPU time is the process's (every thread
// that worked or waited on a core for the call, the caller's included) or the
// calling thread's.
struct Timed {
    double wall_us, cpu_us;
};
template <typename F>
Timed time_cpu(clockid_t clock, F&& f) {
    const double cpu_start = cpu_clock_us(clock);
    const double wall = time_us(std::forward<F>(f));
    return {wall, cpu_clock_us(clock) - cpu_start};
}

// The plug-in's colour pass (BT.709, NV12 and the alpha plane) on one eye of
// the argument's size, interleaved with a memcpy of the picture (x_memcpy
// want <= 2), the platform kernel alone on the same picture without alpha,
// and libswscale's BGRA to NV12 on one thread.
void BM_EyeColourConversion(benchmark::State& state) {
    const auto eye_size = static_cast<uint32_t>(state.range(0));
    Ref<Device> device = make_device();
    Ref<DeviceContext> context;
    device->GetImmediateContext(context.put());
    PluginSettings settings{};
    settings.eyeWidth = settings.eyeHeight = int32_t(eye_size);
    HLX::CodecSettings codec;
    codec.format = 1;
    HLX::HLXColorConvert converter(&settings, &codec, false, device.get(), context.get());
    if (converter.InitializeShaderResources() != plat::S_OK) {
        state.SkipWithError("converter set-up failed");
        return;
    }
    Ref<Texture2D> eye = make_eye(*device, eye_size);
    std::vector<uint8_t> copy(size_t(eye->row_pitch()) * eye_size);
    std::vector<uint8_t> nv12(size_t(eye_size) * eye_size * 3 / 2), kernel_out(nv12.size());
    SwsContext* sws = sws_getContext(int(eye_size), int(eye_size), AV_PIX_FMT_BGRA, int(eye_size), int(eye_size),
                                     AV_PIX_FMT_NV12, SWS_POINT, nullptr, nullptr, nullptr);
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(sws, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
    const uint8_t* sws_in[1] = {eye->plane_data(0)};
    const int sws_in_pitch[1] = {int(eye->row_pitch())};
    uint8_t* sws_out[2] = {nv12.data(), nv12.data() + size_t(eye_size) * eye_size};
    const int sws_out_pitch[2] = {int(eye_size), int(eye_size)};
    const RgbImage rgb{eye->plane_data(0), eye->row_pitch(), eye_size, eye_size, PixelFormat::B8G8R8A8_UNORM};
    YuvImage alone;
    alone.planes[0] = kernel_out.data();
    alone.planes[1] = kernel_out.data() + size_t(eye_size) * eye_size;
    alone.pitches[0] = alone.pitches[1] = int(eye_size);
    alone.width = alone.height = eye_size;

    double convert_us = 0, memcpy_us = 0, sws_us = 0, kernel_us = 0;
    for (auto _ : state) {
        const double us = time_us([&] { converter.Convert(eye.get(), nullptr); });
        convert_us += us;
        memcpy_us += time_us([&] { std::memcpy(copy.data(), eye->plane_data(0), copy.size()); });
        benchmark::DoNotOptimize(copy.data());
        kernel_us += time_us([&] { convert_rgb_to_nv12(rgb, alone); });
        benchmark::DoNotOptimize(kernel_out.data());
        sws_us += time_us([&] { sws_scale(sws, sws_in, sws_in_pitch, 0, int(eye_size), sws_out, sws_out_pitch); });
        benchmark::DoNotOptimize(nv12.data());
        state.SetIterationTime(us * 1e-6);
    }
    sws_freeContext(sws);
    const double n = double(state.iterations());
    state.counters["convert_us"] = convert_us / n;
    state.counters["memcpy_us"] = memcpy_us / n;
    state.counters["kernel_alone_us"] = kernel_us / n;
    state.counters["sws1_us"] = sws_us / n;
    state.counters["x_swscale"] = sws_us / convert_us;
    state.counters["x_memcpy"] = convert_us / memcpy_us;
    state.counters["x_kernel_alone"] = convert_us / kernel_us;
    state.SetLabel(std::string("NV12 + alpha, kernel ") + kernel_level_name(kernel_level()));
}
BENCHMARK(BM_EyeColourConversion)
    ->Arg(640)
    ->Arg(1024)
    ->Arg(1440)
    ->Arg(1920)
    ->ArgNames({"eye"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// One 1440 eye through the mesh with the pass's default threads, frame by
// frame in one loop with a memcpy of the eye picture (the goal is stated
// against it: want <= 5) and the same pass on one thread. Argument: the output
// size and the kernel level (0 baseline, 1 AVX2, 2 AVX-512). The pass's time
// is given both as wall time (x_memcpy) and as CPU time summed over all its
// threads (x_memcpy_cpu: process CPU of the pass over the memcpy's thread
// CPU), since on a shared machine the threads' wall time says little about
// what the pass costs.
void BM_FoveatedScaling(benchmark::State& state) {
    const auto out_size = static_cast<uint32_t>(state.range(0));
    const auto level = static_cast<KernelLevel>(state.range(1));
    if (!set_kernel_level(level)) {
        state.SkipWithError("the processor lacks this kernel level");
        return;
    }
    Ref<Device> device = make_device();
    Ref<DeviceContext> context;
    device->GetImmediateContext(context.put());
    const unsigned threads = HLX::RowWorkers::DefaultThreads();
    HLX::HLXFoveatedScaling single(device.get(), context.get(), out_size, out_size, 1);
    HLX::HLXFoveatedScaling shared(device.get(), context.get(), out_size, out_size, threads);
    if (single.Init() != plat::S_OK || shared.Init() != plat::S_OK) {
        state.SkipWithError("foveated scaling set-up failed");
        return;
    }
    Ref<Texture2D> eye = make_eye(*device, kEye);
    std::vector<uint8_t> copy(size_t(eye->row_pitch()) * kEye);
    Timed single_sum{}, shared_sum{}, memcpy_sum{};
    auto add = [](Timed& sum, Timed one) {
        sum.wall_us += one.wall_us;
        sum.cpu_us += one.cpu_us;
    };
    for (auto _ : state) {
        add(single_sum, time_cpu(CLOCK_PROCESS_CPUTIME_ID, [&] { single.Process(eye.get()); }));
        add(memcpy_sum, time_cpu(CLOCK_THREAD_CPUTIME_ID,
                                 [&] { std::memcpy(copy.data(), eye->plane_data(0), copy.size()); }));
        benchmark::DoNotOptimize(copy.data());
        const Timed frame = time_cpu(CLOCK_PROCESS_CPUTIME_ID, [&] { shared.Process(eye.get()); });
        add(shared_sum, frame);
        benchmark::DoNotOptimize(shared.GetOutputTexture()->plane_data(0));
        state.SetIterationTime(frame.wall_us * 1e-6);
    }
    set_kernel_level(best_kernel_level());
    const double n = double(state.iterations());
    const double mpixel = double(out_size) * out_size * 1e-6 * n;
    const std::string many = std::to_string(threads) + "threads";
    state.counters["Mpixel/s_1thread"] = mpixel / (single_sum.wall_us * 1e-6);
    state.counters["Mpixel/s_" + many] = mpixel / (shared_sum.wall_us * 1e-6);
    state.counters["1thread_ms"] = single_sum.wall_us / 1000 / n;
    state.counters["1thread_cpu_ms"] = single_sum.cpu_us / 1000 / n;
    state.counters[many + "_cpu_ms"] = shared_sum.cpu_us / 1000 / n;
    state.counters["memcpy_us"] = memcpy_sum.wall_us / n;
    state.counters["memcpy_cpu_us"] = memcpy_sum.cpu_us / n;
    state.counters["x_memcpy"] = shared_sum.wall_us / memcpy_sum.wall_us;
    state.counters["x_memcpy_cpu"] = shared_sum.cpu_us / memcpy_sum.cpu_us;
    state.counters["x_memcpy_cpu_1thread"] = single_sum.cpu_us / memcpy_sum.cpu_us;
    state.SetLabel(std::string("kernel ") + kernel_level_name(level));
}
BENCHMARK(BM_FoveatedScaling)
    ->ArgsProduct({{1024, 1440}, {0, 1, 2}})
    ->ArgNames({"output", "level"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
