// What a host or a slow network can do to a streaming session: frames before
// the address is known, a send thread that is held back, stops in every mode,
// the debug keys, textures that do not fit, a second Initialize, a flush.
#include <gtest/gtest.h>

#include <dirent.h>

#include <filesystem>

#include <mutex>
#include <set>
#include <vector>

#include "DebugFlags.h"
#include "DebugKeyThread.h"
#include "plat/clock.h"
#include "plat/gpu/adapter.h"
#include "plat/gpu/texture_file.h"
#include "plat/key_state.h"
#include "plat/log_capture.h"
#include "session_rig.h"

namespace fctest {
namespace {

using namespace plat::gpu;

size_t ThreadCount() {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

// Milliseconds the call took.
template <typename Fn>
int64_t Timed(Fn&& fn) {
    const int64_t start = plat::now_ms();
    fn();
    return plat::now_ms() - start;
}

TEST(BeforeSetIp, NothingLeavesUntilTheHostGivesTheAddressThenEverythingDoes) {
    SessionRig rig;
    rig.WriteSettings();
    rig.StartReceiver();
    rig.CreateSessions();
    rig.Frames(6);
    plat::sleep_ms(100);
    EXPECT_EQ(rig.Eye(0).packets + rig.Eye(1).packets, 0u);
    rig.SetIp();
    rig.Frames(10, FrameFlags::kInsertIdr);  // key frames, so the first one decodes
    EXPECT_TRUE(rig.WaitForDecoded(10));
}

TEST(BeforeSetIp, OnlyTheFirstAddressReachesTheSenders) {
    SessionRig rig;
    rig.WriteSettings();
    rig.StartReceiver();
    rig.CreateSessions();
    rig.SetIp("127.0.0.1");
    rig.Frames(3);
    // An address given before a send thread has taken the first one may be
    // the one it takes; only once both eyes sent is the outcome certain.
    ASSERT_TRUE(rig.WaitForEye(0, 1) && rig.WaitForEye(1, 1));
    rig.SetIp("127.0.0.9");  // a later address is stored but the senders keep theirs
    rig.Frames(6);
    EXPECT_TRUE(rig.WaitForDecoded(9));
}

struct HoldBackCase {
    const char* name;
    friend void PrintTo(const HoldBackCase& c, std::ostream* os) { *os << c.name; }
    std::vector<AdapterDesc> adapters;
};

class HeldBackSendThread : public ::testing::TestWithParam<HoldBackCase> {};

// The right eye's send thread waits for the left eye's shared connection, which
// only comes with the left eye's first frame: until then the right eye's output
// fills its eight slots. It must drop, never overwrite, and recover with an IDR.
TEST_P(HeldBackSendThread, DropsWithALogLineAndRecoversWithAnIdr) {
    ScopedAdapterList adapters(GetParam().adapters);
    plat::LogCapture log;
    SessionRig rig;
    rig.flowControl = false;
    rig.WriteSettings(1, 1);
    rig.StartReceiver();
    rig.CreateSessions();
    rig.SetIp();
    // Fourteen pictures into eight slots, each one encoded before the next is
    // queued (a busy machine's encoder would otherwise refuse some at its
    // input): six must be dropped. The bound only keeps a broken build from
    // hanging the test.
    auto& backend = *rig.session(1)->backend();
    auto packetsOut = [&] {
        uint64_t filled = 0;
        for (uint32_t i = 0; i < framecast::VideoEncoder::kSlotCount; ++i) filled += backend.slot(i).size.load() != 0;
        return filled + backend.dropped_packets();
    };
    for (uint64_t queued = 1; queued <= 14; ++queued) {
        rig.Frame(0, kRight);
        const int64_t deadline = plat::now_ms() + 10000;
        while (packetsOut() < queued && plat::now_ms() < deadline) plat::sleep_ms(1);
    }
    EXPECT_EQ(backend.dropped_packets(), 6u);
    EXPECT_TRUE(log.contains("leftgDstFlag loop"));
    EXPECT_TRUE(log.contains("output dropped: no free output slot"));
    EXPECT_EQ(rig.Eye(1).packets, 0u);
    rig.flowControl = true;  // from here on, a busy machine slows the stream down
    rig.RestartFlowControl();
    rig.Frames(10);  // the left eye connects; the right eye's held frames follow
    ASSERT_TRUE(rig.WaitForEye(0, 10));
    // The eight held frames, then the new ones (a few may still find the slots full).
    ASSERT_TRUE(rig.WaitForEye(1, 8 + 5)) << headset::FormatEyeReport("right", rig.Eye(1));
    const auto right = rig.Eye(1);
    EXPECT_EQ(right.decodeErrors, 0u) << "no slot was overwritten while waiting";
    EXPECT_EQ(right.poseMismatches, 0u);
    ASSERT_GE(right.keyPattern.size(), 9u);
    EXPECT_TRUE(right.keyPattern[8]) << "the first frame after the drops is an IDR";
}

INSTANTIATE_TEST_SUITE_P(BackEnds, HeldBackSendThread,
                         ::testing::Values(HoldBackCase{"Amf", {make_adapter("AMD Radeon", kVendorAmd)}},
                                           HoldBackCase{"Nvenc", {make_adapter("NVIDIA GeForce", kVendorNvidia)}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct StopCase {
    const char* name;
    friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
    int tcp;
    int tcpchannel;
    int eyesSending;
    bool setIp;
};

class PromptStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(PromptStop, UninitializeReturnsPromptly) {
    const StopCase c = GetParam();
    SessionRig rig;
    rig.flowControl = false;
    rig.WriteSettings(c.tcp, c.tcpchannel);
    rig.StartReceiver();
    rig.CreateSessions();
    if (c.setIp) rig.SetIp();
    rig.Frames(6, 0, c.eyesSending);
    const size_t threads = ThreadCount();
    for (int eye = 0; eye < 2; ++eye) {
        // A stop takes well under a second even on a busy machine; the bound
        // catches one that waits for something that never comes (a connection,
        // the left eye's channel, a message) or for a time-out of its own.
        const int64_t took = Timed([&] { EXPECT_EQ(rig.session(eye)->Uninitialize(), 0); });
        EXPECT_LT(took, 10000) << "eye " << eye;
    }
    EXPECT_LT(ThreadCount(), threads) << "the sessions' threads ended";
}

INSTANTIATE_TEST_SUITE_P(Modes, PromptStop,
                         ::testing::Values(StopCase{"Udp", 0, 1, kBothEyes, true},
                                           StopCase{"UdpNoAddress", 0, 1, kBothEyes, false},
                                           StopCase{"TcpShared", 1, 1, kBothEyes, true},
                                           StopCase{"TcpSharedLeftNeverSent", 1, 1, kRight, true},
                                           StopCase{"TcpPerEye", 1, 2, kBothEyes, true},
                                           StopCase{"NothingQueued", 1, 1, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OddSettings, UnknownTcpValuesNeitherCrashNorHang) {
    for (const auto& [tcp, channel] : std::vector<std::pair<int, int>>{{3, 5}, {-1, 0}, {1, 7}, {2, 2}}) {
        SCOPED_TRACE("tcp=" + std::to_string(tcp) + " tcpchannel=" + std::to_string(channel));
        SessionRig rig;
        rig.WriteSettings(tcp, channel);
        rig.CreateSessions();
        rig.SetIp();
        rig.Frames(4);
        const int64_t took = Timed([&] { rig.DestroySessions(); });
        EXPECT_LT(took, 3000);
    }
}

class FakeKeys : public plat::KeyStateProvider {
public:
    FakeKeys() { plat::set_key_state_provider(this); }
    ~FakeKeys() override { plat::set_key_state_provider(nullptr); }
    bool is_down(int key) override {
        std::lock_guard lock(mutex_);
        return down_.count(key) != 0;
    }
    void Hold(const std::vector<int>& keys) {
        std::lock_guard lock(mutex_);
        down_ = std::set<int>(keys.begin(), keys.end());
    }

private:
    std::mutex mutex_;
    std::set<int> down_;
};

bool WaitForLog(const plat::LogCapture& log, const char* line, int timeoutMs = 2000) {
    const int64_t deadline = plat::now_ms() + timeoutMs;
    while (!log.contains(line))
        if (plat::now_ms() > deadline)
            return false;
        else
            plat::sleep_ms(2);
    return true;
}

TEST(DebugKeys, ShiftOneOThenIForcesTheNextFourPicturesToIdrs) {
    FakeKeys keys;
    plat::LogCapture log;
    SessionRig rig;
    rig.WriteSettings(1, 1);  // no periodic IDRs over TCP
    rig.StartReceiver();
    rig.CreateSessions();
    rig.SetIp();
    rig.Frames(4, 0, kLeft);
    keys.Hold({plat::kKeyShift, '1', 'O'});
    ASSERT_TRUE(WaitForLog(log, "venc debug open"));
    keys.Hold({'I'});
    ASSERT_TRUE(WaitForLog(log, "gInsertIdr"));
    keys.Hold({});
    EXPECT_EQ(framecast::Debug().gInsertIdr.load(), 4);
    rig.Frames(6, 0, kLeft);
    ASSERT_TRUE(rig.WaitForEye(0, 10));
    EXPECT_EQ(rig.Eye(0).keyPattern,
              (std::vector<bool>{true, false, false, false, true, true, true, true, false, false}));
    EXPECT_EQ(framecast::Debug().gInsertIdr.load(), 0) << "never below zero";
    EXPECT_EQ(log.count("insert idr"), 4u);
}

TEST(DebugKeys, TableOfCombinations) {
    struct Case {
        std::vector<int> keys;
        const char* line;
        std::atomic<bool> framecast::DebugFlags::*flag;
        bool value;
    };
    using D = framecast::DebugFlags;
    const Case cases[] = {
        {{'V', 'O'}, "gSaveVideo open", &D::gSaveVideo, true},
        {{'V', 'C'}, "gSaveVideo close", &D::gSaveVideo, false},
        {{'L', 'O'}, "gLog open", &D::gLog, true},
        {{'L', 'C'}, "gLog close", &D::gLog, false},
        {{'P', 'O'}, "gSavePicture open", &D::gSavePicture, true},
        {{'P', 'C'}, "gSavePicture close", &D::gSavePicture, false},
        {{'G'}, "gChangeGop", &D::gChangeGop, true},
        {{'B'}, "gChagneBitRate", &D::gChagneBitRate, true},
    };
    FakeKeys keys;
    framecast::Debug().ClearAll();
    keys.Hold({'L', 'O'});
    EXPECT_FALSE(framecast::DebugKeyThread::PollOnce()) << "nothing without debug mode";
    EXPECT_FALSE(framecast::Debug().gLog.load());
    keys.Hold({plat::kKeyShift, '1', 'O'});
    framecast::DebugKeyThread::PollOnce();
    ASSERT_TRUE(framecast::Debug().debugMode.load());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        plat::LogCapture log;
        keys.Hold(c.keys);
        framecast::DebugKeyThread::PollOnce();
        EXPECT_EQ((framecast::Debug().*c.flag).load(), c.value);
        EXPECT_TRUE(log.contains(c.line));
    }
    keys.Hold({plat::kKeyShift, '0'});
    framecast::DebugKeyThread::PollOnce();
    EXPECT_FALSE(framecast::Debug().debugMode.load());
    EXPECT_FALSE(framecast::Debug().gChangeGop.load());
    EXPECT_FALSE(framecast::Debug().gSaveVideo.load());
}

TEST(DebugKeys, TimingLinesWhileTheLogFlagIsSet) {
    plat::LogCapture log;
    SessionRig rig;
    rig.WriteSettings();
    rig.StartReceiver();
    rig.CreateSessions();
    rig.SetIp();
    rig.Frames(2);
    ASSERT_TRUE(rig.WaitForDecoded(2));
    EXPECT_FALSE(log.contains("lefttcost:"));
    framecast::Debug().gLog = true;
    rig.Frames(3);
    ASSERT_TRUE(rig.WaitForDecoded(5));
    for (const char* line : {"lefttcost:", "index 0 sendtime=", "rightcost:", "averagerightcost:", "index 1 sendtime="})
        EXPECT_TRUE(log.contains(line)) << line;
    EXPECT_TRUE(log.contains("= buffer len= "));
}

TEST(HostInput, TextureOfAnotherSizeIsRejectedWithALogLine) {
    for (const auto& adapter :
         {make_adapter("AMD Radeon", kVendorAmd), make_adapter("NVIDIA GeForce", kVendorNvidia)}) {
        SCOPED_TRACE(adapter.description);
        ScopedAdapterList adapters({adapter});
        plat::LogCapture log;
        SessionRig rig;
        rig.WriteSettings();
        rig.StartReceiver();
        rig.CreateSessions(kLeft);
        rig.SetIp();
        rig.QueueForeignTexture(128, 128);
        plat::sleep_ms(50);
        EXPECT_TRUE(log.contains("texture rejected"));
        EXPECT_EQ(rig.Eye(0).packets, 0u);
        EXPECT_EQ(rig.session(0)->QueueBuffer(nullptr, nullptr), plat::E_POINTER);
        FrameConfig cfg{};
        EXPECT_EQ(rig.session(0)->QueueBuffer(nullptr, &cfg), 0) << "no texture: rejected, not a crash";
        rig.Frames(3, 0, kLeft);
        EXPECT_TRUE(rig.WaitForEye(0, 3)) << "fitting textures still stream";
    }
}

TEST(HostInput, SecondInitializeReplacesTheBackEndAndItsThreads) {
    SessionRig rig;
    rig.WriteSettings();
    rig.StartReceiver();
    rig.CreateSessions(kLeft);
    rig.SetIp();
    rig.Frames(3, 0, kLeft);
    const size_t threads = ThreadCount();
    const EncoderInitParams params = rig.params();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(rig.session(0)->Initialize(&params), 0);
    // The session gives its eye back before taking one again: still the left eye.
    EXPECT_LE(ThreadCount(), threads) << "the earlier back-ends' threads ended";
    EXPECT_TRUE(rig.session(0)->has_backend());
    EXPECT_EQ(rig.session(0)->eye_index(), 0u);
}

TEST(HostInput, FlushWhileStreamingLosesNothingLaterAndDoesNotHang) {
    for (const auto& adapter :
         {make_adapter("AMD Radeon", kVendorAmd), make_adapter("NVIDIA GeForce", kVendorNvidia)}) {
        SCOPED_TRACE(adapter.description);
        ScopedAdapterList adapters({adapter});
        SessionRig rig;
        rig.frameIntervalMs = 0;
        rig.flowControl = false;  // flushed frames never arrive
        rig.WriteSettings();
        rig.StartReceiver();
        rig.CreateSessions();
        rig.SetIp();
        for (int round = 0; round < 5; ++round) {
            rig.Frames(3, FrameFlags::kInsertIdr);
            const int64_t took = Timed([&] {
                rig.session(0)->Flush();
                rig.session(1)->Flush();
            });
            EXPECT_LT(took, 2000);
        }
        rig.Frames(4, FrameFlags::kInsertIdr);
        plat::sleep_ms(200);
        for (int eye = 0; eye < 2; ++eye) {
            EXPECT_GE(rig.Eye(eye).decoded, 4u);
            EXPECT_EQ(rig.Eye(eye).decodeErrors, 0u);
        }
    }
}

}  // namespace
}  // namespace fctest

namespace fctest {
namespace {

TEST(DebugDumps, SavedPicturesAndVideoWhileTheFlagsAreSet) {
    for (const auto& adapter :
         {make_adapter("AMD Radeon", kVendorAmd), make_adapter("NVIDIA GeForce", kVendorNvidia)}) {
        SCOPED_TRACE(adapter.description);
        ScopedAdapterList adapters({adapter});
        SessionRig rig;
        const auto saved = std::filesystem::current_path();
        std::filesystem::current_path(rig.dir().path());
        plat::gpu::set_debug_dump_folder(rig.dir().path());
        rig.WriteSettings();
        rig.StartReceiver();
        rig.CreateSessions(kLeft);
        rig.SetIp();
        rig.Frames(2, 0, kLeft);
        ASSERT_TRUE(rig.WaitForEye(0, 2));
        framecast::Debug().gSaveVideo = true;
        framecast::Debug().gSavePicture = true;
        rig.Frames(1, FrameFlags::kInsertIdr, kLeft);
        rig.Frames(4, 0, kLeft);
        EXPECT_TRUE(rig.WaitForEye(0, 7));
        rig.DestroySessions();
        framecast::Debug().ClearAll();
        plat::gpu::set_debug_dump_folder("");
        std::filesystem::current_path(saved);
        EXPECT_TRUE(std::filesystem::exists(rig.dir().file("left.jpg")));
        EXPECT_EQ(ProbeKeyFrames(rig.dir().file("left.h265")).size(), 5u) << "the dump starts at the forced key frame";
    }
}

}  // namespace
}  // namespace fctest
