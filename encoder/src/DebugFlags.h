#pragma once
// Process-wide debug switches, set by the debug-key thread and read by the
// back-ends and the send threads. A change may take effect one frame late.
#include <atomic>
#include <cstdint>

namespace framecast {

struct DebugFlags {
    std::atomic<bool> debugMode{false};
    // While above 0, each queued picture is an IDR and the count drops by one.
    std::atomic<int32_t> gInsertIdr{0};
    // The next queued picture steps the GOP down one rung.
    std::atomic<bool> gChangeGop{false};
    std::atomic<bool> gChagneBitRate{false};
    std::atomic<bool> gSaveVideo{false};
    std::atomic<bool> gLog{false};
    std::atomic<bool> gSavePicture{false};

    // Takes one forced IDR if any is pending; never goes below 0.
    bool TakeInsertIdr();
    // Debug mode off: every switch cleared.
    void ClearAll();
};

DebugFlags& Debug();

}  // namespace framecast
