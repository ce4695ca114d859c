#pragma once
// Calls a function whenever it has not been kicked for one interval.
//
// Kick is on every packet's path, so it only stores the time: the timer thread, when its
// deadline comes, sees whether a kick moved it and waits again instead of firing. That keeps a
// futex wake-up off the per-packet path while giving the same answer: the callback runs only
// after a whole interval without a kick.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace HLX {

class HLXWatchdogTimer {
public:
    // interval in microseconds (> 0).
    HLXWatchdogTimer(int32_t interval, std::function<void()> callback);
    ~HLXWatchdogTimer();
    HLXWatchdogTimer(const HLXWatchdogTimer&) = delete;
    HLXWatchdogTimer& operator=(const HLXWatchdogTimer&) = delete;

    void Kick();

private:
    void Run();
    static int64_t NowNs();

    const int32_t interval_;
    const std::function<void()> callback_;
    std::atomic<int64_t> lastKick_;  // steady clock, ns
    std::atomic<bool> running_{false};
    std::atomic<bool> enabled_{true};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;  // last: starts once every other member exists
};

}  // namespace HLX
