#include "plat/clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

TEST(Clock, IsMonotonicAndSleepsAtLeastTheTime) {
    const int64_t a = plat::now_ns();
    plat::sleep_ms(15);
    const int64_t b = plat::now_ns();
    EXPECT_GE(b - a, 15'000'000);
    EXPECT_LT(b - a, 2'000'000'000);
    // The same clock as CLOCK_MONOTONIC, so other processes can compare pose times.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const int64_t mono_us = static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
    EXPECT_NEAR(static_cast<double>(plat::now_us()), static_cast<double>(mono_us), 100000.0);
}

}  // namespace
