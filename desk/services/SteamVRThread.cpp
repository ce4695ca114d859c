#include "services/SteamVRThread.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace steamvrthread {

namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting window thread looks whether its job has run.
constexpr int kLookMs = 10;

// Set once the program is ending: when that began (steady clock ticks) and what each tool run
// may take from then on.
std::atomic<bool> gEnding{false};
std::atomic<Clock::rep> gEndingSince{0};
std::atomic<int> gEndLimitMs{0};
// Cleared when nothing may wait any more (the process is ending its static life).
std::atomic<bool> gAnswerLimitApplies{true};

struct Waiter {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
};

class Worker {
public:
    ~Worker() {
        {
            std::lock_guard lock(mMutex);
            mStopping = true;
        }
        mWork.notify_all();
        // A tool that still runs now would hold the end of the program: it is given up.
        gEndLimitMs.store(0);
        gAnswerLimitApplies.store(false);
        limitToolRunsForEnd(0);
        if (mThread.joinable()) mThread.join();
    }

    bool isCurrentThread() {
        std::lock_guard lock(mMutex);
        return mThread.joinable() && std::this_thread::get_id() == mThread.get_id();
    }

    void post(std::function<void()> job) {
        std::lock_guard lock(mMutex);
        if (!mThread.joinable()) mThread = std::thread([this] { loop(); });
        mJobs.push_back(std::move(job));
        mWork.notify_one();
    }

private:
    void loop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mMutex);
                mWork.wait(lock, [this] { return mStopping || !mJobs.empty(); });
                if (mJobs.empty()) return;
                job = std::move(mJobs.front());
                mJobs.pop_front();
            }
            job();
        }
    }

    std::mutex mMutex;
    std::condition_variable mWork;
    std::deque<std::function<void()>> mJobs;
    bool mStopping = false;
    std::thread mThread;
};

Worker& worker() {
    static Worker instance;
    return instance;
}

bool onApplicationThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace

void runAndWait(const std::function<void()>& job) {
    Worker& thread = worker();
    if (thread.isCurrentThread()) {
        job();
        return;
    }
    const auto waiter = std::make_shared<Waiter>();
    const bool windowThread = onApplicationThread();
    thread.post([job, waiter] {
        job();
        {
            std::lock_guard lock(waiter->mutex);
            waiter->done = true;
        }
        waiter->finished.notify_all();
    });
    if (!windowThread) {
        std::unique_lock lock(waiter->mutex);
        waiter->finished.wait(lock, [&] { return waiter->done; });
        return;
    }
    // Not a nested event loop: quitting the application ends loops, and this wait must still
    // see its job through. A timer of the window thread's own wakes the wait to look, so the
    // job's end needs nothing of the window thread's event queue.
    QTimer look;
    look.start(kLookMs);
    for (;;) {
        {
            std::lock_guard lock(waiter->mutex);
            if (waiter->done) return;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

void limitToolRunsForEnd(int milliseconds) {
    if (gEnding.load()) {
        // A later, shorter limit (the last thread going) wins.
        int current = gEndLimitMs.load();
        while (milliseconds < current && !gEndLimitMs.compare_exchange_weak(current, milliseconds)) {
        }
        return;
    }
    gEndLimitMs.store(milliseconds);
    gEndingSince.store(Clock::now().time_since_epoch().count());
    gEnding.store(true);
}

bool ending() {
    return gEnding.load();
}

bool overEndLimit(Clock::time_point runStart, int atLeastMs) {
    if (!gEnding.load()) return false;
    const Clock::time_point since{Clock::duration(gEndingSince.load())};
    const int limitMs = gAnswerLimitApplies.load() ? std::max(gEndLimitMs.load(), atLeastMs) : 0;
    return Clock::now() >= std::max(runStart, since) + std::chrono::milliseconds(limitMs);
}

void forgetEnding() {
    gAnswerLimitApplies.store(true);
    gEnding.store(false);
    gEndLimitMs.store(0);
    gEndingSince.store(0);
}

}  // namespace steamvrthread
