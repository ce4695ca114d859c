#pragma once
// The hand-over between the render thread (one producer) and an encoder's output thread (one
// consumer): a fixed ring of slots reused frame after frame, with counting semaphores in place of
// a lock, so the render thread never waits on a lock the encoder holds while it encodes. It waits
// only when every slot is queued or being encoded, that is when the encoder is a whole ring behind.
#include <array>
#include <atomic>
#include <cstdint>
#include <semaphore>

template <typename Slot, uint32_t kSlots>
class FrameRing {
public:
    // Producer: the slot to fill next; waits while none is free.
    Slot& BeginPush() {
        free_.acquire();
        return slots_[head_ % kSlots];
    }
    void EndPush() {
        ++head_;
        filled_.release();
    }
    // Producer: the slots queued so far are dropped, not handed to the consumer.
    void DiscardQueued() { discardBefore_.store(head_, std::memory_order_release); }

    // Consumer: the oldest queued slot, waiting for one; null once stopped.
    Slot* BeginPop() {
        filled_.acquire();
        if (stopping_.load(std::memory_order_acquire)) return nullptr;
        return &slots_[tail_ % kSlots];
    }
    // Whether the slot BeginPop gave was dropped by DiscardQueued.
    bool PoppedWasDiscarded() const {
        return static_cast<int32_t>(tail_ - discardBefore_.load(std::memory_order_acquire)) < 0;
    }
    void EndPop() {
        ++tail_;
        free_.release();
    }
    // Wakes the consumer for good; it returns null from BeginPop from now on.
    void Stop() {
        stopping_.store(true, std::memory_order_release);
        filled_.release();
    }
    // Once the consumer is joined: every slot still queued, oldest first.
    template <typename Fn>
    void ForEachLeft(Fn&& fn) {
        for (uint32_t n = tail_; n != head_; ++n) fn(slots_[n % kSlots]);
    }

private:
    std::array<Slot, kSlots> slots_{};
    std::counting_semaphore<> free_{kSlots};
    std::counting_semaphore<> filled_{0};
    uint32_t head_ = 0;  // the producer's alone
    uint32_t tail_ = 0;  // the consumer's alone (read by the producer only once it is joined)
    std::atomic<uint32_t> discardBefore_{0};
    std::atomic<bool> stopping_{false};
};
