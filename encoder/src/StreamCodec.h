#pragma once
// What the back-end chose, process-wide, for the senders: the codec marker
// (1 HEVC, 2 H.264) and its RTP payload type. HEVC until a back-end says otherwise.
#include <atomic>
#include <cstdint>

namespace framecast {

inline constexpr uint32_t kCodecMarkerHevc = 1;
inline constexpr uint32_t kCodecMarkerH264 = 2;

struct StreamCodec {
    std::atomic<uint32_t> marker{kCodecMarkerHevc};
    std::atomic<uint8_t> payloadType{98};

    void Choose(bool hevc) {
        marker.store(hevc ? kCodecMarkerHevc : kCodecMarkerH264);
        payloadType.store(hevc ? 98 : 96);
    }
    bool isH264() const { return marker.load() != kCodecMarkerHevc; }
};

StreamCodec& ChosenCodec();

// The GOP state: a forced IDR once this many frames have passed since the
// last key frame. Refilled from the settings at every Initialize.
std::atomic<int32_t>& GopState();

}  // namespace framecast
