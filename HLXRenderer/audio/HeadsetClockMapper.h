#pragma once
// Maps the host's audio times onto the headset's clock.
//
// The local side is a smoothed clock: the local steady clock until 100 packets have been
// seen, then advanced by the mean step of the last 100 packet times, so jitter in the host's
// time stamps does not reach the headset. The line from local to headset time is a least-squares
// fit over the last 100 (local receive time, headset timestamp) pairs the pose receiver saw,
// anchored at the oldest pair of the window.
#include <array>
#include <cstddef>
#include <functional>

#include "pose/HeadsetTimePair.h"

namespace HLX {

class HeadsetClockMapper {
public:
    static constexpr std::size_t kWindow = 100;
    using ClockUs = std::function<double()>;

    // nowUs reads the local steady clock in microseconds; the default is the system's one.
    explicit HeadsetClockMapper(ClockUs nowUs = {});

    // The headset time for an audio packet stamped `time` (host microseconds), given the
    // newest time pair; pairs with a value of 0 or below are not used. NaN when time is
    // not a finite number (the packet is then dropped and nothing here changes).
    double Map(double time, const TimePair& pair);

    double Slope() const { return slope_; }
    double Intercept() const { return intercept_; }
    double SmoothedClock() const { return smoothed_; }

private:
    template <typename T>
    class Window {
    public:
        // Appends; when the window was full, the oldest value goes and is returned in evicted.
        bool Push(const T& value, T& evicted) {
            const bool full = size_ == kWindow;
            if (full) evicted = items_[head_];
            items_[(head_ + size_) % kWindow] = value;
            if (full)
                head_ = (head_ + 1) % kWindow;
            else
                ++size_;
            return full;
        }
        const T& operator[](std::size_t i) const { return items_[(head_ + i) % kWindow]; }  // 0 = oldest
        std::size_t size() const { return size_; }

    private:
        std::array<T, kWindow> items_{};
        std::size_t head_ = 0;
        std::size_t size_ = 0;
    };

    void Refit();

    ClockUs nowUs_;
    double slope_ = 1.0;
    double intercept_ = 0.0;
    double smoothed_ = 0.0;
    Window<double> times_;
    Window<TimePair> pairs_;
};

}  // namespace HLX
