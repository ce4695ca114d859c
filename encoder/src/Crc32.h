#pragma once
// The packet CRC the headset checks: polynomial 0x1EDC6F41 taken most
// significant bit first (not reflected), initial value 0, no final XOR. This is
// not CRC-32C, which uses the same polynomial reflected.
#include <cstdint>

namespace framecast {

// The fastest form this processor has, picked once when the library loads.
uint32_t CalcCrc32(const uint8_t* first, const uint8_t* end);

// The table form: runs everywhere, and is the reference the others must match.
uint32_t CalcCrc32Table(const uint8_t* first, const uint8_t* end);
// The form on the processor's CRC-32C instruction; only where
// Crc32InstructionAvailable() says so.
uint32_t CalcCrc32Instruction(const uint8_t* first, const uint8_t* end);
bool Crc32InstructionAvailable();

}  // namespace framecast
