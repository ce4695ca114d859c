/*
 * Crashes a child process in seven ways and checks the signal it dies from and the dump it leaves.
 * The parent test passes the kind of crash in CRASH_KIND and a temporary folder in the application
 * folder variable; the disabled child test changes into that folder, installs the crash handler
 * and then faults. The parent judges by the child's signal and by the dump file in the shared
 * folder.
 */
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

// A write to the unmapped first page that neither the optimiser nor the
// sanitizers' null check can take away: a real fault.
void writeToFirstPage() {
    volatile int* volatile nowhere = reinterpret_cast<int*>(16);
    *nowhere = 1;
}

// Deep enough to run out of stack; the handler then needs its alternate stack.
volatile bool gGoDeeper = true;
int recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    // Adding frame[0] after the inner call returns keeps the recursion from becoming a loop, so
    // each level holds its 1024 bytes and the stack does run out.
    return gGoDeeper ? recurse(depth + 1) + frame[0] : frame[0];
}

TEST(CrashChild, DISABLED_Crash) {
    ASSERT_EQ(::chdir(std::getenv(kApplicationFolderVariable)), 0);
    new lumCrashHanler(nullptr);
    const std::string kind = std::getenv("CRASH_KIND");
    if (kind == "bad-write") writeToFirstPage();
    if (kind == "bad-write-in-thread") std::thread(writeToFirstPage).join();
    if (kind == "stack-overflow") ADD_FAILURE() << recurse(0);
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
        {"bad-write", SIGSEGV},
        {"bad-write-in-thread", SIGSEGV},
        {"stack-overflow", SIGSEGV},
        {"abort", SIGABRT},
        {"bus", SIGBUS},
        {"fpe", SIGFPE},
        {"ill", SIGILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        TempDir dir;
        // Planted so that the last check can tell a dump that replaced the file from one appended
        // to it.
        dir.write(kCrashDumpFileName, "an older dump");
        const auto result =
            desktest::runChildTest("CrashChild.DISABLED_Crash", dir.path(), {std::string("CRASH_KIND=") + c.kind});
        EXPECT_EQ(result.signal, c.signal) << result.output;
        const std::string dump = dir.read(kCrashDumpFileName);
        // rfind with position 0 matches only at the very start; the space after the number keeps a
        // signal 1 from passing for 11.
        EXPECT_EQ(dump.rfind("signal " + std::to_string(c.signal) + " ", 0), 0u) << dump.substr(0, 200);
        EXPECT_NE(dump.find("\nbacktrace:\n"), std::string::npos);
        EXPECT_NE(dump.find("\nmemory map:\n"), std::string::npos);
        EXPECT_NE(dump.find("desk_startup_tests"), std::string::npos);  // the program's own mapping
        EXPECT_EQ(dump.find("an older dump"), std::string::npos);
    }
}

}  // namespace
