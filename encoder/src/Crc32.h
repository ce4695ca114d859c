#pragma once
// The packet CRC the headset checks: polynomial 0x1EDC6F41 taken most
// significant bit first (not reflected), initial value 0, no final XOR. This is
// not CRC-32C, which uses the same polynomial reflected.
#include <cstdint>

namespace framecast {

uint32_t CalcCrc32(const uint8_t* first, const uint8_t* end);

}  // namespace framecast
