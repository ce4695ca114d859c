/*
 * Runs the callback on a std::thread that can be started again after it ends. Start and a waiting
 * Stop take turns through controlMutex_, while the worker touches only atomics, so a join under
 * that lock can't block it. The worker clears running_ last, which tells Start that joining will
 * be brief.
 */
#include "HLXUtils/HLXThread.h"

#include <system_error>

#include "HLXUtils/Log.h"
#include "plat/thread.h"

namespace HLX {

HLXThread::HLXThread(std::string name, Callback callback) : name_(std::move(name)), callback_(std::move(callback)) {}

HLXThread::~HLXThread() {
    Stop(true);
}

bool HLXThread::Start() {
    std::lock_guard lock(controlMutex_);
    if (running_.load(std::memory_order_acquire)) return false;
    // Assigning to a std::thread that is still joinable would terminate the program.
    if (thread_.joinable()) thread_.join();  // an earlier run that ended by itself
    stopRequested_.store(false, std::memory_order_release);
    // Set before the thread exists: set afterwards, it could overwrite the false of a worker that
    // had already finished.
    running_.store(true, std::memory_order_release);
    try {
        thread_ = std::thread(&HLXThread::Body, this);
    } catch (const std::system_error& e) {
        running_.store(false, std::memory_order_release);
        Log(5, nullptr, "%s : Failed to start thread (%s)", name_.c_str(), e.what());
        return false;
    }
    return true;
}

void HLXThread::Stop(bool wait) {
    // Set without the lock, so the request gets through while another thread is joining.
    stopRequested_.store(true, std::memory_order_release);
    // The worker may not wait for itself, nor take the lock another thread holds while joining it.
    if (!wait || workerId_.load(std::memory_order_acquire) == std::this_thread::get_id()) return;
    std::lock_guard lock(controlMutex_);
    if (thread_.joinable()) thread_.join();
}

void HLXThread::Body() {
    workerId_.store(std::this_thread::get_id(), std::memory_order_release);
    plat::set_current_thread_name(name_);
    if (callback_) {
        bool keepGoing = callback_(Started);
        while (keepGoing && !stopRequested_.load(std::memory_order_acquire)) keepGoing = callback_(Running);
        callback_(Stopping);
    }
    workerId_.store(std::thread::id(), std::memory_order_release);
    running_.store(false, std::memory_order_release);
}

}  // namespace HLX
