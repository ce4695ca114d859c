/*
 * Recognises start codes and key frames so that the cutting template can refuse a bad frame before
 * any unit is handed out.
 */
#include "FrameUnits.h"

namespace framecast {

size_t StartCodeLengthAt(const uint8_t* data, size_t size, size_t at, bool shortStartCodes) {
    if (at + 3 < size && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 0 && data[at + 3] == 1) return 4;
    if (shortStartCodes && at + 2 < size && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1) return 3;
    return 0;
}

bool IsKeyFrame(const uint8_t* data, size_t size, bool isH264) {
    if (size < 5 || data[4] == 0) return false;
    // H.264 keeps the NAL type in the low five bits, so 0x67 gives 7; HEVC keeps it in bits 1 to
    // 6, so type 32 reads as 0x40.
    return isH264 ? (data[4] & 0x1F) == 7 : (data[4] & 0x7E) == 0x40;
}

const char* FrameRejectReason(const uint8_t* data, size_t size, const FrameUnitRules& rules) {
    if (data == nullptr || size < 5) return "frame too short";
    if (StartCodeLengthAt(data, size, 0, rules.shortStartCodes) == 0) return "frame does not begin with a start code";
    return nullptr;
}

}  // namespace framecast
