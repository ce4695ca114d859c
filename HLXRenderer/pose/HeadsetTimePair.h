#pragma once
// The newest (local receive time, headset timestamp) pair, handed from the pose receiver's
// thread to the audio thread. Both values travel together behind a spin flag so the reader
// never sees a local time from one datagram with the headset time of another.
#include <atomic>
#include <thread>

namespace HLX {

struct TimePair {
    double localUs = 0.0;      // when the datagram arrived, microseconds of the steady clock
    double headsetTime = 0.0;  // the datagram's own timestamp, on the headset's clock
};

class HeadsetTimePair {
public:
    void Publish(const TimePair& pair) {
        Lock();
        pair_ = pair;
        flag_.clear(std::memory_order_release);
    }

    // (0, 0) until the first datagram.
    TimePair Read() const {
        Lock();
        TimePair copy = pair_;
        flag_.clear(std::memory_order_release);
        return copy;
    }

private:
    void Lock() const {
        while (flag_.test_and_set(std::memory_order_acquire)) {
            std::this_thread::yield();  // held only for two stores or loads
        }
    }

    mutable std::atomic_flag flag_;
    TimePair pair_;
};

}  // namespace HLX
