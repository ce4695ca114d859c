#include "rtp/HLXWatchdogTimer.h"

#include <chrono>

#include "plat/thread.h"

namespace HLX {

HLXWatchdogTimer::HLXWatchdogTimer(int32_t interval, std::function<void()> callback)
    : interval_(interval), callback_(std::move(callback)), lastKick_(NowNs()), thread_([this] { Run(); }) {}

HLXWatchdogTimer::~HLXWatchdogTimer() {
    {
        std::lock_guard lock(mutex_);
        enabled_.store(false, std::memory_order_release);
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

int64_t HLXWatchdogTimer::NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void HLXWatchdogTimer::Kick() {
    lastKick_.store(NowNs(), std::memory_order_relaxed);
}

void HLXWatchdogTimer::Run() {
    plat::set_current_thread_name("HLXWatchdog");
    running_.store(true, std::memory_order_release);
    const int64_t intervalNs = static_cast<int64_t>(interval_) * 1000;
    std::unique_lock lock(mutex_);
    while (enabled_.load(std::memory_order_acquire)) {
        const int64_t deadline = lastKick_.load(std::memory_order_relaxed) + intervalNs;
        const auto until = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline));
        wake_.wait_until(lock, until, [this] { return !enabled_.load(std::memory_order_acquire); });
        if (!enabled_.load(std::memory_order_acquire)) break;
        int64_t kick = lastKick_.load(std::memory_order_relaxed);
        const int64_t now = NowNs();
        if (now < kick + intervalNs) continue;  // a packet went out meanwhile: wait from its time
        // Fire without the lock so the destructor is never held up behind a send.
        lock.unlock();
        callback_();
        lock.lock();
        // The next keep-alive is one interval after this one (not a burst to catch up after a
        // stall), unless a packet went out during the callback.
        lastKick_.compare_exchange_strong(kick, now, std::memory_order_relaxed);
    }
    running_.store(false, std::memory_order_release);
}

}  // namespace HLX
