#pragma once
// A named worker thread driven by one callback.
//
// The callback is called on the worker thread with Started once, then with
// Running for as long as it returns true and no stop was asked for, then with
// Stopping once. A false answer to Started skips the Running calls. Stop may be
// called at any time, from any thread, any number of times, also when the thread
// never started; the destructor stops and joins.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace HLX {

class HLXThread {
public:
    enum CBType { Started = 0, Running = 1, Stopping = 2 };
    using Callback = std::function<bool(CBType)>;

    HLXThread(std::string name, Callback callback);
    ~HLXThread();
    HLXThread(const HLXThread&) = delete;
    HLXThread& operator=(const HLXThread&) = delete;

    // Starts the thread; false when it already runs or cannot be created.
    // A thread that has ended may be started again.
    bool Start();
    // Asks the thread to end after the callback's current call; with wait, joins it.
    // Called from the worker itself (inside the callback) it never waits for itself.
    void Stop(bool wait);
    // True from Start until the worker has returned from Stopping.
    bool IsRunning() const { return running_.load(std::memory_order_acquire); }
    bool StopRequested() const { return stopRequested_.load(std::memory_order_acquire); }
    const std::string& Name() const { return name_; }

private:
    void Body();

    const std::string name_;
    const Callback callback_;
    std::mutex controlMutex_;  // serialises Start and Stop
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<std::thread::id> workerId_{};  // lets Stop notice a call from the worker itself
};

}  // namespace HLX
