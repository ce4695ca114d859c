#include "HLXUtils/Log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "plat/log_capture.h"
#include "temp_dir.h"

namespace {

// Sends standard error to a file while it lives, so the written lines can be read back.
class StderrToFile {
public:
    explicit StderrToFile(const std::string& path) {
        std::fflush(stderr);
        saved_ = dup(2);
        FILE* f = std::fopen(path.c_str(), "w");
        dup2(fileno(f), 2);
        std::fclose(f);
    }
    ~StderrToFile() {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
    }

private:
    int saved_;
};

class LogTest : public ::testing::Test {
protected:
    void SetUp() override { saved_level_ = GetLogLevel(); }
    void TearDown() override { SetLogLevel(saved_level_); }
    int saved_level_ = 0;
};

TEST_F(LogTest, WritesLinesAtOrAboveTheThresholdOnly) {
    testsupport::TempDir dir;
    SetLogLevel(3);
    {
        StderrToFile redirect(dir.file("err.txt"));
        Log(2, nullptr, "per-frame trace %d", 2);
        Log(3, nullptr, "at threshold %d", 3);
        Log(5, "Tag", "failure %s", "five");
        Log(4, nullptr, "%s|end", std::string(3000, 'y').c_str());
        Log(4, std::string(800, 't').c_str(), "long tag");
    }
    const std::string written = dir.read("err.txt");
    EXPECT_EQ(written.find("per-frame trace"), std::string::npos);
    EXPECT_NE(written.find("[3][] at threshold 3\n"), std::string::npos);
    EXPECT_NE(written.find("[5][Tag] failure five\n"), std::string::npos);
    EXPECT_NE(written.find("[4][] " + std::string(3000, 'y') + "|end\n"), std::string::npos)
        << "a line longer than the stack buffer is written whole";
    EXPECT_NE(written.find("[4][" + std::string(800, 't') + "] long tag\n"), std::string::npos);
}

TEST_F(LogTest, PublishesEveryLineWithItsLevelEvenBelowTheThreshold) {
    SetLogLevel(6);
    plat::LogCapture capture;
    Log(1, nullptr, "quiet %u", 7u);
    Log(4, "LumoFramecast", "loud");
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].text, "quiet 7");
    EXPECT_EQ(records[0].level, 1);
    EXPECT_EQ(records[0].source, "HLXUtils");  // null tag
    EXPECT_EQ(records[1].source, "LumoFramecast");
}

TEST_F(LogTest, KeepsLinesLongerThanTheStackBufferWhole) {
    plat::LogCapture capture;
    const std::string long_text(5000, 'x');
    Log(3, nullptr, "%s|end", long_text.c_str());
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].text, long_text + "|end");
}

TEST_F(LogTest, ThresholdChangesAreSeenByOtherThreads) {
    plat::LogCapture capture;
    SetLogLevel(4);
    EXPECT_EQ(GetLogLevel(), 4);
    std::vector<std::thread> threads;
    threads.reserve(4);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i) Log(4, nullptr, "thread %d line %d", t, i);
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(capture.count("line"), 400u);
}

}  // namespace
