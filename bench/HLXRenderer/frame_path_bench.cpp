// The plug-in object's frame path at 72 frames per second:
// - start-time jitter of the pacing (sleep, then spin on the clock) beside a plain sleep_until
//   pacer, as the 99th percentile of each frame start's distance from its period;
// - the render thread's cost of SetTexture for both eyes and ProcessTexture, beside copying the
//   two eye textures once, shown as a share of the frame period.
// The plug-in runs its real passes (the colour conversion of each eye above all) and hands its
// frames to sinks that discard them; the encoder is the test encoder with encoding switched off,
// so only the plug-in's work counts. whole_path_bench.cpp measures the path with encoding and
// sending.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestEncoderControl.h"
#include "plat/dynamic_library.h"
#include "plat/gpu/device.h"
#include "plugin/FrameRecord.h"
#include "plugin/HLXPlugin.h"
#include "plugin/DefaultStreamObjectFactory.h"

namespace {

constexpr double kFps = 72.0;
constexpr int64_t kPeriodNs = static_cast<int64_t>(1e9 / kFps);

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string BinDir() {
    const std::string self = plat::program_path();
    return self.substr(0, self.find_last_of('/'));
}

// The real passes, with file sinks that hand each record back at once, so the output side never
// holds the render thread.
class ReturningFactory : public HLX::DefaultStreamObjectFactory {
public:
    std::unique_ptr<HLX::IEncOutputSink> CreateFileSink(uint32_t, const std::string&, bool) override {
        return std::make_unique<Returning>();
    }

private:
    struct Returning : HLX::IEncOutputSink {
        size_t ProcessFrame(const uint8_t*, size_t size, FrameConfig* cfg, const uint32_t*, uint32_t) override {
            HLX::FreeFrameConfig(cfg);
            return size;
        }
        size_t ProcessSlice(const uint8_t*, size_t size, FrameConfig* cfg, bool last) override {
            if (last) HLX::FreeFrameConfig(cfg);
            return size;
        }
    };
};

struct Bench {
    std::string dir;
    plat::DynamicLibrary encoder;
    plat::gpu::Ref<plat::gpu::Device> device;
    std::unique_ptr<HLX::HLXPlugin> plugin;

    explicit Bench(const char* ini) {
        char pattern[] = "/tmp/hlxbench.XXXXXX";
        dir = mkdtemp(pattern);
        std::ofstream(dir + "/HLXPlugin.ini") << ini << "\n[poseFeeder]\nport=0\n";
        encoder.open(BinDir() + "/TestFramecast.so");
        if (auto set = encoder.function<TestEncoderSetSwitchesFn>("TestEncoderSetSwitches")) {
            TestEncoderSwitches s;
            s.skipEncoding = 1;
            set(&s);
        }
        plat::gpu::Device* d = nullptr;
        plat::gpu::create_device(nullptr, &d);
        device = plat::gpu::Ref<plat::gpu::Device>::adopt(d);
        HLX::HLXPluginOptions options;
        options.encoderLibraryPath = BinDir() + "/TestFramecast.so";
        options.settingsPath = dir + "/HLXPlugin.ini";
        options.factory = std::make_unique<ReturningFactory>();
        plugin = std::make_unique<HLX::HLXPlugin>(std::move(options));
        plugin->Initialize(HLX::kHostUnreal, device.get());
    }
    ~Bench() {
        plugin.reset();
        std::remove((dir + "/HLXPlugin.ini").c_str());
        std::remove(dir.c_str());
    }
};

double Percentile99(std::vector<int64_t> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return static_cast<double>(values[(values.size() * 99) / 100]);
}

// Arg 0: the plug-in's pacing; arg 1: a plain sleep_until pacer on the same schedule.
void BM_PacingJitter72(benchmark::State& state) {
    Bench bench("[session]\nsink=file\nfps=72\n[rtp]\nframeAdvanceInNs=0\n");
    const bool plain = state.range(0) == 1;
    std::vector<int64_t> jitter;
    int64_t previous = 0;
    int64_t next = NowNs() + kPeriodNs;
    for (auto _ : state) {
        if (plain) {
            std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(next)));
            next += kPeriodNs;
        } else {
            bench.plugin->PaceFrame(true);
        }
        const int64_t start = NowNs();
        if (previous != 0) jitter.push_back(std::llabs(start - previous - kPeriodNs));
        previous = start;
    }
    state.counters["p99_jitter_us"] = Percentile99(jitter) / 1000.0;
    state.SetLabel(plain ? "sleep_until" : "PaceFrame");
}
BENCHMARK(BM_PacingJitter72)->Arg(0)->Arg(1)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);

plat::gpu::Ref<plat::gpu::Texture2D> EyeTexture(plat::gpu::Device* device, uint32_t size) {
    plat::gpu::TextureDesc desc;
    desc.width = size;
    desc.height = size;
    desc.format = plat::gpu::PixelFormat::R8G8B8A8_UNORM;
    desc.bind_flags = plat::gpu::kBindShaderResource | plat::gpu::kBindRenderTarget;
    plat::gpu::Texture2D* t = nullptr;
    device->CreateTexture2D(desc, &t);
    return plat::gpu::Ref<plat::gpu::Texture2D>::adopt(t);
}

// Arg: eye size; second arg 0 the plug-in's frame calls, 1 copying both eyes once (baseline).
void BM_FrameCalls(benchmark::State& state) {
    const auto size = static_cast<uint32_t>(state.range(0));
    // The eye size the settings name is the texture's, so no scaling pass runs.
    const std::string ini = "[session]\nsink=file\nfps=72\neyeWidth=" + std::to_string(size) +
                            "\neyeHeight=" + std::to_string(size) + "\n";
    Bench bench(ini.c_str());
    const bool baseline = state.range(1) == 1;
    auto left = EyeTexture(bench.device.get(), size);
    auto right = EyeTexture(bench.device.get(), size);
    auto copy = EyeTexture(bench.device.get(), size);
    plat::gpu::DeviceContext* context = nullptr;
    bench.device->GetImmediateContext(&context);
    PoseRecord pose{};
    pose.orientation[3] = 1.0f;
    uint64_t stamp = 0;
    const int64_t began = NowNs();
    for (auto _ : state) {
        if (baseline) {
            context->CopyResource(copy.get(), left.get());
            context->CopyResource(copy.get(), right.get());
        } else {
            pose.timestamp = ++stamp;
            bench.plugin->SetTexture(1, reinterpret_cast<ID3D11Texture2D*>(left.get()), size, size, &pose);
            bench.plugin->SetTexture(2, reinterpret_cast<ID3D11Texture2D*>(right.get()), size, size, &pose);
            bench.plugin->ProcessTextureExport(0);
        }
    }
    context->Release();
    state.SetLabel(baseline ? "copy both eyes" : "SetTexture x2 + ProcessTexture");
    const double perFrameNs = static_cast<double>(NowNs() - began) / static_cast<double>(state.iterations());
    state.counters["pct_of_period"] = 100.0 * perFrameNs / static_cast<double>(kPeriodNs);
}
BENCHMARK(BM_FrameCalls)
    ->Args({1440, 0})
    ->Args({1440, 1})
    ->Args({512, 0})
    ->Args({512, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
