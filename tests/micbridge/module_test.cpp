// The real Micbridge.so, loaded by name as the desk program loads it. Each test runs in a child
// process of its own, so every load starts from a clean process and an unload is really the last.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "plat/dynamic_library.h"
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include "process.h"
#include "pulse_daemon.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;
using BeginFn = bool (*)(void**, int, const char*);
using EndFn = bool (*)();

// Threads of this process; the sound server connection's loop thread (which the library keeps,
// like its sound devices, until it is unloaded) counts only when asked for.
size_t threadCount(bool withSoundServerLoop = true) {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(d)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            if (withSoundServerLoop || name != "threaded-ml") ++n;
        }
        closedir(d);
    }
    return n;
}

// The count before a test's work, with the runtime's own helpers started: a sanitizer starts a
// thread of its own with the first thread the program makes.
size_t threadBaseline(bool withSoundServerLoop = true) {
    std::thread([] {}).join();
    return threadCount(withSoundServerLoop);
}

// ThreadSanitizer's runtime at times keeps a closed module mapped although its destructors ran
// and its threads ended; the threads are still checked there, the mapping only elsewhere.
#if defined(__SANITIZE_THREAD__)
constexpr bool kMappingIsChecked = false;
#else
constexpr bool kMappingIsChecked = true;
#endif

bool mapped(const std::string& path) {
    if (!kMappingIsChecked) return false;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(path) != std::string::npos) return true;
    return false;
}

class MicbridgeModule : public ::testing::Test {
protected:
    void SetUp() override {
        if (!daemon.failure().empty()) GTEST_SKIP() << daemon.failure();
        ASSERT_TRUE(daemon.installVirtualDevice());
        daemon.useFromThisProcess();
        // A private copy: its log folder is this test's own.
        std::filesystem::copy_file(testsupport::bin_dir() + "/Micbridge.so", dir.file("Micbridge.so"));
        dir.write("app/driver/bin/win64/HLXPlugin.ini", "[LUMO]\nMicWork=1\n");
        ::setenv("BEAMDESK_APP_DIR", dir.file("app").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("BEAMDESK_APP_DIR");
        ::unsetenv("PULSE_SERVER");
    }
    std::string library() const { return dir.file("Micbridge.so"); }
    bridgetest::PulseDaemon daemon;
    testsupport::TempDir dir;
};

TEST_F(MicbridgeModule, LoadBeginEndUnloadThreeTimesLeavesNoThreadAndNoMapping) {
    testsupport::run_in_child([&] {
        const size_t before = threadBaseline();
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            plat::DynamicLibrary lib;
            ASSERT_TRUE(lib.open(library())) << lib.error();
            auto begin = lib.function<BeginFn>("MicAudioBegin");
            auto end = lib.function<EndFn>("MicAudioEnd");
            ASSERT_TRUE(begin && end);
            ASSERT_NE(lib.symbol("tryInitMicrophone"), nullptr);
            ASSERT_NE(lib.symbol("tryWriteToMicrophone"), nullptr);
            void* window = reinterpret_cast<void*>(0x10);
            EXPECT_TRUE(begin(&window, testsupport::free_udp_port(), "ignored.ini"));
            EXPECT_TRUE(end());
            lib.close();
            EXPECT_FALSE(mapped(library())) << "dlclose unloads the bridge";
            EXPECT_EQ(threadCount(), before);
        }
        EXPECT_TRUE(std::filesystem::exists(dir.file("app/logmic.txt")));
        std::ifstream logFile(dir.file("Logs/Micbridge.log"));
        std::string text((std::istreambuf_iterator<char>(logFile)), {});
        EXPECT_NE(text.find("InitSocket ok"), std::string::npos) << "the log lies beside the library";
    });
}

#if defined(__SANITIZE_ADDRESS__)
// Every load, session and unload frees what it made (the player object among them): a host that
// loads the bridge again and again does not grow.
TEST_F(MicbridgeModule, LoadBeginEndUnloadCyclesLeaveNothingAllocated) {
    testsupport::run_in_child([&] {
        for (int round = 0; round < 3; ++round) {
            plat::DynamicLibrary lib;
            ASSERT_TRUE(lib.open(library())) << lib.error();
            void* window = reinterpret_cast<void*>(0x10);
            EXPECT_TRUE(lib.function<BeginFn>("MicAudioBegin")(&window, testsupport::free_udp_port(), ""));
            EXPECT_TRUE(lib.function<EndFn>("MicAudioEnd")());
            lib.close();
        }
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "see the leak report above";
    });
}
#endif

TEST_F(MicbridgeModule, AnUnloadDuringARunningSessionEndsIt) {
    testsupport::run_in_child([&] {
        const size_t before = threadBaseline();
        plat::DynamicLibrary lib;
        ASSERT_TRUE(lib.open(library())) << lib.error();
        void* window = reinterpret_cast<void*>(0x10);
        EXPECT_TRUE(lib.function<BeginFn>("MicAudioBegin")(&window, testsupport::free_udp_port(), ""));
        lib.close();
        EXPECT_FALSE(mapped(library()));
        EXPECT_EQ(threadCount(), before);
    });
}

TEST_F(MicbridgeModule, AHeldPortFailsTheStartAndTheEndReturnsAtOnce) {
    testsupport::run_in_child([&] {
        const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t len = sizeof a;
        ::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len);

        plat::DynamicLibrary lib;
        ASSERT_TRUE(lib.open(library())) << lib.error();
        const size_t before = threadBaseline(false);
        void* window = reinterpret_cast<void*>(0x10);
        EXPECT_FALSE(lib.function<BeginFn>("MicAudioBegin")(&window, ntohs(a.sin_port), ""));
        EXPECT_EQ(threadCount(false), before);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(lib.function<EndFn>("MicAudioEnd")());
        // Nothing is left running, so a second is plenty for an end that has nothing to do.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
        std::ifstream logFile(dir.file("Logs/Micbridge.log"));
        std::string text((std::istreambuf_iterator<char>(logFile)), {});
        EXPECT_NE(text.find("InitSocket failed"), std::string::npos);
        ::close(holder);
    });
}

}  // namespace
