#include "plat/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST(Event, AutoResetReleasesOneWaiterPerSet) {
    plat::Event ev(plat::Event::Reset::Auto);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    // Waits far longer than the test needs: a waiter must not give up on a busy machine.
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (ev.wait(30000)) ++released;
        });
    // Whether a waiter is already waiting or not, one set lets exactly one through: a set
    // that released them all shows at the next step, where two would be expected.
    for (int expected = 1; expected <= 3; ++expected) {
        ev.set();
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (released.load() < expected && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(released.load(), expected);
        EXPECT_FALSE(ev.is_set());
    }
    for (auto& t : waiters) t.join();
    EXPECT_EQ(released.load(), 3);
}

TEST(Event, ManualResetReleasesAllAndStaysSet) {
    plat::Event ev(plat::Event::Reset::Manual);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (ev.wait(30000)) ++released;
        });
    ev.set();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(released.load(), 3);
    EXPECT_TRUE(ev.wait(0));
    ev.reset();
    EXPECT_FALSE(ev.wait(0));
}

TEST(Event, TimedWaitExpires) {
    plat::Event ev;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ev.wait(30));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    plat::Event initially(plat::Event::Reset::Auto, true);
    EXPECT_TRUE(initially.wait(0));
    EXPECT_FALSE(initially.wait(0));
}

}  // namespace
