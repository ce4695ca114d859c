/*
 * Feeds the profiler samples by hand, then through the rate and scope helpers, which add samples
 * to it under a name. Averages cover a sliding window for a name, while its count goes on past the
 * window. Measured times are checked only for their sign, as their size depends on the machine.
 */
#include "HLXUtils/HLXProfiler.h"

#include <gtest/gtest.h>

namespace {

TEST(HLXProfiler, AveragesTheLastSamplesOfEachName) {
    HLX::HLXProfiler profiler;
    EXPECT_FALSE(profiler.Average("none").has_value());
    // A window of 3: each row adds one value and gives the average of the last three.
    const struct {
        double value;
        double average;
    } steps[] = {{3, 3}, {6, 4.5}, {9, 6}, {12, 9}, {0, 7}, {0, 4}, {0, 0}};
    // Until the window is full the divisor is the number of samples so far: (3 + 6) / 2 = 4.5. The
    // fourth row pushes out the first value: (6 + 9 + 12) / 3 = 9.
    for (const auto& s : steps) {
        profiler.AddSample("scope", 3, s.value);
        ASSERT_TRUE(profiler.Average("scope").has_value());
        EXPECT_DOUBLE_EQ(*profiler.Average("scope"), s.average) << "after adding " << s.value;
    }
    EXPECT_EQ(profiler.Count("scope"), 7u);
    profiler.AddSample("other", 3, 100);
    EXPECT_DOUBLE_EQ(*profiler.Average("scope"), 0);
    EXPECT_EQ(profiler.Names(), (std::vector<std::string>{"other", "scope"}));
}

TEST(HLXProfiler, RateCountsIntervalsBetweenTicks) {
    HLX::HLXProfiler profiler;
    HLX::HLXProfileRate rate(&profiler, "HLXPlugin-InputFPS(L)", 30);
    rate.tick();
    EXPECT_EQ(rate.Rate(), 0.0);  // one tick is no interval yet
    rate.tick();
    rate.tick();
    // Three ticks enclose two intervals, and the samples are the intervals.
    EXPECT_EQ(profiler.Count("HLXPlugin-InputFPS(L)"), 2u);
    EXPECT_GT(rate.Rate(), 0.0);
}

TEST(HLXProfiler, ScopeAddsOneDurationWhenItEnds) {
    HLX::HLXProfiler profiler;
    {
        HLX::HLXProfileScope scope(&profiler, "SubmitTexture(L)", 30);
        EXPECT_EQ(profiler.Count("SubmitTexture(L)"), 0u);
    }
    EXPECT_EQ(profiler.Count("SubmitTexture(L)"), 1u);
    EXPECT_GE(*profiler.Average("SubmitTexture(L)"), 0.0);
}

TEST(HLXProfiler, WithoutAProfilerRateAndScopeDoNothing) {
    HLX::HLXProfileRate rate(nullptr, "r", 30);
    rate.tick();
    rate.tick();
    EXPECT_EQ(rate.Rate(), 0.0);
    HLX::HLXProfileScope scope(nullptr, "s", 30);
}

}  // namespace
