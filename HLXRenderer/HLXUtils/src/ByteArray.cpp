/*
 * Shifts do the conversion, so the result doesn't depend on the host's byte order, and floats pass
 * through the integer pair as raw bits: 1.0f is 0x3F800000, stored as 3F 80 00 00.
 */
#include "HLXUtils/ByteArray.h"

#include <bit>

namespace HLX {

void UInt32ToByteArray(uint8_t* destination, uint32_t value) {
    destination[0] = static_cast<uint8_t>(value >> 24);
    destination[1] = static_cast<uint8_t>(value >> 16);
    destination[2] = static_cast<uint8_t>(value >> 8);
    destination[3] = static_cast<uint8_t>(value);
}

void FloatToByteArray(uint8_t* destination, float value) {
    UInt32ToByteArray(destination, std::bit_cast<uint32_t>(value));
}

uint32_t ByteArrayToUInt32(const uint8_t* source) {
    // Widened first: a promoted int shifted by 24 could reach its sign bit.
    return static_cast<uint32_t>(source[0]) << 24 | static_cast<uint32_t>(source[1]) << 16 |
           static_cast<uint32_t>(source[2]) << 8 | static_cast<uint32_t>(source[3]);
}

float ByteArrayToFloat(const uint8_t* source) {
    return std::bit_cast<float>(ByteArrayToUInt32(source));
}

}  // namespace HLX
