#pragma once
// The one clock of the system: CLOCK_MONOTONIC. Pose times are microseconds of it.
#include <cstdint>

namespace plat {

// Nanoseconds since an arbitrary fixed point (the performance counter).
int64_t now_ns();
// The counter's ticks per second (the counter counts nanoseconds).
constexpr int64_t counter_frequency() { return 1'000'000'000; }
inline int64_t now_us() { return now_ns() / 1000; }
inline int64_t now_ms() { return now_ns() / 1'000'000; }

// Sleeps at least this many milliseconds (0 yields the processor).
void sleep_ms(uint32_t ms);

}  // namespace plat
