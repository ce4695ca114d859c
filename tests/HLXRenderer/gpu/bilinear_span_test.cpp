// The foveated pass's sampling loop: every instruction-set build against the
// scalar filter, on runs that reach the picture's last column and row, cross
// one or several texel rows inside one group of lanes, step backwards or
// further than a vector load holds. Sources sit in exactly sized buffers, so a read past the
// picture shows under the address sanitizer.
#include <gtest/gtest.h>

#include <cmath>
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

}  // namespace

TEST(BilinearSpan, EveryLevelDrawsTheScalarFilterWhereverTheRunReaches) {
    constexpr uint32_t kW = 67, kH = 23;
    struct Case {
        const char* name;
        double s, s_step, t, t_step;  // texels
        uint32_t count;
    };
    // About the furthest a sample may lie: its filter starts a 256th of a texel
    // before the last column and row.
    const double last_s = kW - 1 - 1.0 / 256, last_t = kH - 1 - 1.0 / 256;
    const Case cases[] = {
        {"one texel row, magnified", 0.3, 0.75, 3.25, 0, 61},
        {"one texel row, reduced", 1.1, 1.8, 7.5, 0, 35},
        {"ends at the last column and row", last_s - 39 * 0.9, 0.9, last_t, 0, 40},
        {"starts at the first column and row", 0, 0.6, 0, 0, 17},
        {"crosses texel rows inside a group", 2.2, 0.8, 4.9, 0.055, 64},
        {"several texel rows per group", 2.0, 0.9, 1.5, 0.26, 60},
        {"crosses into the last row", 5.0, 0.7, last_t - 33 * 0.05, 0.05, 34},
        {"rows falling", 3.0, 0.5, 12.0, -0.06, 50},
        {"backwards", last_s, -0.8, 8.0, 0.01, 45},
        {"wider than a load", 0.5, 2.7, 2.5, 0, 24},
        {"steep", 10.0, 0.2, 0.5, 1.2, 18},
        {"one sample", 65.5, 0, 21.5, 0, 1},
        {"a group and one", 1.0, 1.0, 1.0, 0.0, 17},
    };
    for (uint32_t pitch_words : {kW, kW + 3}) {
        const Source source(kW, kH, pitch_words);
        for (const Case& c : cases) {
            for (bool swap : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.name << ", pitch " << pitch_words << (swap ? ", swapped" : ""));
                const int64_t s = fixed(c.s), s_step = fixed(c.s_step), t = fixed(c.t), t_step = fixed(c.t_step);
                std::vector<uint32_t> expected(c.count);
                for (uint32_t i = 0; i < c.count; ++i) {
                    const int64_t si = s + s_step * i, ti = t + t_step * i;
                    const uint32_t texel = HLX::sample_bilinear_fixed(source.plane, int32_t((si + 32768) >> 16),
                                                                      int32_t((ti + 32768) >> 16));
                    expected[i] = swap ? HLX::swap_red_blue(texel) : texel;
                }
                for (uint32_t level = 0; level <= uint32_t(plat::gpu::best_kernel_level()); ++level) {
                    SCOPED_TRACE(plat::gpu::kernel_level_name(KernelLevel(level)));
                    // A guard word either side: nothing outside the run is written.
                    std::vector<uint32_t> out(c.count + 2, 0xDEADBEEFu);
                    HLX::draw_bilinear_span(source.plane, swap, out.data() + 1, c.count, s, s_step, t, t_step,
                                            KernelLevel(level));
                    EXPECT_EQ(out.front(), 0xDEADBEEFu);
                    EXPECT_EQ(out.back(), 0xDEADBEEFu);
                    EXPECT_EQ(std::vector<uint32_t>(out.begin() + 1, out.end() - 1), expected);
                }
            }
        }
    }
}
