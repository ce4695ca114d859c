/*
 * Exercises a worker thread whose life is told through one callback: Started once, Running
 * repeatedly while it returns true, then Stopping once. The tests end the worker by a false
 * return, by Stop with or without waiting, by the destructor, and by Stop from inside the
 * callback. The callback runs on the worker, so what it shares with the test is a locked log, an
 * atomic, or a plain variable that is read only after the join.
 */
#include "HLXUtils/HLXThread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "plat/clock.h"

namespace {

using HLX::HLXThread;

// Records the order of the callback's calls.
struct CallLog {
    // Guards calls, which the worker appends to while the test thread may be reading.
    std::mutex mutex;
    std::vector<HLXThread::CBType> calls;
    void add(HLXThread::CBType t) {
        std::lock_guard lock(mutex);
        calls.push_back(t);
    }
    // Returns a copy, so the caller can compare it without holding the lock.
    std::vector<HLXThread::CBType> snapshot() {
        std::lock_guard lock(mutex);
        return calls;
    }
    size_t count(HLXThread::CBType t) {
        std::lock_guard lock(mutex);
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), t));
    }
};

// Polls about once a millisecond for at most 2000 rounds, so a hang becomes a failed test instead
// of a blocked run. The last check catches a condition that came true during the final sleep.
bool WaitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 2000 && !condition(); ++i) plat::sleep_ms(1);
    return condition();
}

TEST(HLXThread, CallsStartedOnceRunningWhileTrueThenStoppingOnce) {
    CallLog log;
    int runs = 0;
    HLXThread thread("Worker", [&](HLXThread::CBType t) {
        log.add(t);
        // Only Running reaches ++runs: calls one to four return true, the fifth tests 5 < 5 and
        // returns false, which gives the five Running entries expected below.
        return t == HLXThread::Started || (t == HLXThread::Running && ++runs < 5);
    });
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(WaitFor([&] { return !thread.IsRunning(); }));
    const std::vector<HLXThread::CBType> expected{HLXThread::Started, HLXThread::Running, HLXThread::Running,
                                                  HLXThread::Running, HLXThread::Running, HLXThread::Running,
                                                  HLXThread::Stopping};
    EXPECT_EQ(log.snapshot(), expected);
    // The worker has already ended by itself; stopping it now must not bring a second Stopping
    // call.
    thread.Stop(true);
    EXPECT_EQ(log.count(HLXThread::Stopping), 1u);
}

TEST(HLXThread, StopWithWaitJoinsAfterStopping) {
    CallLog log;
    HLXThread thread("Worker", [&](HLXThread::CBType t) {
        log.add(t);
        if (t == HLXThread::Running) plat::sleep_ms(1);
        return t != HLXThread::Stopping;
    });
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(WaitFor([&] { return log.count(HLXThread::Running) >= 3; }));
    thread.Stop(true);
    EXPECT_FALSE(thread.IsRunning());
    const auto calls = log.snapshot();
    EXPECT_EQ(calls.front(), HLXThread::Started);
    EXPECT_EQ(calls.back(), HLXThread::Stopping);
    EXPECT_EQ(log.count(HLXThread::Stopping), 1u);
    plat::sleep_ms(5);
    EXPECT_EQ(log.snapshot().size(), calls.size());  // nothing runs after the join
}

TEST(HLXThread, StopWithoutWaitLetsTheThreadEndByItself) {
    std::atomic<int> stopping{0};
    HLXThread thread("Worker", [&](HLXThread::CBType t) {
        if (t == HLXThread::Stopping) ++stopping;
        return true;
    });
    ASSERT_TRUE(thread.Start());
    thread.Stop(false);
    ASSERT_TRUE(WaitFor([&] { return !thread.IsRunning(); }));
    // Read as soon as IsRunning turns false, so the Stopping call has to come before that change.
    EXPECT_EQ(stopping.load(), 1);
}

TEST(HLXThread, NeverStartedThreadStopsCleanly) {
    bool called = false;
    {
        // An assignment, not a comparison: any call would set called and return true.
        HLXThread thread("Idle", [&](HLXThread::CBType) { return called = true; });
        thread.Stop(false);
        thread.Stop(true);
        thread.Stop(true);
        EXPECT_FALSE(thread.IsRunning());
    }
    EXPECT_FALSE(called);
}

