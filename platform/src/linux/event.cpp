#include "plat/event.h"

#include <chrono>

namespace plat {

Event::Event(Reset reset, bool initially_set) : manual_(reset == Reset::Manual), signalled_(initially_set) {}

void Event::set() {
    // Notify under the lock: a waiter may free the event as soon as its wait returns.
    std::lock_guard lock(mutex_);
    signalled_ = true;
    // An auto-reset event lets one waiter through; that waiter clears the state.
    if (manual_)
        cv_.notify_all();
    else
        cv_.notify_one();
}

void Event::reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

bool Event::is_set() const {
    std::lock_guard lock(mutex_);
    return signalled_;
}

bool Event::wait(uint32_t timeout_ms) {
    std::unique_lock lock(mutex_);
    const auto ready = [this] { return signalled_; };
    if (timeout_ms == kInfinite) {
        cv_.wait(lock, ready);
    } else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready)) {
        return false;
    }
    if (!manual_) signalled_ = false;
    return true;
}

}  // namespace plat
