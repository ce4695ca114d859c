// HLXPlugin.so itself, loaded as the hosts load it: from a folder that holds the encoder library
// beside it and the settings file in the current folder. Each test runs in a child process,
// because the plug-in reads its settings relative to the current folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "FakeUnity.h"
#include "PluginHost.h"
#include "TestEncoderControl.h"
#include "plat/dynamic_library.h"
#include "process.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Frames into files, the eyes at about the host's size: no frame is scaled up to the default eye.
const std::string kFileIni = "[session]\nsink=file\neyeWidth=64\neyeHeight=48\n";

int ThreadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

bool WaitFor(const std::function<bool()>& condition) {
    // Generous: only guards a thread that takes a moment to vanish from /proc after its join.
    for (int i = 0; i < 5000 && !condition(); ++i) usleep(2000);
    return condition();
}

// A driver folder: HLXPlugin.so with an encoder library named as the plug-in expects, and the
// settings file in the folder the test then works in.
class DriverFolder {
public:
    DriverFolder(const std::string& encoder, const std::string& ini) {
        const std::string bin = testsupport::bin_dir();
        fs::copy_file(bin + "/HLXPlugin.so", dir_.file("HLXPlugin.so"));
        if (!encoder.empty()) fs::copy_file(bin + "/" + encoder, dir_.file("Framecast.so"));
        dir_.write("HLXPlugin.ini",
                   ini + "\n[poseFeeder]\nport=" + std::to_string(testsupport::free_udp_port()) + "\n");
    }
    std::string Plugin() const { return dir_.file("HLXPlugin.so"); }
    std::string Encoder() const { return dir_.file("Framecast.so"); }
    const std::string& Path() const { return dir_.path(); }

private:
    testsupport::TempDir dir_;
};

TEST(PluginModule, DriverHostStreamsThroughTheEncoderAndUnloadLeavesNothingRunning) {
    DriverFolder folder("TestFramecast.so", kFileIni);
    testsupport::run_in_child([&] {
        ASSERT_EQ(::chdir(folder.Path().c_str()), 0);
        // A sanitizer runtime starts a helper thread with the program's first thread.
        std::thread([] {}).join();
        const int threadsBefore = ThreadCount();
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            testhost::PluginHost host;
            ASSERT_TRUE(host.Open(folder.Plugin())) << host.error();
            // The plug-in loaded the encoder beside it; this handle shares that instance.
            plat::DynamicLibrary encoder;
            ASSERT_TRUE(encoder.open(folder.Encoder()));
            auto counts = encoder.function<TestEncoderGetCountsFn>("TestEncoderGetCounts");
            auto stream = encoder.function<TestEncoderGetStreamFn>("TestEncoderGetStream");
            TestEncoderSwitches record;
            record.recordStreams = 1;
            encoder.function<TestEncoderSetSwitchesFn>("TestEncoderSetSwitches")(&record);
            // The library is unloaded between rounds, but a sanitizer runtime may keep it mapped.
            const int deliveredBefore = counts().delivered;
            ASSERT_EQ(host.Load(testhost::HostKind::Steam), 0);
            for (int n = 0; n < 12; ++n) {
                const auto r = host.RunFrame(64, 48);
                EXPECT_TRUE(r.left && r.right && r.processed);
            }
            ASSERT_TRUE(WaitFor([&] { return counts().delivered - deliveredBefore == 24; }))
                << counts().delivered - deliveredBefore << " frames delivered";
            host.Unload();
            EXPECT_EQ(counts().alive, 0);
            EXPECT_EQ(counts().threads, 0);

            if (round == 0 && deliveredBefore == 0 && testsupport::have_program("ffprobe")) {
                // What the encoder delivered through the plug-in's sink is a decodable stream.
                std::vector<uint8_t> bytes(stream(0, nullptr, 0));
                stream(0, bytes.data(), bytes.size());
                std::ofstream("left.h264", std::ios::binary)
                    .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
                const auto probe =
                    testsupport::run_process({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                              "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", "left.h264"});
                EXPECT_EQ(probe.exit_code, 0) << probe.output;
                EXPECT_EQ(std::stoi(probe.output), 12) << probe.output;
            }
            encoder.close();
            host.Close();
        }
        EXPECT_TRUE(WaitFor([&] { return ThreadCount() == threadsBefore; }))
            << ThreadCount() << " threads, " << threadsBefore << " before";
    });
}

TEST(PluginModule, RealEncoderPluginStreamsNothing) {
    DriverFolder folder("Framecast.so", "[session]\nsink=file\n");
    testsupport::run_in_child([&] {
        ASSERT_EQ(::chdir(folder.Path().c_str()), 0);
        testhost::PluginHost host;
        ASSERT_TRUE(host.Open(folder.Plugin())) << host.error();
        ASSERT_EQ(host.Load(testhost::HostKind::Unreal), 0);
        for (int n = 0; n < 20; ++n) {
            const auto r = host.RunFrame(32, 32);
            // The eye exports report the frame as taken; the set-up fails, so nothing is queued.
            EXPECT_TRUE(r.left && r.right);
            EXPECT_FALSE(r.processed);
        }
        host.Unload();
        host.Close();
    });
}

TEST(PluginModule, LoadFailsWithoutAnEncoderLibraryBesideIt) {
    DriverFolder folder("", "[session]\nsink=file\n");
    // A library of the right name in the current folder is never taken.
    testsupport::TempDir cwd;
    fs::copy_file(testsupport::bin_dir() + "/TestFramecast.so", cwd.file("Framecast.so"));
    testsupport::run_in_child([&] {
        ASSERT_EQ(::chdir(cwd.path().c_str()), 0);
        testhost::PluginHost host;
        ASSERT_TRUE(host.Open(folder.Plugin())) << host.error();
        EXPECT_EQ(static_cast<uint32_t>(host.Load(testhost::HostKind::Unreal)), 0x80004005u);
        EXPECT_FALSE(host.RunFrame(32, 32).left);
        host.Unload();
        host.Close();
    });
}

TEST(PluginModule, EngineHostFollowsItsRendererAndDevice) {
    DriverFolder folder("TestFramecast.so", kFileIni);
    testsupport::run_in_child([&] {
        ASSERT_EQ(::chdir(folder.Path().c_str()), 0);
        auto& unity = testhost::FakeUnity::Instance();
        testhost::PluginHost host;
        ASSERT_TRUE(host.Open(folder.Plugin())) << host.error();
        ASSERT_NE(host.Exports().GetPluginEventCB(), nullptr);
        host.Exports().GetPluginEventCB()(1);

        unity.SetRenderer(17);  // not Direct3D 11
        ASSERT_EQ(host.Load(testhost::HostKind::Unity), 0);
        EXPECT_FALSE(host.RunFrame(32, 32).left);
        host.Unload();
        EXPECT_FALSE(unity.CallbackRegistered());

        unity.SetRenderer(unity::kRendererD3D11);
        ASSERT_EQ(host.Load(testhost::HostKind::Unity), 0);
        EXPECT_TRUE(host.RunFrame(32, 32).processed);
        // The engine loses its device and makes a new one.
        ASSERT_TRUE(unity.FireDeviceEvent(unity::kDeviceEventShutdown));
        host.ReplaceDevice();
        ASSERT_TRUE(unity.FireDeviceEvent(unity::kDeviceEventInitialize));
        for (int n = 0; n < 3; ++n) EXPECT_TRUE(host.RunFrame(32, 32, true).processed);
        host.Unload();
        host.Close();
    });
}

}  // namespace
