// Per-eye encode time (p50/p95/p99) at 640x640 and 1920x1920 for H.264 and
// HEVC against the 13.9 ms frame period of 72 Hz.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "plat/gpu/color_convert.h"
#include "plat/gpu/encoder_core.h"

using namespace plat::gpu;

namespace {

constexpr double kFramePeriodMs = 1000.0 / 72.0;

std::vector<uint8_t> make_rgba(uint32_t w, uint32_t h, uint32_t n) {
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
            // Red bars are 32 pixels wide and move 8 pixels left with each n. They repeat every 64
            // pixels, so n = 8 would match n = 0, and cycling through eight pictures keeps the
            // bars moving evenly.
            p[0] = static_cast<uint8_t>(((x + n * 8) / 32) % 2 ? 220 : x * 255 / w);
            p[1] = static_cast<uint8_t>(y * 255 / h);
            p[2] = static_cast<uint8_t>(n * 37 + x / 4);
            p[3] = 255;
        }
    }
    return rgba;
}

// Takes a copy because it sorts, which leaves the caller's samples in frame order. Picks the
// nearest rank without interpolating: with 60 samples, q = 0.95 gives 0.95 * 59 = 56.05, so index
// 56, the fourth largest.
double percentile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(std::lround(q * double(values.size() - 1))))];
}

// One eye: convert and encode a picture, take its packet.
void BM_EncodeEye(benchmark::State& state) {
    // Cast straight from the benchmark argument, so the 0 and 1 in encode_args must stay in step
    // with the enum's values.
    const auto codec = static_cast<VideoCodec>(state.range(0));
    const auto size = static_cast<uint32_t>(state.range(1));
    const auto threads = static_cast<uint32_t>(state.range(2));
    EncoderConfig config;
    config.codec = codec;
    config.width = config.height = size;
    config.bitrate = 30'000'000;
    config.max_bitrate = 33'000'000;
    config.threads = threads;
    EncoderCore core;
    if (!core.open(config)) {
        state.SkipWithError(core.error().c_str());
        return;
    }
    // A few different pictures so motion is real; generated before timing.
    std::vector<std::vector<uint8_t>> pictures;
    // At 1920x1920 each picture takes about 14.7 MB, so the eight hold roughly 118 MB for the
    // whole run.
    for (uint32_t n = 0; n < 8; ++n) pictures.push_back(make_rgba(size, size, n));
    std::vector<double> ms;
    uint64_t frame = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        const auto& rgba = pictures[frame % pictures.size()];
        const auto start = std::chrono::steady_clock::now();
        core.convert({rgba.data(), size * 4, size, size, PixelFormat::R8G8B8A8_UNORM});
        core.send(int64_t(frame), frame == 0);
        // Receiving goes on until no packet is ready, so an iteration may collect none or several;
        // bytes is therefore summed over the run, not kept per frame.
        EncodedPacket packet;
        while (core.receive(&packet)) bytes += packet.size;
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        ++frame;
    }
    state.counters["p50_ms"] = percentile(ms, 0.50);
    state.counters["p95_ms"] = percentile(ms, 0.95);
    state.counters["p99_ms"] = percentile(ms, 0.99);
    state.counters["period_ms"] = kFramePeriodMs;
    // A share from 0 to 1: 54 of 60 frames in time gives 0.9.
    state.counters["within_period"] =
        double(std::count_if(ms.begin(), ms.end(), [](double v) { return v <= kFramePeriodMs; })) / double(ms.size());
    state.counters["kbit_per_frame"] = double(bytes) * 8 / 1000 / double(ms.size());
    state.SetLabel(std::string(core.encoder_name()) + (threads > 1 ? " frame threads (adds delay)" : ""));
}

void encode_args(benchmark::internal::Benchmark* b) {
    // hardware_concurrency may return 0 when the count is unknown; max keeps the thread argument
    // at 1 or more.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (int codec : {0, 1}) {
        b->Args({codec, 640, 1});
        b->Args({codec, 1920, 1});
        b->Args({codec, 1920, cores});
    }
    b->ArgNames({"hevc", "size", "threads"});
}
// Wall time is reported because the main thread's CPU time would miss work done on encoder
// threads.
BENCHMARK(BM_EncodeEye)->Apply(encode_args)->Iterations(60)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
