// Both eyes from the encoder sessions to the headset simulator, in every
// transport: every frame decodes and carries the pose the host cached.
#include <gtest/gtest.h>

#include "DebugFlags.h"
#include "plat/log_capture.h"
#include "process.h"
#include "session_rig.h"

namespace fctest {
namespace {

// One row of the transport table. The crc field only tells the receiver to check, so it has to
// agree with a crc=1 line in lumo, which configures the encoder side.
struct Transport {
    const char* name;
    friend void PrintTo(const Transport& c, std::ostream* os) { *os << c.name; }
    int tcp;
    int tcpchannel;
    const char* lumo;
    bool crc;
};

class Streaming : public ::testing::TestWithParam<Transport> {};

TEST_P(Streaming, BothEyesDecodeWithTheirPoses) {
    const Transport t = GetParam();
    SessionRig rig;
    rig.WriteSettings(t.tcp, t.tcpchannel, t.lumo);
    rig.StartReceiver(t.crc);
    rig.CreateSessions();
    rig.SetIp();
    constexpr int kFrames = 24;
    rig.Frames(kFrames);
    ASSERT_TRUE(rig.WaitForDecoded(kFrames))
        << headset::FormatEyeReport("left", rig.Eye(0)) << headset::FormatEyeReport("right", rig.Eye(1));
    // Destroying the sessions flushes them before the statistics are read. The exact count below
    // would then also show a picture too many, which the wait above lets through.
    rig.DestroySessions();
    for (int eye = 0; eye < 2; ++eye) {
        SCOPED_TRACE(eye == 0 ? "left" : "right");
        const auto s = rig.Eye(eye);
        EXPECT_EQ(s.decoded, static_cast<uint64_t>(kFrames));
        EXPECT_EQ(s.decodeErrors, 0u);
        EXPECT_EQ(s.damagedUnits, 0u);
        EXPECT_EQ(s.lostPackets, 0u);
        EXPECT_EQ(s.poseChecked, static_cast<uint64_t>(kFrames));
        EXPECT_EQ(s.poseMismatches, 0u)
            << "orientation negated bit for bit, position, depth and one sequence per frame";
        EXPECT_EQ(s.crcFailures, 0u);
        EXPECT_EQ(s.negativeLatency, 0u);
        EXPECT_EQ(s.width, 256u);
        ASSERT_EQ(s.poseSequences.size(), static_cast<size_t>(kFrames));
        // Sequences are expected to start at 0 because the rig reset the pose cache, and to rise
        // by one per Frame() call, since both eyes are tagged with the one pose cached for that
        // call.
        for (size_t i = 0; i < s.poseSequences.size(); ++i)
            EXPECT_EQ(s.poseSequences[i], i) << "frame tagged with its pose";
        if (t.tcp == 1) {
            // On a shared connection the flag tells the eyes apart, 0 for left and 1 for right;
            // with a connection per eye the expected value is 0xFF for both.
            EXPECT_EQ(s.lastFlag, t.tcpchannel == 1 ? eye : 0xFF);
            EXPECT_EQ(s.interleaved, 0u) << "frames of the two eyes never interleave";
        }
    }
    if (t.tcp == 1) {
        // Two eyes on one channel must open a single connection, and tcpchannel 2 must open two.
        EXPECT_EQ(rig.receiver().connections(), t.tcpchannel == 1 ? 1u : 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, Streaming,
                         ::testing::Values(Transport{"RtpH264", 0, 1, "", false},
                                           Transport{"RtpHevcWithCrc", 0, 1, "HEVC=1\ncrc=1", true},
                                           Transport{"RtpShortStartCodes", 0, 1, "RTPSLICES=1", false},
                                           Transport{"TcpShared", 1, 1, "", false},
                                           Transport{"TcpPerEye", 1, 2, "", false},
                                           Transport{"TcpPerEyeHevc", 1, 2, "HEVC=1", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Indices of the key frames in a flag list.
std::vector<size_t> KeyIndices(const std::vector<bool>& keys) {
    // The flags true, false, false, true give the indices 0 and 3; an empty list gives an empty
    // result.
    std::vector<size_t> out;
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i]) out.push_back(i);
    return out;
}

class KeyFrameRhythm : public ::testing::Test {
protected:
    // Streams the left eye alone and returns ffprobe's key-frame flags of what arrived.
    std::vector<bool> Stream(int tcp, const std::string& lumo, int frames, int flagFrame = -1, uint32_t flag = 0) {
        // One picture at a time: the rhythm counts pictures out of the encoder,
        // so pictures still in flight would shift it by a busy machine's whim.
        rig.maxFramesInFlight = 0;
        // Probing at the end assumes H.264, so lumo must not switch HEVC on.
        rig.WriteSettings(tcp, 1, lumo);
        rig.StartReceiver(false, rig.dir().file("received-"));
        rig.CreateSessions(kLeft);
        rig.SetIp();
        // The default flagFrame of -1 matches no index, so no frame carries the flag.
        for (int i = 0; i < frames; ++i) rig.Frame(i == flagFrame ? flag : 0, kLeft);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(rig.WaitForEye(0, static_cast<uint64_t>(frames)));
        // Sessions end first and the receiver second, so the dump is no longer being written when
        // ffprobe reads it.
        rig.DestroySessions();
        rig.receiver().Stop();
        return ProbeKeyFrames(rig.dir().file("received-left"));
    }
    // Declared before the rig, so capturing begins before the rig is built and ends after it is
    // destroyed.
    plat::LogCapture log;
    SessionRig rig;
};

TEST_F(KeyFrameRhythm, GopFourOverUdpGivesAnIdrEveryFifthPicture) {
    const auto keys = Stream(0, "codegop=4", 26);
    ASSERT_EQ(keys.size(), 26u);
    const auto idr = KeyIndices(keys);
    // A picture every five puts key frames at 0, 5, 10, 15, 20 and 25 of 26. One fewer is
    // accepted, and each distance may be off by one.
    ASSERT_GE(idr.size(), 5u);
    EXPECT_EQ(idr[0], 0u);
    for (size_t i = 1; i < idr.size(); ++i) EXPECT_NEAR(static_cast<double>(idr[i] - idr[i - 1]), 5.0, 1.0) << i;
}

TEST_F(KeyFrameRhythm, StepDownFlagMakesItEveryFourthAndIsLogged) {
    // The flag on frame 12 lowers the setting from 4 to 3, and the distance is the setting plus
    // one, hence 4. Only the last two distances are checked, because the earlier ones still follow
    // the old setting.
    const auto keys = Stream(0, "codegop=4", 30, 12, FrameFlags::kReconfigure);
    EXPECT_TRUE(log.contains("change gop:3"));
    const auto idr = KeyIndices(keys);
    ASSERT_GE(idr.size(), 6u);
    const size_t last = idr.size() - 1;
    EXPECT_NEAR(static_cast<double>(idr[last] - idr[last - 1]), 4.0, 1.0);
    EXPECT_NEAR(static_cast<double>(idr[last - 1] - idr[last - 2]), 4.0, 1.0);
}

TEST_F(KeyFrameRhythm, StepDownLeavesOffLadderValuesAlone) {
    // Here the setting stays at 5, so key frames remain six apart, ideally at 0, 6, 12 and 18. The
    // flag comes at frame 2, so the distance checked lies after it.
    const auto keys = Stream(0, "codegop=5", 20, 2, FrameFlags::kReconfigure);
    EXPECT_TRUE(log.contains("change gop:5"));
    const auto idr = KeyIndices(keys);
    ASSERT_GE(idr.size(), 3u);
    EXPECT_NEAR(static_cast<double>(idr[2] - idr[1]), 6.0, 1.0);
}

TEST_F(KeyFrameRhythm, TcpHasNoPeriodicIdrButHonoursTheInsertFlag) {
    const auto keys = Stream(1, "codegop=4", 20, 11, FrameFlags::kInsertIdr);
    EXPECT_TRUE(log.contains("insert idr"));
    ASSERT_EQ(keys.size(), 20u);
    // An exact match: a periodic key frame from codegop=4 would show up around index 5. Index 11
    // can stand for frame 11 because all 20 pictures arrived.
    EXPECT_EQ(KeyIndices(keys), (std::vector<size_t>{0, 11}));
}

}  // namespace
}  // namespace fctest
