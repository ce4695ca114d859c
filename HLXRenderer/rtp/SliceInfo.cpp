/*
 * Packs a slice's place, type and number into sixteen bytes; firstMb 3 with lastMb 10 gives the
 * second word 0x0003000A.
 */
#include "rtp/SliceInfo.h"

#include "HLXUtils/ByteArray.h"

namespace HLX {

void WriteSliceInfo(uint8_t* out, bool frameStart, uint32_t firstMb, uint32_t lastMb, uint32_t sliceType,
                    uint32_t sliceNumber) {
    UInt32ToByteArray(out, frameStart ? kFrameStartFlag : 0u);
    UInt32ToByteArray(out + 4, (firstMb << 16) | (lastMb & 0xFFFFu));
    UInt32ToByteArray(out + 8, sliceType);
    UInt32ToByteArray(out + 12, sliceNumber);
}

}  // namespace HLX
