#pragma once
// Four-byte values in byte buffers, most significant byte first.
//
// Floats are written as their IEEE 754 bits in the same order. The headset reads
// the per-frame metadata and the slice descriptor in this order, and the slice
// descriptor relies on the high half of a word coming first.
#include <cstdint>

namespace HLX {

void UInt32ToByteArray(uint8_t* destination, uint32_t value);
void FloatToByteArray(uint8_t* destination, float value);
uint32_t ByteArrayToUInt32(const uint8_t* source);
float ByteArrayToFloat(const uint8_t* source);

}  // namespace HLX
