#pragma once
// Two result buffers used in turn, with a queue of the ones a dispatch has filled and the
// read-back has not taken yet. Dispatches write slot `current`; the read-back takes the oldest.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "depth/GpuResultBuffer.h"
#include "plat/hresult.h"

namespace HLX::depth {

class ReadbackRing {
public:
    static constexpr int kSlots = 2;

    // Both slots' buffers of `elements` 32-bit values; on failure nothing stays made.
    plat::HRESULT Create(uint32_t elements);
    void Release();

    void Push(int slot);
    int Front();  // waits for a filled slot
    int Pop();    // waits likewise, removes the oldest
    bool HasFilled();
    int FrontIfAny();  // -1 when none is filled

    int Current() const { return current_; }
    void Flip() { current_ ^= 1; }
    GpuResultBuffer& Buffer(int slot) { return slots_[static_cast<size_t>(slot)]; }

private:
    std::array<GpuResultBuffer, kSlots> slots_;
    int current_ = 0;
    std::deque<int> filled_;
    std::mutex mutex_;
    std::condition_variable wake_;
};

}  // namespace HLX::depth
