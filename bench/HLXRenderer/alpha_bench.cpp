// The alpha coder per kind of content at the default eye size, beside the 13.9 ms frame period
// of 72 Hz (counter "of_frame_period": the share of one period a frame takes). Key frames and
// the frames between them are measured apart, as the worker meets both; on one thread and on the
// threads the encoder gives its coder (the slices side by side).
// Run interleaved for a side-by-side comparison:
//   hlx_alpha_bench --benchmark_enable_random_interleaving=true --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "alpha/AlphaCoder.h"
#include "alpha_planes.h"

namespace {

constexpr uint32_t kEye = 1440;
constexpr uint32_t kPitch = 1536;  // staging rows are padded to 256 bytes
constexpr double kFramePeriodUs = 1e6 / 72.0;

void BM_AlphaCoder(benchmark::State& state) {
    const auto content = static_cast<alpha_test::Content>(state.range(0));
    const bool key = state.range(1) != 0;
    const auto threads = static_cast<unsigned>(state.range(2));
    // Two frames of moving content, so frames between key frames code real changes.
    const auto first = alpha_test::MakePlane(content, kEye, kEye, kPitch, 0, 1);
    const auto second = alpha_test::MakePlane(content, kEye, kEye, kPitch, 1, 2);
    HLX::alpha::AlphaCoder coder(kEye, kEye, key ? 1 : 1 << 15, threads);
    std::vector<uint8_t> out(HLX::alpha::AlphaCoder::WorstCaseBytes(kEye, kEye));
    std::vector<uint32_t> offsets(9);
    coder.Code(first.data(), kPitch, nullptr, out.data(), out.size(), offsets.data());
    size_t bytes = 0;
    for (auto _ : state) {
        const auto frame = coder.Code(second.data(), kPitch, first.data(), out.data(), out.size(), offsets.data());
        bytes = frame.bytes;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(std::string(alpha_test::ContentName(content)) + (key ? " key, " : " inter, ") +
                   std::to_string(threads) + " threads");
    state.counters["bytes"] = static_cast<double>(bytes);
    // (elapsed / iterations) / period: a rate of period-lengths per second, inverted.
    state.counters["of_frame_period"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFramePeriodUs * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_AlphaCoder)
    ->ArgsProduct({{static_cast<int>(alpha_test::Content::Transparent), static_cast<int>(alpha_test::Content::Opaque),
                    static_cast<int>(alpha_test::Content::UiLike), static_cast<int>(alpha_test::Content::Noise)},
                   {1, 0},
                   {1, static_cast<int>(HLX::RowWorkers::DefaultThreads())}})
    ->ArgNames({"content", "key", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
