#pragma once
// Residuals of one alpha value against a prediction, and what the headset rebuilds from them.
//
// Alpha 0 and 255 are sent as themselves; every other value as half its difference from the
// prediction, offset by 128. A residual of 255 is held at 254 so that 0 and 255 always mean
// fully transparent and fully opaque: a raw residual byte could not be told apart otherwise.
#include <algorithm>
#include <cstdint>

namespace HLX::alpha {

inline uint32_t HalvedValue(uint8_t a) {
    return (a + 256u) / 2u;
}

// The residual forms are written without branches so the coder's block loops vectorise.
inline uint8_t UnpredictedResidual(uint8_t a) {
    const bool raw = (a == 0) | (a == 255);
    return raw ? a : static_cast<uint8_t>(std::min(HalvedValue(a), 254u));
}
inline uint8_t UnpredictedReconstruction(uint8_t a, uint8_t residual) {
    if (a == 0 || a == 255) return a;
    return static_cast<uint8_t>(2 * residual - 256);
}

// p is the prediction's low byte.
inline uint8_t PredictedResidual(uint8_t a, uint32_t p) {
    const bool raw = (a == 0) | (a == 255);
    const uint32_t residual = (a + 256u - p) >> 1;
    return raw ? a : static_cast<uint8_t>(std::min(residual, 254u));
}
// What the headset rebuilds, p + 2 * (residual - 128) clamped to 0..255, in the few steps the
// key frame's prediction chain can afford between one pixel and the next: the halved
// difference keeps all of a - p but its lowest bit, so the value lands on a, or one below it
// when a and p differ in that bit; the one held residual (a = 254 over p = 0) lands two below.
inline uint8_t PredictedReconstruction(uint8_t a, uint32_t p) {
    const bool raw = (a == 0) | (a == 255);
    const uint32_t lost = ((a ^ p) & 1u) + ((a == 254) & (p == 0) ? 2u : 0u);
    return raw ? a : static_cast<uint8_t>(a - lost);
}

// The alpha a uniform block's value stands for: the halved value undone, 255 kept opaque.
inline uint8_t UniformAlpha(uint32_t value) {
    if (value >= 255) return 255;
    if (value <= 128) return 0;
    return static_cast<uint8_t>(2 * value - 256);
}

}  // namespace HLX::alpha
