// What the headset gets when the stream starts over: sessions re-created or
// initialised again by a host that restarts streaming, a TCP connection that
// the headset drops, an address given late, frames without a cached pose, and
// the profile and level the stream declares.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "TcpSender.h"
#include "plat/clock.h"
#include "plat/gpu/adapter.h"
#include "process.h"
#include "session_rig.h"

namespace fctest {
namespace {

using namespace plat::gpu;

struct Codec {
    const char* name;
    friend void PrintTo(const Codec& c, std::ostream* os) { *os << c.name; }
    bool hevc;
};

const auto kCodecs = ::testing::Values(Codec{"H264", false}, Codec{"Hevc", true});
auto CodecName = [](const auto& info) { return std::string(info.param.name); };

std::string CodecLine(bool hevc) {
    return hevc ? "HEVC=1\n" : "HEVC=0\n";
}

// Everything the headset could hold against a stream: gaps or repeats in the
// sequence, fragments without their start, bad CRCs, pictures that fail.
void ExpectClean(const headset::EyeStatistics& s, const std::string& when) {
    EXPECT_EQ(s.lostPackets, 0u) << when;
    EXPECT_EQ(s.damagedUnits, 0u) << when;
    EXPECT_EQ(s.crcFailures, 0u) << when;
    EXPECT_EQ(s.malformed, 0u) << when;
    EXPECT_EQ(s.decodeErrors, 0u) << when;
}

class StreamRestart : public ::testing::TestWithParam<Codec> {};

// Each change gives both eyes' senders exactly one writer again, so both ports
// carry a clean stream that decodes on.
TEST_P(StreamRestart, BothPortsStayCleanWhenSessionsAreMadeAgain) {
    SessionRig rig;
    rig.WriteSettings(0, 1, "crc=1\n" + CodecLine(GetParam().hevc));
    rig.StartReceiver(/*crc=*/true);
    rig.CreateSessions();
    rig.SetIp();
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"first sessions", [] {}},
        {"both sessions made again", [&] { rig.DestroySessions(), rig.CreateSessions(); }},
        {"both sessions made again, twice", [&] { rig.DestroySessions(), rig.CreateSessions(); }},
        {"left session initialised again mid-stream", [&] { rig.ReinitializeSession(0); }},
    };
    for (const auto& [what, change] : changes) {
        change();
        EXPECT_EQ(rig.session(0)->eye_index(), 0u) << what;
        EXPECT_EQ(rig.session(1)->eye_index(), 1u) << what;
        const uint64_t before[2] = {rig.Eye(0).decoded, rig.Eye(1).decoded};
        rig.Frames(8);
        for (int eye = 0; eye < 2; ++eye) {
            EXPECT_TRUE(rig.WaitForEye(eye, before[eye] + 6))
                << what << "\n"
                << headset::FormatEyeReport(eye == 0 ? "left" : "right", rig.Eye(eye));
            ExpectClean(rig.Eye(eye), std::string(what) + (eye == 0 ? ", left" : ", right"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, StreamRestart, kCodecs, CodecName);

class NewStream : public ::testing::TestWithParam<Codec> {};

// An address that comes while frames are already being encoded: the headset's
// first frame is a key frame, even with no periodic IDR for a long while.
TEST_P(NewStream, LateAddressStartsWithAKeyFrame) {
    SessionRig rig;
    rig.flowControl = false;  // nothing arrives before the address
    rig.WriteSettings(0, 1, "codegop=72\n" + CodecLine(GetParam().hevc));
    rig.StartReceiver();
    rig.CreateSessions();
    rig.Frames(10);
    rig.SetIp();
    rig.flowControl = true;
    rig.Frames(12);
    for (int eye = 0; eye < 2; ++eye) {
        ASSERT_TRUE(rig.WaitForEye(eye, 6)) << headset::FormatEyeReport("eye", rig.Eye(eye));
        const auto s = rig.Eye(eye);
        ASSERT_FALSE(s.keyPattern.empty());
        EXPECT_TRUE(s.keyPattern.front()) << "eye " << eye << ": the first frame the headset gets is a key frame";
        EXPECT_EQ(s.decodeErrors, 0u) << "eye " << eye;
    }
}

// A headset on TCP that hangs up its first connection (with FIN or with RST)
// and writes what the connection after it brings into an Annex B file.
class HangingUpHeadset {
public:
    HangingUpHeadset(uint16_t port, bool hevc, bool reset, int unitsBeforeHangUp, std::string path)
        : hevc_(hevc), reset_(reset), unitsBeforeHangUp_(unitsBeforeHangUp), path_(std::move(path)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        listening_ =
            ::bind(listener_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 && ::listen(listener_, 4) == 0;
        thread_ = std::thread([this] { Run(); });
    }
    ~HangingUpHeadset() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    bool listening() const { return listening_; }
    // Pictures (slice units) the second connection brought.
    int slices() const { return slices_.load(); }
    bool hungUp() const { return hungUp_.load(); }

private:
    int Accept() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 20) == 1) return ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        }
        return -1;
    }
    // Reads one unit; false at the end of the connection or on stop.
    bool ReadUnit(int fd, std::vector<uint8_t>& unit) {
        framecast::TcpFrameHeader header;
        if (!ReadExactly(fd, reinterpret_cast<uint8_t*>(&header), sizeof header) || header.length <= 0) return false;
        unit.resize(static_cast<size_t>(header.length));
        return ReadExactly(fd, unit.data(), unit.size());
    }
    bool ReadExactly(int fd, uint8_t* out, size_t size) {
        while (size > 0) {
            if (stop_) return false;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) != 1) continue;
            const ssize_t n = ::recv(fd, out, size, 0);
            if (n <= 0) return false;
            out += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }
    void Run() {
        std::vector<uint8_t> unit;
        const int first = Accept();
        if (first < 0) return;
        for (int i = 0; i < unitsBeforeHangUp_ && ReadUnit(first, unit); ++i) {
        }
        if (reset_) {
            linger abort{1, 0};
            ::setsockopt(first, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        } else {
            ::shutdown(first, SHUT_RDWR);
        }
        ::close(first);
        hungUp_ = true;
        const int second = Accept();
        if (second < 0) return;
        std::ofstream out(path_, std::ios::binary);
        static constexpr char kStartCode[4] = {0, 0, 0, 1};
        while (ReadUnit(second, unit)) {
            out.write(kStartCode, 4);
            out.write(reinterpret_cast<const char*>(unit.data()), static_cast<std::streamsize>(unit.size()));
            out.flush();
            const uint8_t h264Type = unit[0] & 0x1F;
            const uint8_t hevcType = (unit[0] >> 1) & 0x3F;
            if (hevc_ ? hevcType <= 21 : (h264Type == 1 || h264Type == 5)) ++slices_;
        }
        ::close(second);
    }

    bool hevc_;
    bool reset_;
    int unitsBeforeHangUp_;
    std::string path_;
    int listener_ = -1;
    bool listening_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<bool> hungUp_{false};
    std::atomic<int> slices_{0};
    std::thread thread_;
};

struct HangUp {
    const char* name;
    friend void PrintTo(const HangUp& c, std::ostream* os) { *os << c.name; }
    bool hevc;
    bool reset;
};

class TcpReconnect : public ::testing::TestWithParam<HangUp> {};

// No periodic IDR over TCP: after the reconnect the encoder is asked for one,
// and nothing that refers to pictures of the old connection goes first.
TEST_P(TcpReconnect, EveryFrameAfterTheReconnectDecodes) {
    const HangUp c = GetParam();
    SessionRig rig;
    rig.flowControl = false;  // the test's own headset counts
    rig.WriteSettings(1, 1, CodecLine(c.hevc));
    const std::string dump = rig.dir().file(c.hevc ? "after.h265" : "after.h264");
    constexpr int kSlicesWanted = 12;
    {
        HangingUpHeadset headset(rig.portLeft(), c.hevc, c.reset, 8, dump);
        ASSERT_TRUE(headset.listening());
        rig.CreateSessions(kLeft);
        rig.SetIp();
        // Generous: the frames only have to be encoded and sent; a busy machine
        // may take a while, a broken reconnect never gets there.
        const int64_t deadline = plat::now_ms() + 60000;
        while (headset.slices() < kSlicesWanted && plat::now_ms() < deadline) rig.Frame(0, kLeft);
        ASSERT_GE(headset.slices(), kSlicesWanted) << "hung up: " << headset.hungUp();
        rig.DestroySessions();
    }
    const auto probe =
        testsupport::run_process({"ffprobe", "-v", "error", "-f", c.hevc ? "hevc" : "h264", "-count_frames",
                                  "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", dump});
    std::istringstream lines(probe.output);
    std::string first, rest;
    std::getline(lines, first);
    std::getline(lines, rest, '\0');
    EXPECT_GE(std::atoi(first.c_str()), kSlicesWanted) << probe.output;
    EXPECT_EQ(rest, "") << "the decoder complained:\n" << probe.output;
    const auto keys = ProbeKeyFrames(dump, c.hevc);
    ASSERT_FALSE(keys.empty());
    EXPECT_TRUE(keys.front()) << "the new connection starts with a key frame";
}

INSTANTIATE_TEST_SUITE_P(HangUps, TcpReconnect,
                         ::testing::Values(HangUp{"H264Fin", false, false}, HangUp{"H264Rst", false, true},
                                           HangUp{"HevcFin", true, false}, HangUp{"HevcRst", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Codecs, NewStream, kCodecs, CodecName);

// Frames queued before the host cached any pose carry an empty record and no
// latency (not the time since the clock began); the first pose changes that.
TEST(PoselessFrames, CarryNoLatency) {
    SessionRig rig;
    rig.WriteSettings();
    rig.StartReceiver();
    rig.CreateSessions(kLeft);
    rig.SetIp();
    rig.cachePoses = false;
    rig.Frames(2, 0, kLeft);
    ASSERT_TRUE(rig.WaitForEye(0, 2));
    rig.cachePoses = true;
    rig.Frames(2, 0, kLeft);
    ASSERT_TRUE(rig.WaitForEye(0, 4));
    const auto s = rig.Eye(0);
    ASSERT_EQ(s.sendLatencyMs.size(), 4u);
    EXPECT_EQ(s.sendLatencyMs[0], 0.0);
    EXPECT_EQ(s.sendLatencyMs[1], 0.0);
    EXPECT_EQ(s.poseSequences[0], 0u);
    // A real pose taken just before: well under a minute, never the clock's age.
    EXPECT_LT(s.sendLatencyMs[3], 60000.0);
}

// The first PPS's entropy_coding_mode_flag (1 CABAC), read from an Annex B
// file whose PPS and SPS ids are 0 (the first two bits, ue(v) "1", "1").
int EntropyCodingOfFirstPps(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t i = 0; i + 5 < bytes.size(); ++i) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && (bytes[i + 3] & 0x1F) == 8) {
            const uint8_t b = bytes[i + 4];
            if ((b & 0xC0) != 0xC0) return -1;  // ids other than 0
            return (b >> 5) & 1;
        }
    }
    return -1;
}

