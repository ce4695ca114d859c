// The plug-in streaming over TCP (rtp/streamingMode=0) to a headset that behaves as real ones do:
// it connects seconds after its first pose, drops its connection and connects again, shares the
// PC with another client, or stops reading. The headset is at 10.77.0.1 and a stranger at
// 10.77.0.2, both on the loopback interface of a network of the test's own (the eye ports are
// fixed); the host renders on a thread of its own, since the set-up waits for the headset.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <random>
#include <thread>

#include "network_namespace.h"
#include "plat/log_capture.h"
#include "plugin_test_support.h"
#include "rtp_test_support.h"

namespace {

using plugintest::PluginFixture;
using plugintest::TestEncoder;
using rtptest::Bytes;

constexpr uint16_t kEyePorts[2] = {5000, 5002};
constexpr uint32_t kSize = 128;
constexpr const char* kHeadset = "10.77.0.1";
constexpr const char* kStranger = "10.77.0.2";
// A small send buffer, so a headset that stops reading fills it within a few frames; keep-alives
// on, to show that TCP streams send none.
const std::string kTcpIni =
    "[session]\nsink=rtp\ndummyPktInterval=1\neyeWidth=128\neyeHeight=128\n[rtp]\nstreamingMode=0\n"
    "txSocketSize=16384\n";

// A TCP connection from a local address to the eye's port, retried until the plug-in listens.
int ConnectFrom(const char* local, uint16_t port, int receiveBuffer = 0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0) ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, local, &a.sin_addr);
        if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            a.sin_port = htons(port);
            if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
        }
        ::close(s);
        pollfd none{-1, 0, 0};
        ::poll(&none, 0, 5);
    }
    return -1;
}

// The type of the NAL unit a packet starts (or of the unit its first fragment belongs to).
int NalTypeOf(const Bytes& packet) {
    if (packet.size() < 16) return -1;
    const size_t payload = 16 + 4 * static_cast<size_t>((packet[14] << 8) | packet[15]);
    if (packet.size() <= payload + 1) return -1;
    const int type = packet[payload] & 0x1F;
    return type == 28 ? packet[payload + 1] & 0x1F : type;
}

struct EyeReading {
    int frames = 0;
    int firstUnitType = -1;
    bool firstFrameHasIdr = false;
};

// Reads whole frames (up to the marker) from one eye's connection.
EyeReading ReadFrames(int socket, int frames) {
    EyeReading r;
    Bytes packet;
    bool inFirstFrame = true;
    while (r.frames < frames && rtptest::ReadFramedPacket(socket, packet, 30000)) {
        if (r.firstUnitType < 0) r.firstUnitType = NalTypeOf(packet);
        if (inFirstFrame && NalTypeOf(packet) == 5) r.firstFrameHasIdr = true;
        if (packet.size() > 1 && (packet[1] & 0x80)) {
            ++r.frames;
            inFirstFrame = false;
        }
    }
    return r;
}

// Both eyes at once, as a headset reads them: an eye left unread meanwhile would fill up.
std::array<EyeReading, 2> ReadBoth(const int (&eyes)[2], int frames) {
    std::array<EyeReading, 2> r;
    std::thread right([&] { r[1] = ReadFrames(eyes[1], frames); });
    r[0] = ReadFrames(eyes[0], frames);
    right.join();
    return r;
}

