/*
 * Checks the pure arithmetic behind the depth estimates, with no device involved. One part turns a
 * histogram into a mean and an eye size into tile counts; the other turns a summed disparity into
 * a distance, averages recent distances and picks the value to send. Much of it concerns input
 * with no usable answer, such as empty histograms, zero counts and non-finite numbers.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "depth/DepthMath.h"

using namespace HLX::depth;

// The result is one minus the average of (bin + 0.5) / 256. Bins 0 and 255 with one count each
// average 128 / 256 and give 0.5. Only proportions matter, not totals, and an empty histogram
// gives 1 instead of 0 / 0.
TEST(HistogramMean, WeightsEachBinByItsCentre) {
    struct Case {
        const char* name;
        std::array<uint32_t, kHistogramBins> bins;
        float expected;
    };
    std::array<uint32_t, kHistogramBins> empty{};
    std::array<uint32_t, kHistogramBins> middle{};
    middle[128] = 1000;
    std::array<uint32_t, kHistogramBins> nearest{};
    nearest[0] = 7;
    std::array<uint32_t, kHistogramBins> split{};
    split[0] = 1;
    split[255] = 1;
    const Case cases[] = {
        {"empty histogram", empty, 1.0f},
        {"all at depth 0.5", middle, 1.0f - 128.5f / 256.0f},
        {"all in the nearest bin", nearest, 1.0f - 0.5f / 256.0f},
        {"nearest and farthest", split, 0.5f},
    };
    for (const Case& c : cases) EXPECT_NEAR(HistogramMean(c.bins.data()), c.expected, 1e-6f) << c.name;
}

// Sizes round up: 1450 / 32 is 45.3, so 46 tiles. Zero and negative sizes give no tiles, not a
// huge unsigned count.
TEST(HistogramGroups, CoverTheEyeInWhole32PixelTiles) {
    struct Case {
        int32_t width, height;
        uint32_t x, y;
    };
    const Case cases[] = {{1440, 1440, 45, 45}, {1450, 1450, 46, 46}, {32, 33, 1, 2}, {1, 1, 1, 1}, {0, -4, 0, 0}};
    for (const Case& c : cases) {
        const Groups g = HistogramGroups(c.width, c.height);
        EXPECT_EQ(g.x, c.x) << c.width;
        EXPECT_EQ(g.y, c.y) << c.height;
    }
}

TEST(StereoDepthSample, TurnsTheMeanDisparityIntoADistance) {
    // fov 90 gives t = 1; 72 / 4 = 18 quarter-image pixels of 360: disparity 0.1.
    const auto sample = StereoDepthSample(72, 4, 90.0f, 1440, 0.064f);
    ASSERT_TRUE(sample);
    // The disparity is 2 x 1 x 18 / 360 = 0.1, and 0.064 / 0.1 = 0.64.
    EXPECT_NEAR(*sample, 0.64f, 1e-5f);
}

TEST(StereoDepthSample, NoDisparityOrNoMatchGivesNoSample) {
    // A zero sum would be an infinite distance, a zero count an undefined one.
    EXPECT_FALSE(StereoDepthSample(0, 4, 90.0f, 1440, 0.064f));
    EXPECT_FALSE(StereoDepthSample(72, 0, 90.0f, 1440, 0.064f));
    EXPECT_FALSE(StereoDepthSample(0, 0, 90.0f, 1440, 0.064f));
    EXPECT_FALSE(StereoDepthSample(72, 4, 90.0f, 0, 0.064f));
}

// -1 marks an unfilled place and is left out of both sum and count, so one sample of 0.64 is its
// own mean.
TEST(MeanOfSamples, AveragesTheFilledSamplesOnly) {
    struct Case {
        const char* name;
        std::array<float, kDepthSampleWindow> samples;
        float expected;
    };
    const Case cases[] = {
        {"one sample", {0.64f, -1, -1, -1, -1}, 0.64f},
        {"five samples", {1, 2, 3, 4, 5}, 3.0f},
        {"none yet", {-1, -1, -1, -1, -1}, 0.1f},
        {"too near to believe", {0.00005f, -1, -1, -1, -1}, 0.1f},
    };
    for (const Case& c : cases) EXPECT_NEAR(MeanOfSamples(c.samples), c.expected, 1e-6f) << c.name;
}

// 0.001 itself still counts as too near and 0.0011 passes unchanged. Infinity and NaN are treated
// like a missing value.
TEST(DepthToSend, FallsBackForNoneAndForTooNear) {
    EXPECT_FLOAT_EQ(DepthToSend(std::nullopt), 1.5f);
    EXPECT_FLOAT_EQ(DepthToSend(0.001f), 0.5f);
    EXPECT_FLOAT_EQ(DepthToSend(0.0f), 0.5f);
    EXPECT_FLOAT_EQ(DepthToSend(0.0011f), 0.0011f);
    EXPECT_FLOAT_EQ(DepthToSend(std::numeric_limits<float>::infinity()), 1.5f);
    EXPECT_FLOAT_EQ(DepthToSend(std::nanf("")), 1.5f);
}
