/*
 * Hands out pending IDR requests one at a time from the single flag set that the process shares.
 */
#include "DebugFlags.h"

namespace framecast {

bool DebugFlags::TakeInsertIdr() {
    int32_t pending = gInsertIdr.load(std::memory_order_relaxed);
    // A failed exchange reloads pending, so two callers racing for a count of 1 cannot both win.
    while (pending > 0) {
        if (gInsertIdr.compare_exchange_weak(pending, pending - 1, std::memory_order_relaxed)) return true;
    }
    return false;
}

void DebugFlags::ClearAll() {
    debugMode = false;
    gInsertIdr = 0;
    gChangeGop = false;
    gChagneBitRate = false;
    gSavePicture = false;
    gSaveVideo = false;
    gLog = false;
}

DebugFlags& Debug() {
    static DebugFlags flags;
    return flags;
}

}  // namespace framecast
