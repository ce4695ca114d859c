// One alpha frame as the headset simulator rebuilds it from its packets: the slice headers are
// read with their lengths, and what is read must lie inside the frame.
#include <cstdlib>

#include "hlx_alpha.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto frame = headset::ParseAlphaFrame(data, size);
    if (frame) {
        // Nine slices: start codes of 3 or 4 bytes, 8 header bytes, the payloads; nothing else.
        size_t least = 0;
        for (const auto& slice : frame->slices) {
            least += 3 + 8 + slice.payloadBytes;
            if ((slice.nalType == headset::kAlphaKeyNal) != frame->key) std::abort();
        }
        if (least > size || size > least + headset::kAlphaSlicesPerFrame) std::abort();
        for (uint32_t s = 1; s < headset::kAlphaSlicesPerFrame; ++s)
            if (frame->slices[s].firstUnit <= frame->slices[s - 1].firstUnit) std::abort();
    }
    if (size >= 4) {
        const uint32_t field =
            (uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) | (uint32_t{data[2]} << 8) | data[3];
        if (const auto value = headset::ParseLeftAlignedUe(field); value && *value > 65534) std::abort();
    }
    return 0;
}
