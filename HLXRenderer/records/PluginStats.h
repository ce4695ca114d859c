#pragma once
// Filled by GetStats.
#include <cstddef>
#include <cstdint>

struct PluginStats {
    uint8_t connected;  // 1 when the newest pose is less than 100 ms old
    uint8_t padding[3];
    float latencyMs;          // moving latency average, whole milliseconds
    float percentLastSecond;  // delivery percentage over the last second
    float percentLastFrame;   // delivery percentage over the last frame
};

static_assert(sizeof(PluginStats) == 16);
static_assert(offsetof(PluginStats, connected) == 0);
static_assert(offsetof(PluginStats, latencyMs) == 4);
static_assert(offsetof(PluginStats, percentLastSecond) == 8);
static_assert(offsetof(PluginStats, percentLastFrame) == 12);
