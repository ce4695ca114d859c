#pragma once
// The 16-byte slice descriptor in every video packet's header extension, four 32-bit words most
// significant byte first: frame-start flag (bytes 2-3 later carry the sequence wrap count),
// first << 16 | last macroblock, slice type, slice number within the frame.
#include <cstddef>
#include <cstdint>

namespace HLX {

inline constexpr size_t kSliceInfoSize = 16;
inline constexpr uint32_t kFrameStartFlag = 0x80000000u;
inline constexpr uint32_t kNoSliceNumber = 0xFFFFFFFFu;

void WriteSliceInfo(uint8_t* out, bool frameStart, uint32_t firstMb, uint32_t lastMb, uint32_t sliceType,
                    uint32_t sliceNumber);

}  // namespace HLX
