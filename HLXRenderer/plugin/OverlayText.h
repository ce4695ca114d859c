#pragma once
// The debug overlay: which values are drawn over each eye (bits of overlayTextMode) and the hot
// keys that change them while the program runs.
#include <cstddef>
#include <cstdint>

#include "records/PoseRecord.h"

namespace HLX {

namespace OverlayBits {
inline constexpr uint32_t kPosition = 0x1;
inline constexpr uint32_t kOrientation = 0x2;
inline constexpr uint32_t kFrameCounter = 0x4;
inline constexpr uint32_t kTimestamp = 0x8;
inline constexpr uint32_t kUpperRectangle = 0x20;
inline constexpr uint32_t kLatency = 0x40;
inline constexpr uint32_t kDelivery = 0x80;
inline constexpr uint32_t kFrameRates = 0x100;
inline constexpr uint32_t kFourSecondDelivery = 0x200;
inline constexpr uint32_t kDepth = 0x10000;
}  // namespace OverlayBits

// Reads the debug hot keys (only while Caps Lock is held; O arms them for good) and returns the
// new overlay mode.
uint32_t ApplyDebugHotKeys(uint32_t mode, bool& armed);

struct OverlayValues {
    uint32_t mode = 0;
    uint32_t counter = 0;  // the eye's frame counter
    float percentLastSecond = 0.0f;
    float reportedMean = 0.0f;
    bool debugFeature = false;  // enableDebugFeature = 1
    float rightDepth = 1.5f;
    long long latencyA = 0;  // ms
    long long latencyB = 0;  // ms
    const PoseRecord* pose = nullptr;
    float inputFrameRate = 0.0f;
    float reportedFrameRate = 0.0f;
    float eventPercent = 0.0f;
    float secondPercent = 0.0f;
};

inline constexpr size_t kOverlayTextBytes = 256;

// Builds the text in the order the pieces are drawn; pieces that do not fit are left out.
void BuildOverlayText(const OverlayValues& values, char (&text)[kOverlayTextBytes]);

}  // namespace HLX
