#include "plat/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(LogCapture, CollectsPublishedLinesWhileItLives) {
    {
        plat::LogCapture capture;
        plat::publish_log("test", 3, "first line\n");
        std::thread([] { plat::publish_log("test", 1, "from another thread"); }).join();
        EXPECT_TRUE(capture.contains("first line"));
        EXPECT_EQ(capture.count("line"), 1u);
        ASSERT_EQ(capture.records().size(), 2u);
        EXPECT_EQ(capture.records()[0].text, "first line");  // line end stripped
        EXPECT_EQ(capture.records()[1].level, 1);
        capture.clear();
        EXPECT_FALSE(capture.contains("first"));
    }
    EXPECT_FALSE(plat::log_hooks_active());
}

// Captures made and ended while another thread logs all the time: a hook may be called the
// moment it is registered, so each capture must be whole by then (the thread sanitizer run sees a
// capture whose lock or list is built after its registration).
TEST(LogCapture, CapturesComeAndGoWhileAnotherThreadLogs) {
    std::atomic<bool> stop{false};
    std::thread logger([&] {
        while (!stop.load()) plat::publish_log("test", 2, "steady line");
    });
    for (int round = 0; round < 200; ++round) {
        plat::LogCapture capture;
        for (const auto& r : capture.records()) ASSERT_EQ(r.text, "steady line") << round;
    }
    stop = true;
    logger.join();
    EXPECT_FALSE(plat::log_hooks_active());
}

}  // namespace