TEST(HLXThread, DestructorStopsARunningThread) {
    std::atomic<int> stopping{0};
    {
        HLXThread thread("Worker", [&](HLXThread::CBType t) {
            if (t == HLXThread::Stopping) ++stopping;
            return true;
        });
        ASSERT_TRUE(thread.Start());
    }
    // Read with no waiting, so the destructor must have joined the worker, not just asked it to
    // stop.
    EXPECT_EQ(stopping.load(), 1);
}

TEST(HLXThread, FalseFromStartedSkipsRunning) {
    CallLog log;
    HLXThread thread("Worker", [&](HLXThread::CBType t) {
        log.add(t);
        return false;
    });
    ASSERT_TRUE(thread.Start());
    thread.Stop(true);
    // Stopping still follows a refused start, so cleanup placed there runs in this case too.
    EXPECT_EQ(log.snapshot(), (std::vector<HLXThread::CBType>{HLXThread::Started, HLXThread::Stopping}));
}

TEST(HLXThread, SecondStartWhileRunningIsRefusedAndAnEndedThreadRestarts) {
    std::atomic<int> started{0};
    HLXThread thread("Worker", [&](HLXThread::CBType t) {
        if (t == HLXThread::Started) ++started;
        return true;
    });
    ASSERT_TRUE(thread.Start());
    // The callback always returns true, so the first run can't have ended by itself before this
    // call.
    EXPECT_FALSE(thread.Start());
    thread.Stop(true);
    ASSERT_TRUE(thread.Start());
    thread.Stop(true);
    // Two, not three: the refused Start never reached the callback.
    EXPECT_EQ(started.load(), 2);
}

TEST(HLXThread, StopFromInsideTheCallbackDoesNotWaitForItself) {
    HLXThread* self = nullptr;
    std::atomic<int> stopping{0};
    HLXThread thread("Worker", [&](HLXThread::CBType t) {
        // A join here would have the worker wait for itself. The callback goes on to return true,
        // so it is the stop request that ends the loop, not the return value.
        if (t == HLXThread::Running) self->Stop(true);
        if (t == HLXThread::Stopping) ++stopping;
        return true;
    });
    // Set before Start, so the worker never sees a null pointer.
    self = &thread;
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(WaitFor([&] { return !thread.IsRunning(); }));
    EXPECT_EQ(stopping.load(), 1);
}

TEST(HLXThread, StopFromTheCallbackWhileAnotherThreadJoinsDoesNotDeadlock) {
    HLXThread* self = nullptr;
    std::atomic<bool> inRunning{false};
    HLXThread thread("Worker", [&](HLXThread::CBType t) {
        if (t == HLXThread::Running) {
            inRunning = true;
            plat::sleep_ms(20);  // the other thread is joining by now
            self->Stop(true);
        }
        return true;
    });
    self = &thread;
    ASSERT_TRUE(thread.Start());
    // Waits until the worker is inside Running, so that the Stop below overlaps with the one the
    // callback makes after its sleep. If Stop held a lock across the join that the callback's Stop
    // also needs, neither would finish.
    ASSERT_TRUE(WaitFor([&] { return inRunning.load(); }));
    thread.Stop(true);
    EXPECT_FALSE(thread.IsRunning());
}

TEST(HLXThread, NamesTheWorkerCutToTheSystemLimit) {
    std::string seen;
    HLXThread thread("HLXPPoseReceiver", [&](HLXThread::CBType t) {
        if (t == HLXThread::Started) {
            // Linux allows a thread name 16 bytes with the terminating null. "HLXPPoseReceiver"
            // has 16 characters, so its last one is cut and 15 remain.
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            seen = name;
        }
        return false;
    });
    ASSERT_TRUE(thread.Start());
    // The join makes the worker's write to seen visible before it is compared.
    thread.Stop(true);
    EXPECT_EQ(seen, "HLXPPoseReceive");
}

}  // namespace
