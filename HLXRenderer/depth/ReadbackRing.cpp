/*
 * Keeps filled slots in dispatch order, with waiting and non-waiting access to the oldest. mutex_
 * guards only the queue, so callers must protect the buffers and current_ themselves.
 */
#include "depth/ReadbackRing.h"

#include "HLXUtils/Log.h"

namespace HLX::depth {

plat::HRESULT ReadbackRing::Create(uint32_t elements) {
    for (auto& slot : slots_) {
        const plat::HRESULT hr = slot.Create(elements);
        if (hr < 0) {
            Log(5, nullptr, "Failed to create buffer!");
            // Frees both slots, since the first may already hold memory when the second fails.
            Release();
            return hr;
        }
    }
    current_ = 0;
    return plat::S_OK;
}

void ReadbackRing::Release() {
    for (auto& slot : slots_) slot.Release();
    std::lock_guard lock(mutex_);
    filled_.clear();
}

void ReadbackRing::Push(int slot) {
    {
        std::lock_guard lock(mutex_);
        filled_.push_back(slot);
    }
    wake_.notify_one();
}

int ReadbackRing::Front() {
    std::unique_lock lock(mutex_);
    // The condition is tested again after each wake-up, so a spurious one cannot reach front() on
    // an empty queue.
    wake_.wait(lock, [this] { return !filled_.empty(); });
    return filled_.front();
}

int ReadbackRing::Pop() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return !filled_.empty(); });
    const int slot = filled_.front();
    filled_.pop_front();
    return slot;
}

bool ReadbackRing::HasFilled() {
    std::lock_guard lock(mutex_);
    return !filled_.empty();
}

int ReadbackRing::FrontIfAny() {
    std::lock_guard lock(mutex_);
    return filled_.empty() ? -1 : filled_.front();
}

}  // namespace HLX::depth
