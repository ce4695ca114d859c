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

inline uint8_t PredictedResidual(uint8_t a, int32_t prediction) {
    const bool raw = (a == 0) | (a == 255);
    const int32_t residual = (a - (prediction & 255) + 256) / 2;
    return raw ? a : static_cast<uint8_t>(std::min(residual, 254));
}
inline uint8_t PredictedReconstruction(uint8_t a, int32_t prediction, uint8_t residual) {
    if (a == 0 || a == 255) return a;
    return static_cast<uint8_t>(std::clamp((prediction & 255) + 2 * (residual - 128), 0, 255));
}

// The alpha a uniform block's value stands for: the halved value undone, 255 kept opaque.
inline uint8_t UniformAlpha(uint32_t value) {
    if (value >= 255) return 255;
    if (value <= 128) return 0;
    return static_cast<uint8_t>(2 * value - 256);
}

}  // namespace HLX::alpha
