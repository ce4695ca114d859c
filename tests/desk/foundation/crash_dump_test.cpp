#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "CommonClasses/lumCrashHanler.h"
#include "app_folder.h"

namespace {

using testsupport::TempDir;

// A null write the optimiser cannot remove.
void writeThroughNull() {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

TEST(CrashChild, DISABLED_Crash) {
    ASSERT_EQ(::chdir(std::getenv(kApplicationFolderVariable)), 0);
    new lumCrashHanler(nullptr);
    const std::string kind = std::getenv("CRASH_KIND");
    if (kind == "null-write") writeThroughNull();
    if (kind == "null-write-in-thread") std::thread(writeThroughNull).join();
    if (kind == "abort") std::abort();
    if (kind == "bus") ::raise(SIGBUS);
    if (kind == "fpe") ::raise(SIGFPE);
    if (kind == "ill") ::raise(SIGILL);
    ADD_FAILURE() << "still running after " << kind;
}

TEST(CrashDumpTest, CrashWritesDumpFileAndEndsWithTheSignal) {
    struct Case {
        const char* kind;
        int signal;
    };
    const Case cases[] = {
        {"null-write", SIGSEGV}, {"null-write-in-thread", SIGSEGV}, {"abort", SIGABRT},
        {"bus", SIGBUS},         {"fpe", SIGFPE},                   {"ill", SIGILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        TempDir dir;
        dir.write(kCrashDumpFileName, "an older dump");
        const auto result = desktest::runChildTest("CrashChild.DISABLED_Crash", dir.path(),
                                                   {std::string("CRASH_KIND=") + c.kind});
        EXPECT_EQ(result.signal, c.signal) << result.output;
        const std::string dump = dir.read(kCrashDumpFileName);
        EXPECT_EQ(dump.rfind("signal " + std::to_string(c.signal) + " ", 0), 0u) << dump.substr(0, 200);
        EXPECT_NE(dump.find("\nbacktrace:\n"), std::string::npos);
        EXPECT_NE(dump.find("\nmemory map:\n"), std::string::npos);
        EXPECT_NE(dump.find("desk_startup_tests"), std::string::npos);  // the program's own mapping
        EXPECT_EQ(dump.find("an older dump"), std::string::npos);
    }
}

}  // namespace