struct Declared {
    const char* name;
    friend void PrintTo(const Declared& c, std::ostream* os) { *os << c.name; }
    AdapterDesc adapter;
    bool hevc;
    uint32_t level;  // EncoderInitParams::level
    const char* profile;
    int expectedLevel;  // -1: the encoder's choice
    int cabac;          // -1: not checked
};

class DeclaredStream : public ::testing::TestWithParam<Declared> {};

// The AMF back-end asks for H.264 Main at level 4.2 with CABAC, the NVENC one
// for the host's level; the stream says so.
TEST_P(DeclaredStream, ProfileLevelAndEntropyCodingAreTheBackEndsChoice) {
    const Declared c = GetParam();
    ScopedAdapterList adapters({c.adapter});
    SessionRig rig;
    rig.level = c.level;
    rig.WriteSettings(0, 1, CodecLine(c.hevc));
    rig.StartReceiver(false, rig.dir().file("eye-"));
    rig.CreateSessions(kLeft);
    rig.SetIp();
    rig.Frames(3, 0, kLeft);
    ASSERT_TRUE(rig.WaitForEye(0, 3));
    rig.DestroySessions();
    rig.receiver().Stop();
    const std::string dump = rig.dir().file("eye-left");
    const auto probe = testsupport::run_process({"ffprobe", "-v", "error", "-f", c.hevc ? "hevc" : "h264",
                                                 "-show_entries", "stream=profile,level", "-of", "csv=p=0", dump});
    std::string profile, level;
    std::istringstream fields(probe.output);
    std::getline(fields, profile, ',');
    std::getline(fields, level);
    EXPECT_EQ(profile, c.profile) << probe.output;
    if (c.expectedLevel >= 0) {
        EXPECT_EQ(std::atoi(level.c_str()), c.expectedLevel) << probe.output;
    }
    if (c.cabac >= 0) {
        EXPECT_EQ(EntropyCodingOfFirstPps(dump), c.cabac);
    }
}

INSTANTIATE_TEST_SUITE_P(
    BackEnds, DeclaredStream,
    ::testing::Values(Declared{"AmfH264", make_adapter("AMD Radeon", kVendorAmd), false, 0, "Main", 42, 1},
                      Declared{"AmfHevc", make_adapter("AMD Radeon", kVendorAmd), true, 0, "Main", -1, -1},
                      Declared{"NvencH264", make_adapter("NVIDIA GeForce", kVendorNvidia), false, 51,
                               "Constrained Baseline", 51, -1},
                      Declared{"NvencHevc", make_adapter("NVIDIA GeForce", kVendorNvidia), true, 0, "Main", -1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fctest
