#include "HLXUtils/Log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <sstream>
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

// The line Log publishes for format and args, beside the C library's text for them.
template <typename... Args>
void ExpectTheCLibrarysText(const char* format, Args... args) {
    plat::LogCapture capture;
    Log(1, nullptr, format, args...);
    char expected[2048];
    std::snprintf(expected, sizeof expected, format, args...);
    ASSERT_EQ(capture.records().size(), 1u) << format;
    EXPECT_EQ(capture.records()[0].text, expected) << format;
}

TEST_F(LogTest, FormatsEveryConversionAsTheCLibraryDoes) {
    // Plain conversions at their limits, and what only the C library formats (flags, widths,
    // precisions, floating point, pointers, short sizes, a null string) mixed in among them.
    const char* const unset = std::getenv("HLX_LOG_TEST_SURELY_UNSET");
    ExpectTheCLibrarysText("RTPSink Video: %d TS = %u", 1, 4294967295u);
    ExpectTheCLibrarysText("%d|%i|%d", INT_MIN, INT_MAX, 0);
    ExpectTheCLibrarysText("%ld|%lu|%lld|%llu", LONG_MIN, ULONG_MAX, LLONG_MIN, ULLONG_MAX);
    ExpectTheCLibrarysText("%zu|%zd|%zx", SIZE_MAX, static_cast<ptrdiff_t>(-5), size_t{48879});
    ExpectTheCLibrarysText("%x|%X|%lx|%llX|%x", 0xDEADBEEFu, 0xABCu, 0x1234UL, 0xFEDCBA9876543210ULL, 0u);
    ExpectTheCLibrarysText("%c%c%c|100%% of %s%s", 'a', '%', ' ', "text", "");
    ExpectTheCLibrarysText("%5d|%-4s|%08x|%.3f|%p|%+d|%hd|%hhu|%.2s", 42, "ab", 0xBEEFu, 2.5, &unset, 3,
                           static_cast<short>(-7), static_cast<unsigned char>(250), "cut");
    ExpectTheCLibrarysText("%s then %d", unset, 9);
    ExpectTheCLibrarysText("%lc|%d", static_cast<wint_t>('w'), 1);
    // Around the end of the stack buffer: whole lines, whichever way they were formatted.
    for (const size_t length : {1000u, 1015u, 1016u, 1017u, 1018u, 1100u})
        ExpectTheCLibrarysText("%s|%u", std::string(length, 'z').c_str(), static_cast<unsigned>(length));
}

TEST_F(LogTest, LinesOfManyThreadsAreWholeAndInOrderPerThread) {
    // Each line carries its thread, its number and a body whose length varies from a few bytes
    // to beyond the stack buffer and a pipe's atomic size; read back, every line must be whole.
    testsupport::TempDir dir;
    SetLogLevel(3);
    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    auto body = [](int t, int i) { return std::string(static_cast<size_t>(1 + (i * 37) % 5000), char('a' + t)); };
    {
        StderrToFile redirect(dir.file("err.txt"));
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([t, &body] {
                for (int i = 0; i < kLines; ++i) Log(4, "T", "t=%d i=%d %s|end", t, i, body(t, i).c_str());
            });
        for (auto& th : threads) th.join();
    }
    std::istringstream lines(dir.read("err.txt"));
    std::vector<int> next(kThreads, 0);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        int t = -1, i = -1, used = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "[4][T] t=%d i=%d %n", &t, &i, &used), 2) << line.substr(0, 80);
        ASSERT_TRUE(t >= 0 && t < kThreads) << line.substr(0, 80);
        EXPECT_EQ(i, next[t]) << "thread " << t << " out of order";
        EXPECT_EQ(line.substr(static_cast<size_t>(used)), body(t, i) + "|end") << "thread " << t << " line " << i;
        next[t] = i + 1;
        ++count;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(LogTest, AWrittenLineHasLeftWhenLogReturnsAndTheCallersErrnoStays) {
    // A process killed right after logging still has the line in its file: nothing waits in a
    // buffer of the process.
    testsupport::TempDir dir;
    const std::string path = dir.file("killed.txt");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        SetLogLevel(3);
        Log(3, nullptr, "RTPSink Video: %d TS = %u", 1, 90000u);
        ::kill(::getpid(), SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(dir.read("killed.txt"), "[3][] RTPSink Video: 1 TS = 90000\n");

    // A write that fails (standard error open for reading only) leaves errno as the caller set
    // it: lines print errno, and the code after them may read it again.
    SetLogLevel(3);
    const int readOnly = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(readOnly, 0);
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(readOnly, STDERR_FILENO);
    errno = ENOSPC;
    Log(5, nullptr, "failed to save (%d)", errno);
    const int after = errno;
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(readOnly);
    EXPECT_EQ(after, ENOSPC);
}

}  // namespace
