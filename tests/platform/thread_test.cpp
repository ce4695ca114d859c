/*
 * Checks thread naming and the time-critical request. Each runs on a short-lived thread, so the
 * test runner keeps its own name and scheduling; the join makes the results readable.
 */
#include "plat/thread.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <pthread.h>
#include <string>
#include <thread>

namespace {

std::string current_name() {
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    return buf;
}

TEST(Thread, LongNamesAreCutTo15Characters) {
    std::string name16, name_short;
    std::thread([&] {
        // Linux allows 16 bytes with the closing NUL and refuses longer names outright, so the
        // name must be cut beforehand.
        plat::set_current_thread_name("0123456789abcdef");  // 16 characters
        name16 = current_name();
        plat::set_current_thread_name("RtpThread");
        name_short = current_name();
    }).join();
    EXPECT_EQ(name16, "0123456789abcde");
    EXPECT_EQ(name_short, "RtpThread");
}

TEST(Thread, TimeCriticalIsSkippedWhenDisabled) {
    ::setenv("PLAT_NO_REALTIME", "1", 1);
    bool ok = false;
    int policy = -1;
    std::thread([&] {
        ok = plat::set_current_thread_time_critical();
        sched_param p{};
        pthread_getschedparam(pthread_self(), &policy, &p);
    }).join();
    // Skipping counts as success, with the normal policy left in place.
    EXPECT_TRUE(ok);
    EXPECT_EQ(policy, SCHED_OTHER);
}

TEST(Thread, TimeCriticalEitherWorksOrReportsFailure) {
    ::setenv("PLAT_NO_REALTIME", "0", 1);
    bool ok = false;
    int policy = -1;
    std::thread([&] {
        ok = plat::set_current_thread_time_critical();
        sched_param p{};
        pthread_getschedparam(pthread_self(), &policy, &p);
    }).join();
    // Real-time scheduling depends on the user's privileges, so either outcome passes if the
    // result matches the policy.
    EXPECT_EQ(ok, policy == SCHED_FIFO);
    ::setenv("PLAT_NO_REALTIME", "1", 1);
}

}  // namespace
