// Colour conversion, RGBA to I420 and to NV12, side by side in one loop: every
// iteration runs a memcpy of the picture, the own kernel at each instruction-set
// level this processor has, and libswscale on one thread and on several, so
// machine drift falls on all of them alike. The iteration time is the own
// kernel at its best level; the counters give each contender's mean time and
// the two ratios the targets are stated in (x_swscale: libswscale on one thread
// over the kernel, want >= 2; x_memcpy: the kernel over the copy, want <= 2).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <cstring>
#include <vector>

#include "plat/gpu/color_convert.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

using namespace plat::gpu;

namespace {

constexpr int kSwscaleThreads = 4;

// A rendered-looking picture: smooth gradients, hard-edged bars and a little
// noise, so neither the kernel nor libswscale sees flat memory.
std::vector<uint8_t> make_scene(uint32_t size) {
    std::vector<uint8_t> rgba(size_t(size) * size * 4);
    uint32_t noise = 12345;
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const uint8_t grain = static_cast<uint8_t>((noise >> 28) & 7);
            uint8_t* p = &rgba[(size_t(y) * size + x) * 4];
            p[0] = static_cast<uint8_t>(((x / 48) % 2 ? 220 : x * 255 / size) + grain);
            p[1] = static_cast<uint8_t>(y * 255 / size + grain);
            p[2] = static_cast<uint8_t>((x + y) * 127 / size + grain);
            p[3] = 255;
        }
    }
    return rgba;
}

// Output planes of either layout in one block.
struct Output {
    std::vector<uint8_t> bytes;
    YuvImage image;
    Output(uint32_t size, YuvLayout layout) : bytes(size_t(size) * size * 3 / 2) {
        image.planes[0] = bytes.data();
        image.planes[1] = bytes.data() + size_t(size) * size;
        image.pitches[0] = int(size);
        if (layout == YuvLayout::I420) {
            image.planes[2] = image.planes[1] + size_t(size) * size / 4;
            image.pitches[1] = image.pitches[2] = int(size / 2);
        } else {
            image.pitches[1] = int(size);
        }
        image.width = image.height = size;
    }
};

// libswscale through its frame call, which is the one that runs its slice
// threads; frames are made once so the loop measures the conversion.
class Swscale {
public:
    Swscale(const std::vector<uint8_t>& rgba, uint32_t size, YuvLayout layout, int threads) {
        context_ = sws_alloc_context();
        av_opt_set_int(context_, "srcw", size, 0);
        av_opt_set_int(context_, "srch", size, 0);
        av_opt_set_int(context_, "src_format", AV_PIX_FMT_RGBA, 0);
        av_opt_set_int(context_, "dstw", size, 0);
        av_opt_set_int(context_, "dsth", size, 0);
        av_opt_set_int(context_, "dst_format", layout == YuvLayout::NV12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P, 0);
        av_opt_set_int(context_, "sws_flags", SWS_POINT, 0);
        av_opt_set_int(context_, "threads", threads, 0);
        if (sws_init_context(context_, nullptr, nullptr) < 0) return;
        const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(context_, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
        src_ = make_frame(size, AV_PIX_FMT_RGBA);
        dst_ = make_frame(size, layout == YuvLayout::NV12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P);
        for (uint32_t y = 0; y < size; ++y)
            std::memcpy(src_->data[0] + size_t(y) * src_->linesize[0], rgba.data() + size_t(y) * size * 4, size * 4);
    }
    ~Swscale() {
        av_frame_free(&src_);
        av_frame_free(&dst_);
        sws_freeContext(context_);
    }
    bool ok() const { return src_ && dst_; }
    void run() { sws_scale_frame(context_, dst_, src_); }

private:
    static AVFrame* make_frame(uint32_t size, AVPixelFormat format) {
        AVFrame* frame = av_frame_alloc();
        frame->width = int(size);
        frame->height = int(size);
        frame->format = format;
        if (av_frame_get_buffer(frame, 64) < 0) av_frame_free(&frame);
        return frame;
    }
    SwsContext* context_ = nullptr;
    AVFrame* src_ = nullptr;
    AVFrame* dst_ = nullptr;
};

template <typename F>
double time_us(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

void BM_ColourSideBySide(benchmark::State& state) {
    const auto size = static_cast<uint32_t>(state.range(0));
    const auto layout = static_cast<YuvLayout>(state.range(1));
    const auto rgba = make_scene(size);
    const RgbImage src{rgba.data(), size * 4, size, size, PixelFormat::R8G8B8A8_UNORM};
    Output out(size, layout);
    const YuvTarget dst{layout, YuvMatrix::Bt709Limited, out.image};
    std::vector<uint8_t> copy(rgba.size());
    Swscale sws_one(rgba, size, layout, 1), sws_many(rgba, size, layout, kSwscaleThreads);
    if (!sws_one.ok() || !sws_many.ok()) {
        state.SkipWithError("libswscale could not be set up");
        return;
    }
    const KernelLevel best = best_kernel_level();
    constexpr KernelLevel kLevels[] = {KernelLevel::Baseline, KernelLevel::Avx2, KernelLevel::Avx512};
    double level_us[3] = {0, 0, 0};
    double memcpy_us = 0, sws_one_us = 0, sws_many_us = 0;
    for (auto _ : state) {
        memcpy_us += time_us([&] { std::memcpy(copy.data(), rgba.data(), rgba.size()); });
        benchmark::DoNotOptimize(copy.data());
        double best_us = 0;
        for (KernelLevel level : kLevels) {
            if (!set_kernel_level(level)) continue;
            const double us = time_us([&] { convert_rgb_rows(src, dst, 0, size); });
            benchmark::DoNotOptimize(out.bytes.data());
            level_us[int(level)] += us;
            if (level == best) best_us = us;
        }
        sws_one_us += time_us([&] { sws_one.run(); });
        sws_many_us += time_us([&] { sws_many.run(); });
        state.SetIterationTime(best_us * 1e-6);
    }
    set_kernel_level(best);
    const double n = double(state.iterations());
    const double own = level_us[int(best)] / n;
    state.counters["memcpy_us"] = memcpy_us / n;
    for (KernelLevel level : kLevels)
        if (uint32_t(level) <= uint32_t(best))
            state.counters[std::string(kernel_level_name(level)) + "_us"] = level_us[int(level)] / n;
    state.counters["sws1_us"] = sws_one_us / n;
    state.counters["sws" + std::to_string(kSwscaleThreads) + "_us"] = sws_many_us / n;
    state.counters["x_swscale"] = sws_one_us / n / own;
    state.counters["x_swscale_mt"] = sws_many_us / n / own;
    state.counters["x_memcpy"] = own / (memcpy_us / n);
    state.SetLabel(std::string(layout == YuvLayout::NV12 ? "NV12" : "I420") + ", best " + kernel_level_name(best));
}

}  // namespace

BENCHMARK(BM_ColourSideBySide)
    ->ArgsProduct({{640, 1440, 1920}, {int(YuvLayout::I420), int(YuvLayout::NV12)}})
    ->ArgNames({"size", "layout"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