bool ClosedByPeer(int socket) {
    pollfd p{socket, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return false;
    uint8_t byte;
    return ::recv(socket, &byte, 1, 0) == 0;
}

// The host's render loop: frames of fresh noise (so every frame is large), each once the last
// one has left the encoder, until stopped.
class HostLoop {
public:
    HostLoop(PluginFixture& fixture, TestEncoder& encoder) : fixture_(fixture), encoder_(encoder) {
        for (auto& t : textures_) t = plugintest::MakeTexture(fixture.Device(), kSize, kSize);
        fixture.SetEyeTextures(textures_[0].get(), textures_[1].get());
        thread_ = std::thread([this] { Run(); });
    }
    ~HostLoop() { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int Frames() const { return frames_; }

private:
    void Run() {
        std::mt19937 random(3);
        const int base = encoder_.Counts().sunk;
        while (!stop_) {
            for (auto& t : textures_)
                for (uint32_t y = 0; y < kSize; ++y) {
                    uint8_t* row = t->plane_data(0) + static_cast<size_t>(y) * t->row_pitch();
                    for (uint32_t x = 0; x < kSize * 4; ++x) row[x] = static_cast<uint8_t>(random());
                }
            fixture_.Frame(kSize, kSize);
            const int n = ++frames_;
            plugintest::WaitFor([&] { return stop_ || encoder_.Counts().sunk - base >= 2 * n; });
        }
    }

    PluginFixture& fixture_;
    TestEncoder& encoder_;
    plat::gpu::Ref<plat::gpu::Texture2D> textures_[2];
    std::atomic<bool> stop_{false};
    std::atomic<int> frames_{0};
    std::thread thread_;
};

struct HeadsetCase {
    const char* name;
    // Plays the headset once the plug-in knows it from its poses and the host renders.
    void (*play)(const HostLoop& host, plat::LogCapture& log);
};

void LateHeadset(const HostLoop& host, plat::LogCapture& log) {
    // The host's first frame waits in the set-up; the headset's application starts 3 s later.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(host.Frames(), 0);
    EXPECT_FALSE(log.contains("Failed to accept"));
    int eyes[2];
    for (int eye = 0; eye < 2; ++eye) eyes[eye] = ConnectFrom(kHeadset, kEyePorts[eye]);
    ASSERT_GE(eyes[0], 0);
    ASSERT_GE(eyes[1], 0);
    const auto read = ReadBoth(eyes, 10);
    for (int eye = 0; eye < 2; ++eye) {
        SCOPED_TRACE(eye);
        EXPECT_EQ(read[eye].frames, 10);
        EXPECT_EQ(read[eye].firstUnitType, 7) << "the stream starts with the key frame's parameter sets";
        ::close(eyes[eye]);
    }
}

void HeadsetThatReconnects(const HostLoop&, plat::LogCapture& log) {
    int eyes[2];
    for (int eye = 0; eye < 2; ++eye) eyes[eye] = ConnectFrom(kHeadset, kEyePorts[eye]);
    ASSERT_GE(eyes[0], 0);
    ASSERT_GE(eyes[1], 0);
    EXPECT_EQ(ReadBoth(eyes, 5)[0].frames, 5);
    // Unplugged: the left connection ends while the host goes on rendering (the right eye is
    // read on meanwhile).
    ::close(eyes[0]);
    std::atomic<bool> reading{true};
    std::thread right([&] {
        while (reading) ReadFrames(eyes[1], 1);
    });
    const bool noticed =
        plugintest::WaitFor([&] { return log.contains("the headset's connection is gone"); }, std::chrono::seconds(30));
    eyes[0] = ConnectFrom(kHeadset, kEyePorts[0]);
    reading = false;
    right.join();
    ASSERT_TRUE(noticed);
    ASSERT_GE(eyes[0], 0);
    const auto again = ReadBoth(eyes, 5);
    EXPECT_EQ(again[0].frames, 5);
    EXPECT_EQ(again[0].firstUnitType, 7) << "a decoder starts only at a key frame";
    EXPECT_TRUE(again[0].firstFrameHasIdr);
    // The right eye never stopped.
    EXPECT_EQ(again[1].frames, 5);
    EXPECT_EQ(log.count("the headset's connection is gone"), 1u) << "said once, not per packet";
    for (int s : eyes) ::close(s);
}

void StrangerFirst(const HostLoop&, plat::LogCapture& log) {
    const int stranger = ConnectFrom(kStranger, kEyePorts[0]);
    ASSERT_GE(stranger, 0);
    EXPECT_TRUE(ClosedByPeer(stranger)) << "the stranger is not taken for the headset";
    EXPECT_TRUE(log.contains("refused a connection from 10.77.0.2: the headset is 10.77.0.1"));
    int eyes[2];
    for (int eye = 0; eye < 2; ++eye) eyes[eye] = ConnectFrom(kHeadset, kEyePorts[eye]);
    ASSERT_GE(eyes[0], 0);
    ASSERT_GE(eyes[1], 0);
    const auto read = ReadBoth(eyes, 5);
    EXPECT_EQ(read[0].frames, 5);
    EXPECT_EQ(read[1].frames, 5);
    // Once the headset is in, a stranger is refused between frames too, and the headset's
    // connection stays.
    const int later = ConnectFrom(kStranger, kEyePorts[1]);
    std::array<EyeReading, 2> after;
    std::thread reader([&] { after = ReadBoth(eyes, 5); });
    EXPECT_TRUE(ClosedByPeer(later));
    reader.join();
    EXPECT_EQ(after[0].frames, 5);
    EXPECT_EQ(after[1].frames, 5);
    for (int s : {stranger, later, eyes[0], eyes[1]}) ::close(s);
}

void LeftEyeNeverReads(const HostLoop& host, plat::LogCapture& log) {
    // The left connection takes what its small buffers hold and is never read again.
    const int left = ConnectFrom(kHeadset, kEyePorts[0], 4096);
    const int right = ConnectFrom(kHeadset, kEyePorts[1]);
    ASSERT_GE(left, 0);
    ASSERT_GE(right, 0);
    constexpr int kFrames = 120;
    // Every frame of the right eye comes, and the host renders on: the left eye holds neither.
    EXPECT_EQ(ReadFrames(right, kFrames).frames, kFrames);
    EXPECT_GE(host.Frames(), kFrames);
    EXPECT_TRUE(log.contains("the headset does not read, dropping packets"));
    EXPECT_LT(log.count("the headset does not read"), 3u) << "the first and every 1000th";
    ::close(left);
    ::close(right);
}

TEST(PluginTcpHeadset, TheSetUpWaitsForTheHeadsetAndTakesOnlyItBackWhateverItDoes) {
    if (!testsupport::can_use_netns()) GTEST_SKIP() << "network namespaces need root and the ip tool";
    const HeadsetCase cases[] = {
        {"a headset that connects 3 s after its first pose", LateHeadset},
        {"a headset that drops its connection and connects again", HeadsetThatReconnects},
        {"a client from another address before the headset", StrangerFirst},
        {"a headset whose left eye never reads", LeftEyeNeverReads},
    };
    for (const HeadsetCase& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::run_in_child([&] {
            std::string why;
            ASSERT_TRUE(netns::EnterPrivateNetwork(&why)) << why;
            for (const char* address : {kHeadset, kStranger}) {
                const auto added =
                    testsupport::run_process({"ip", "addr", "add", std::string(address) + "/32", "dev", "lo"});
                ASSERT_EQ(added.exit_code, 0) << added.output;
            }
            TestEncoder encoder;
            PluginFixture fixture(kTcpIni, plugintest::TestEncoderPath(), true);
            ASSERT_EQ(::chdir(fixture.Dir().path().c_str()), 0);
            plat::LogCapture log;
            ASSERT_EQ(fixture.LoadDriverHost(), 0);
            ASSERT_TRUE(fixture.MakeHeadsetKnown(kHeadset));
            {
                HostLoop host(fixture, encoder);
                c.play(host, log);
                // A headset that left the host waiting in its set-up lets it go on.
                if (host.Frames() == 0) {
                    for (uint16_t port : kEyePorts) ::close(ConnectFrom(kHeadset, port));
                }
                host.Stop();
            }
            EXPECT_FALSE(log.contains("Failed to send dummy packet")) << "no keep-alive on TCP";
            EXPECT_FALSE(log.contains("skipping a packet send"));
            fixture.Plugin().Uninitialize();
        });
    }
}

}  // namespace
