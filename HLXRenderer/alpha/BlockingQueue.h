/*
 * Guards a deque with one mutex and hands items over first in, first out, by move; a waiting pop
 * tests for an item again under the lock, so a spurious wake-up returns nothing early.
 */
#pragma once
// A queue between threads: Push never waits, Pop waits for an item, TryPop and TimedPop give up.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace HLX {

template <typename T>
class BlockingQueue {
public:
    void Push(T item) {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(std::move(item));
        }
        // The lock is released first, so the woken thread need not block on it straight away.
        wake_.notify_one();
    }
    T Pop() {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !items_.empty(); });
        return Take();
    }
    std::optional<T> TryPop() {
        std::lock_guard lock(mutex_);
        if (items_.empty()) return std::nullopt;
        return Take();
    }
    std::optional<T> TimedPop(std::chrono::milliseconds limit = std::chrono::seconds(2)) {
        std::unique_lock lock(mutex_);
        if (!wake_.wait_for(lock, limit, [this] { return !items_.empty(); })) return std::nullopt;
        return Take();
    }
    size_t Size() {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    // The caller holds mutex_ and has checked that items_ is not empty.
    T Take() {
        T item = std::move(items_.front());
        items_.pop_front();
        return item;
    }

    std::deque<T> items_;
    std::mutex mutex_;
    std::condition_variable wake_;
};

}  // namespace HLX
