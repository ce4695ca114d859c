#pragma once
// How an encoded frame (Annex B byte stream) is cut into the units the senders
// transmit. A key frame's parameter sets go as units of their own; everything
// after them (and the whole of any other frame) goes as one unit, so further
// slices travel inside it with their start codes.
#include <cstddef>
#include <cstdint>

namespace framecast {

struct FrameUnitRules {
    bool isH264 = true;
    // Also treat 00 00 01 as a start code (setting RTPSLICES).
    bool shortStartCodes = false;
};

// Length of the start code at data[at] (4 or 3), or 0 when none begins there.
size_t StartCodeLengthAt(const uint8_t* data, size_t size, size_t at, bool shortStartCodes);

// Key frame: the first NAL after a 4-byte start code is an SPS (H.264) or a VPS (HEVC).
bool IsKeyFrame(const uint8_t* data, size_t size, bool isH264);

// Why a frame cannot be cut: nullptr when it can.
const char* FrameRejectReason(const uint8_t* data, size_t size, const FrameUnitRules& rules);

// Calls onUnit(unit, length, last) for every non-empty unit of the frame, in
// order; the final one has last = true. Returns false (and calls nothing) for a
// frame FrameRejectReason refuses. Never reads outside [data, data + size).
template <typename OnUnit>
bool ForEachFrameUnit(const uint8_t* data, size_t size, const FrameUnitRules& rules, OnUnit&& onUnit) {
    if (FrameRejectReason(data, size, rules) != nullptr) return false;
    const bool key = IsKeyFrame(data, size, rules.isH264);
    const int parameterSetCodes = rules.isH264 ? 2 : 3;  // SPS+PPS, or VPS+SPS+PPS
    const uint8_t* pending = nullptr;
    size_t pendingLength = 0;
    auto emit = [&](const uint8_t* unit, size_t length) {
        if (length == 0) return;
        if (pending != nullptr) onUnit(pending, pendingLength, false);
        pending = unit;
        pendingLength = length;
    };
    size_t unitStart = 0;
    int seen = 0;
    for (size_t i = 0; i < size;) {
        const size_t codeLength = StartCodeLengthAt(data, size, i, rules.shortStartCodes);
        if (codeLength == 0) {
            if (!key) break;
            ++i;
            continue;
        }
        if (++seen > 1) emit(data + unitStart, i - unitStart);
        i += codeLength;
        unitStart = i;
        if (key && seen > parameterSetCodes) break;
    }
    emit(data + unitStart, size - unitStart);
    if (pending != nullptr) onUnit(pending, pendingLength, true);
    return true;
}

}  // namespace framecast
