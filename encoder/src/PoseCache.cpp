/*
 * Keeps the latest 500 poses in a ring that one host thread writes and other threads read without
 * a lock. Store fills a slot and then advances the counter, SetNewestDepth patches the slot filled
 * last, and Entry copies a slot out.
 */
#include "PoseCache.h"

#include <cstring>

namespace framecast {
namespace {
constexpr size_t kDepthWord = offsetof(PoseRecord, depth) / sizeof(uint64_t);
constexpr size_t kDepthByteInWord = offsetof(PoseRecord, depth) % sizeof(uint64_t);
}  // namespace

PoseCache& PoseCache::Process() {
    static PoseCache cache;
    return cache;
}

void PoseCache::Store(const PoseRecord& pose) {
    const uint64_t sequence = counter_.load(std::memory_order_relaxed);
    PoseRecord copy = pose;
    copy.timestamp = sequence;
    uint64_t words[kWords];
    std::memcpy(words, &copy, sizeof words);
    Slot& slot = slots_[sequence % kEntries];
    for (uint32_t i = 0; i < kWords; ++i)
        std::atomic_ref<uint64_t>(slot.words[i]).store(words[i], std::memory_order_relaxed);
    // Release order makes the slot's words visible to a reader that sees the new count.
    counter_.store(sequence + 1, std::memory_order_release);
}

uint32_t PoseCache::NewestEntryIndex() const {
    // A counter of 3 gives entry 2; 500 wraps to 0 and gives 499.
    const uint32_t next = static_cast<uint32_t>(counter_.load(std::memory_order_relaxed) % kEntries);
    return next == 0 ? kEntries - 1 : next - 1;
}

void PoseCache::SetNewestDepth(float depth) {
    std::atomic_ref<uint64_t> word(slots_[NewestEntryIndex()].words[kDepthWord]);
    // Load, patch and store are separate steps, which holds only with a single writer; the word's
    // other bytes are kept.
    uint64_t value = word.load(std::memory_order_relaxed);
    std::memcpy(reinterpret_cast<uint8_t*>(&value) + kDepthByteInWord, &depth, sizeof depth);
    word.store(value, std::memory_order_release);
}

// Sequences 3 and 503 share slot 3; the returned timestamp tells which was read.
PoseRecord PoseCache::Entry(uint64_t sequence) const {
    uint64_t words[kWords];
    auto& slot = const_cast<Slot&>(slots_[sequence % kEntries]);
    for (uint32_t i = 0; i < kWords; ++i)
        words[i] = std::atomic_ref<uint64_t>(slot.words[i]).load(std::memory_order_acquire);
    PoseRecord out;
    std::memcpy(&out, words, sizeof out);
    return out;
}

void PoseCache::ResetForTest() {
    for (auto& slot : slots_)
        for (auto& w : slot.words) std::atomic_ref<uint64_t>(w).store(0, std::memory_order_relaxed);
    counter_.store(0, std::memory_order_release);
}

}  // namespace framecast
