#pragma once
// The read-back step both depth estimators take before each left-eye frame: read the oldest
// filled slot of the ring, if any, and take it off the queue only when the read succeeded, so a
// result still on its way is tried again at the next frame instead of being lost.
#include <optional>

#include "depth/GpuResultBuffer.h"
#include "depth/ReadbackRing.h"

namespace HLX::depth {

// `read` takes the slot's buffer and says whether its results were there. Returns what `read`
// said, or nothing when no slot was filled (then nothing was read). A template, so the
// per-frame path makes no call wrapper.
template <typename Read>
std::optional<bool> ReadOldestResult(ReadbackRing& ring, Read&& read) {
    const int slot = ring.FrontIfAny();
    if (slot == -1) return std::nullopt;
    const bool ok = read(ring.Buffer(slot));
    if (ok) ring.Pop();
    return ok;
}

}  // namespace HLX::depth
