#pragma once
// The process-wide ring of the host's rendered poses. Record n lives in entry
// n mod 500; the counter says how many records were stored.
#include <atomic>
#include <cstdint>

#include "Framecast/PoseRecord.h"

namespace framecast {

class PoseCache {
public:
    static constexpr uint32_t kEntries = 500;

    // The one cache of the library.
    static PoseCache& Process();

    // Stores a copy with the sequence number in its timestamp field, then
    // publishes it by advancing the counter (host thread only).
    void Store(const PoseRecord& pose);
    // Writes the depth of the newest entry (entry 499 while nothing or a whole
    // multiple of 500 records was stored). Host thread only.
    void SetNewestDepth(float depth);
    // Index of the entry SetNewestDepth writes.
    uint32_t NewestEntryIndex() const;

    // Records stored so far; the newest has sequence counter() - 1.
    uint64_t counter() const { return counter_.load(std::memory_order_acquire); }
    // Copy of the entry that holds sequence number `sequence` (mod 500).
    PoseRecord Entry(uint64_t sequence) const;

    // Empties the cache (tests only; the library never clears it).
    void ResetForTest();

private:
    static constexpr uint32_t kWords = sizeof(PoseRecord) / sizeof(uint64_t);
    // Entries are kept as 64-bit words accessed atomically, so a send thread that
    // reads an entry while the host writes another field never sees torn words.
    struct alignas(8) Slot {
        uint64_t words[kWords];
    };
    Slot slots_[kEntries]{};
    std::atomic<uint64_t> counter_{0};
};

}  // namespace framecast
