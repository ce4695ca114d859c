#pragma once
// The headset's pose datagram, as the headset writes it (little-endian, no header):
//   timestamp u32, depth f32, head orientation x y z w and position x y z (f32),
//   N u32 and N controller records of 39 words, A u32, B u32, A ignored items of 3 words,
//   B timing items (t0 t1 t2), C u32, D u32, C ignored items of 2 words, D delay items (a b),
//   frameCounter u64, eventCounter u64, secondCounter u64, stats0..3 u32, stats4..6 f32.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace headset_sim {

using ControllerRecord = std::array<uint32_t, 39>;

struct TimingItem {
    uint32_t t0 = 0, t1 = 0, t2 = 0;
};
struct DelayItem {
    uint32_t a = 0, b = 0;
};

struct PoseDatagram {
    uint32_t timestamp = 0;
    float depth = 0.0f;
    float orientation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float position[3] = {};
    std::vector<ControllerRecord> controllers;
    uint32_t ignoredTripleCount = 0;  // A: items of 3 words the PC skips
    std::vector<TimingItem> timing;
    uint32_t ignoredPairCount = 0;  // C: items of 2 words the PC skips
    std::vector<DelayItem> delay;
    uint64_t frameCounter = 0;
    uint64_t eventCounter = 0;
    uint64_t secondCounter = 0;
    uint32_t stats[4] = {};
    float stats4 = 0.0f;
    float stats5 = 0.0f;
    float stats6 = 0.0f;  // the display frame rate the headset reports
};

// Byte offset of the controller count N.
inline constexpr std::size_t kControllerCountOffset = 36;

std::vector<uint8_t> EncodePoseDatagram(const PoseDatagram& d);

// Byte offset of count A (B follows it) in an encoded datagram with n controllers.
inline constexpr std::size_t ItemCountsOffset(std::size_t controllers) {
    return 40 + 156 * controllers;
}

// A controller record whose orientation and position words hold these floats and whose other
// words hold their own index plus base (so every word is told apart).
ControllerRecord MakeControllerRecord(const float orientation[4], const float position[3], uint32_t base);

}  // namespace headset_sim
