// The foveated pass's sampling loop: every instruction-set build against the
// scalar filter, alone and two runs drawn together, on runs that reach the
// picture's last column and row, cross one or several texel rows inside one
// group of lanes, step backwards or further than a vector load holds. Sources
// sit in exactly sized buffers, so a read past the picture shows under the
// address sanitizer.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "gpu/BilinearSpan.h"
#include "gpu/PixelSampling.h"
#include "plat/gpu/color_convert.h"

using plat::gpu::KernelLevel;

namespace {

uint32_t noise(uint32_t x, uint32_t y) {
    uint32_t h = (x * 73856093u) ^ (y * 19349663u) ^ 0x9e3779b9u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

int64_t fixed(double texel) {
    return std::llround(texel * 256.0 * 65536.0);
}

struct Source {
    std::vector<uint32_t> words;
    HLX::PixelPlane plane;
    Source(uint32_t width, uint32_t height, uint32_t pitch_words) : words(size_t(pitch_words) * (height - 1) + width) {
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) words[size_t(y) * pitch_words + x] = noise(x, y);
        plane = {reinterpret_cast<const uint8_t*>(words.data()), pitch_words * 4, width, height};
    }
};

constexpr uint32_t kW = 67, kH = 23;

struct Case {
    const char* name;
    double s, s_step, t, t_step;  // texels
    uint32_t count;
};
// About the furthest a sample may lie: its filter starts a 256th of a texel
// before the last column and row.
constexpr double kLastS = kW - 1 - 1.0 / 256, kLastT = kH - 1 - 1.0 / 256;
const Case kCases[] = {
    {"one texel row, magnified", 0.3, 0.75, 3.25, 0, 61},
    {"one texel row, reduced", 1.1, 1.8, 7.5, 0, 35},
    {"ends at the last column and row", kLastS - 39 * 0.9, 0.9, kLastT, 0, 40},
    {"starts at the first column and row", 0, 0.6, 0, 0, 17},
    {"crosses texel rows inside a group", 2.2, 0.8, 4.9, 0.055, 64},
    {"several texel rows per group", 2.0, 0.9, 1.5, 0.26, 60},
    {"crosses into the last row", 5.0, 0.7, kLastT - 33 * 0.05, 0.05, 34},
    {"rows falling", 3.0, 0.5, 12.0, -0.06, 50},
    {"backwards", kLastS, -0.8, 8.0, 0.01, 45},
    {"wider than a load", 0.5, 2.7, 2.5, 0, 24},
    {"steep", 10.0, 0.2, 0.5, 1.2, 18},
    {"one sample", 65.5, 0, 21.5, 0, 1},
    {"a group and one", 1.0, 1.0, 1.0, 0.0, 17},
};

const Case& named(const char* name) {
    for (const Case& c : kCases)
        if (std::string(c.name) == name) return c;
    throw std::invalid_argument(name);
}

// The run's first count pixels as the scalar filter samples them.
std::vector<uint32_t> scalar_run(const HLX::PixelPlane& plane, const Case& c, uint32_t count, bool swap) {
    std::vector<uint32_t> pixels(count);
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t si = fixed(c.s) + fixed(c.s_step) * i, ti = fixed(c.t) + fixed(c.t_step) * i;
        const uint32_t texel =
            HLX::sample_bilinear_fixed(plane, int32_t((si + 32768) >> 16), int32_t((ti + 32768) >> 16));
        pixels[i] = swap ? HLX::swap_red_blue(texel) : texel;
    }
    return pixels;
}

HLX::BilinearRun run_of(const Case& c, uint32_t* out, uint32_t count) {
    return {out, count, fixed(c.s), fixed(c.s_step), fixed(c.t), fixed(c.t_step)};
}

}  // namespace

TEST(BilinearSpan, EveryLevelDrawsTheScalarFilterWhereverTheRunReaches) {
    for (uint32_t pitch_words : {kW, kW + 3}) {
        const Source source(kW, kH, pitch_words);
        for (const Case& c : kCases) {
            for (bool swap : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.name << ", pitch " << pitch_words << (swap ? ", swapped" : ""));
                const std::vector<uint32_t> expected = scalar_run(source.plane, c, c.count, swap);
                for (uint32_t level = 0; level <= uint32_t(plat::gpu::best_kernel_level()); ++level) {
                    SCOPED_TRACE(plat::gpu::kernel_level_name(KernelLevel(level)));
                    // A guard word either side: nothing outside the run is written.
                    std::vector<uint32_t> out(c.count + 2, 0xDEADBEEFu);
                    const HLX::BilinearRun run = run_of(c, out.data() + 1, c.count);
                    HLX::draw_bilinear_span(source.plane, swap, run.out, run.count, run.s, run.s_step, run.t,
                                            run.t_step, KernelLevel(level));
                    EXPECT_EQ(out.front(), 0xDEADBEEFu);
                    EXPECT_EQ(out.back(), 0xDEADBEEFu);
                    EXPECT_EQ(std::vector<uint32_t>(out.begin() + 1, out.end() - 1), expected);
                }
            }
        }
    }
}

// Two runs of a row drawn together: each gets the scalar filter's pixels and
// nothing else is written; the second is drawn with the first exactly when
// the AVX-512 build's last group of the first has room for it.
TEST(BilinearSpan, TwoRunsDrawnTogetherKeepEachRunsPixels) {
    struct Pair {
        const char* a;
        uint32_t a_count;
        const char* b;
        uint32_t b_count, gap;  // pixels between the runs
        bool fits;              // in the lanes a's last group leaves
    };
    const Pair pairs[] = {
        {"one texel row, magnified", 5, "crosses into the last row", 9, 0, true},
        {"rows falling", 21, "backwards", 11, 3, true},
        {"ends at the last column and row", 40, "steep", 8, 0, true},
        {"starts at the first column and row", 7, "wider than a load", 9, 20, true},
        {"one sample", 1, "several texel rows per group", 15, 0, true},
        {"a group and one", 17, "one texel row, reduced", 16, 0, false},
        {"crosses texel rows inside a group", 32, "one sample", 1, 2, false},
    };
    const Source source(kW, kH, kW);
    for (const Pair& p : pairs) {
        for (bool swap : {false, true}) {
            SCOPED_TRACE(testing::Message() << p.a << " + " << p.b << (swap ? ", swapped" : ""));
            const std::vector<uint32_t> a = scalar_run(source.plane, named(p.a), p.a_count, swap);
            const std::vector<uint32_t> b = scalar_run(source.plane, named(p.b), p.b_count, swap);
            for (uint32_t level = 0; level <= uint32_t(plat::gpu::best_kernel_level()); ++level) {
                SCOPED_TRACE(plat::gpu::kernel_level_name(KernelLevel(level)));
                const bool together = p.fits && KernelLevel(level) == KernelLevel::Avx512;
                std::vector<uint32_t> row(1 + p.a_count + p.gap + p.b_count + 1, 0xDEADBEEFu);
                std::vector<uint32_t> expected = row;
                std::copy(a.begin(), a.end(), expected.begin() + 1);
                if (together) std::copy(b.begin(), b.end(), expected.begin() + 1 + p.a_count + p.gap);
                uint32_t* b_out = row.data() + 1 + p.a_count + p.gap;
                EXPECT_EQ(HLX::draw_bilinear_runs(source.plane, swap, run_of(named(p.a), row.data() + 1, p.a_count),
                                                  run_of(named(p.b), b_out, p.b_count), KernelLevel(level)),
                          together);
                EXPECT_EQ(row, expected);
            }
        }
    }
}
