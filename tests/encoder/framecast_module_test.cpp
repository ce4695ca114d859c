// The real Framecast.so, loaded by name as hosts load it. Each test loads it
// in a child process of its own, so loads and unloads start from a clean process.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "Framecast/FramecastExports.h"
#include "plat/dynamic_library.h"
#include "framecast_host.h"
#include "plat/clock.h"
#include "plat/hresult.h"
#include "process.h"
#include "temp_dir.h"
#include "video_receiver.h"

namespace {

using testsupport::TempDir;

size_t ThreadCount() {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

// Everything the library writes to standard error while it lives.
class StderrCapture {
public:
    explicit StderrCapture(const std::string& path) {
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
    }

private:
    int saved_;
};

class FramecastModule : public ::testing::Test {
protected:
    void SetUp() override {
        // A private copy, so the settings file beside it is this test's own.
        std::filesystem::copy_file(testsupport::bin_dir() + "/Framecast.so", dir.file("Framecast.so"));
    }
    template <typename Fn>
    Fn Export(const char* name) {
        auto fn = library.function<Fn>(name);
        EXPECT_NE(fn, nullptr) << name << ": " << library.error();
        return fn;
    }
    TempDir dir;
    plat::DynamicLibrary library;
};

TEST_F(FramecastModule, ExportsFollowTheHostContract) {
    testsupport::run_in_child([&] {
        ASSERT_TRUE(library.open(dir.file("Framecast.so"))) << library.error();
        EXPECT_EQ(Export<GetIFramecastVersionFn>("GetIFramecastVersion")(), 0x10001u);
        EXPECT_STREQ(Export<GetFramecastNameFn>("GetFramecastName")(), "Framecast.so");

        std::unique_ptr<HLX::IFramecast> placeholder(Export<CreateFramecastFn>("CreateFramecast")());
        ASSERT_TRUE(placeholder);
        EncoderInitParams params{};
        FrameConfig cfg{};
        EXPECT_EQ(placeholder->Initialize(&params), plat::E_NOTIMPL);
        EXPECT_EQ(placeholder->QueueBuffer(nullptr, &cfg), plat::E_NOTIMPL);
        EXPECT_EQ(placeholder->Flush(), plat::E_NOTIMPL);
        EXPECT_EQ(placeholder->Uninitialize(), plat::E_NOTIMPL);
        placeholder.reset();

        auto setIp = Export<SetIpFn>("SetIp");
        auto setPose = Export<SetPoseCacheFn>("SetPoseCache");
        auto setDepth = Export<SetPoseDepthFn>("SetPoseDepth");
        setIp(nullptr);
        setIp("not an address");
        setIp("127.0.0.2");
        setPose(nullptr);
        PoseRecord pose{};
        for (int i = 0; i < 1001; ++i) setPose(&pose);
        setDepth(1.0f);

        std::unique_ptr<HLX::IFramecast> session(Export<CreateFramecastFn>("CreateFramecastLumo")());
        ASSERT_TRUE(session);
        EXPECT_EQ(session->Initialize(nullptr), plat::E_POINTER);
        EXPECT_EQ(session->Initialize(&params), plat::S_OK);
        EXPECT_EQ(session->QueueBuffer(nullptr, nullptr), plat::E_POINTER);
        EXPECT_EQ(session->QueueBuffer(nullptr, &cfg), plat::S_OK);
        EXPECT_EQ(session->Flush(), plat::S_OK);
        EXPECT_EQ(session->Uninitialize(), plat::S_OK);
        session.reset();
        library.close();
    });
}

TEST_F(FramecastModule, ReadsSettingsBesideItselfAndLogsWithItsTag) {
    testsupport::run_in_child([&] {
        dir.write("HLXPlugin.ini", "[LUMO]\ncrc=1\n");
        {
            StderrCapture capture(dir.file("stderr.txt"));
            ASSERT_TRUE(library.open(dir.file("Framecast.so"))) << library.error();
            std::unique_ptr<HLX::IFramecast> session(Export<CreateFramecastFn>("CreateFramecastLumo")());
            EncoderInitParams params{};
            session->Initialize(&params);
            session.reset();
            library.close();
        }
        const std::string err = dir.read("stderr.txt");
        EXPECT_NE(err.find("[6][LumoFramecast] " + dir.file("HLXPlugin.ini")), std::string::npos) << err;
        EXPECT_NE(err.find("====LumoVR Framecast implementation process attached===="), std::string::npos);
        EXPECT_NE(err.find("====LumoVR Framecast implementation process detached===="), std::string::npos);
        EXPECT_NE(err.find("encoder cuda test"), std::string::npos);
    });
}

struct UnloadCase {
    const char* name;
    int tcp;
    int tcpchannel;
};

// Whether the library at this path is still mapped into the process.
bool StillLoaded(const std::string& path) {
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) ::dlclose(handle);
    return handle != nullptr;
}

// Both sessions stream on the software encoder to a local headset, then the
// library is unloaded and loaded again from the same path (copied over, as a
// host updating it does). Nothing the library started may keep it loaded or
// outlive it, in any transport: a reconnect thread that did would hand the
// next load the old instance and its old state.
TEST_F(FramecastModule, UnloadAfterUseLeavesNoThreadBehind) {
    const UnloadCase cases[] = {{"rtp", 0, 1}, {"tcp shared", 1, 1}, {"tcp per eye", 1, 2}};
    for (const UnloadCase& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::run_in_child([&] {
            const uint16_t left = c.tcp ? testsupport::free_tcp_port() : testsupport::free_udp_port();
            uint16_t right;
            do right = c.tcp ? testsupport::free_tcp_port() : testsupport::free_udp_port();
            while (right == left);
            const std::string ini = "[LUMO]\ntcp=" + std::to_string(c.tcp) +
                                    "\ntcpchannel=" + std::to_string(c.tcpchannel) + "\nportl=" + std::to_string(left) +
                                    "\nportr=" + std::to_string(right) + "\n";
            // A sanitizer runtime starts a helper thread of its own with the program's first
            // thread: let it exist before counting.
            std::thread([] {}).join();
            const size_t before = ThreadCount();
            for (int round = 0; round < 2; ++round) {
                SCOPED_TRACE("round " + std::to_string(round));
                headset::VideoReceiver receiver;
                headset::ReceiverConfig config;
                config.transport =
                    c.tcp ? headset::ReceiverConfig::Transport::Tcp : headset::ReceiverConfig::Transport::Udp;
                config.portLeft = left;
                config.portRight = right;
                config.tcpPerEye = c.tcpchannel == 2;
                std::string error;
                ASSERT_TRUE(receiver.Start(config, &error)) << error;
                {
                    demo::FramecastHost host;
                    ASSERT_TRUE(host.Load(testsupport::bin_dir() + "/Framecast.so", dir.path(), ini, &error)) << error;
                    demo::HostOptions options;
                    options.width = options.height = 128;
                    ASSERT_TRUE(host.Start(options, &error)) << error;
                    host.SetIp("127.0.0.1");
                    // Frames until both eyes decoded some: the sessions, their
                    // encoders and the senders' threads all ran.
                    const int64_t deadline = plat::now_ms() + 30000;
                    while (std::min(receiver.DecodedCount(0), receiver.DecodedCount(1)) < 3 &&
                           plat::now_ms() < deadline) {
                        host.QueueFrame();
                        plat::sleep_ms(5);
                    }
                    EXPECT_GE(std::min(receiver.DecodedCount(0), receiver.DecodedCount(1)), 3u);
                    const auto first = receiver.Snapshot(0);
                    ASSERT_FALSE(first.poseSequences.empty());
                    EXPECT_EQ(first.poseSequences.front(), 0u) << "a fresh instance: its pose cache starts over";
                    host.Unload();
                }
                receiver.Stop();
                EXPECT_FALSE(StillLoaded(dir.file("Framecast.so"))) << "dlclose unloaded the library";
                EXPECT_EQ(ThreadCount(), before);
            }
        });
    }
}

}  // namespace
