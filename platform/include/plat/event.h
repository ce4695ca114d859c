#pragma once
// Auto- and manual-reset events with timed waits.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace plat {

inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

class Event {
public:
    enum class Reset { Auto, Manual };
    explicit Event(Reset reset = Reset::Auto, bool initially_set = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    // True when the event was signalled within the time; an auto-reset event
    // releases exactly one waiter per set() and clears itself again.
    bool wait(uint32_t timeout_ms = kInfinite);
    bool is_set() const;

private:
    const bool manual_;
    bool signalled_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
};

}  // namespace plat
