// The real Framecast.so, loaded by name as hosts load it. Each test loads it
// in a child process of its own, so loads and unloads start from a clean process.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <filesystem>
#include <memory>

#include "Framecast/FramecastExports.h"
#include "plat/dynamic_library.h"
#include "plat/hresult.h"
#include "process.h"
#include "temp_dir.h"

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

TEST_F(FramecastModule, UnloadAfterUseLeavesNoThreadBehind) {
    testsupport::run_in_child([&] {
        const size_t before = ThreadCount();
        for (int round = 0; round < 3; ++round) {
            ASSERT_TRUE(library.open(dir.file("Framecast.so"))) << library.error();
            Export<SetIpFn>("SetIp")("127.0.0.2");
            std::unique_ptr<HLX::IFramecast> left(Export<CreateFramecastFn>("CreateFramecastLumo")());
            std::unique_ptr<HLX::IFramecast> right(Export<CreateFramecastFn>("CreateFramecastLumo")());
            EncoderInitParams params{};
            left->Initialize(&params);
            right->Initialize(&params);
            left.reset();
            right.reset();
            library.close();
            EXPECT_EQ(ThreadCount(), before) << "round " << round;
        }
    });
}

}  // namespace
