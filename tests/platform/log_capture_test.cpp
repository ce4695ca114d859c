#include "plat/log_capture.h"

#include <gtest/gtest.h>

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

}  // namespace
