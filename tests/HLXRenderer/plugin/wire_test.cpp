// The plug-in with its real sinks, end to end: frames from the test encoder reach a headset at
// 127.0.0.2 over RTP, whose packets ffmpeg decodes (eye by eye, through an SDP) and whose
// headers tshark reads;
// with the file sink ffprobe reads both recordings; with the real encoder library nothing is
// sent and nothing piles up. The eye ports are fixed, so the network tests run in a network of
// their own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>

#include "alpha_reference_decoder.h"
#include "depth/DepthMath.h"
#include "network_namespace.h"
#include "plugin/DefaultStreamObjectFactory.h"
#include "plat/clock.h"
#include "plat/log_capture.h"
#include "plugin_test_support.h"
#include "rtp_test_support.h"

namespace {

using plugintest::PluginFixture;
using plugintest::TestEncoder;
using rtptest::Bytes;
using testsupport::BackgroundProcess;
using testsupport::run_process;

constexpr int kFrames = 120;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerHoldsFreedMemory = true;
#else
constexpr bool kSanitizerHoldsFreedMemory = false;
#endif
constexpr uint16_t kEyePorts[2] = {5000, 5002};
constexpr uint32_t kSize = 128;

// No keep-alive datagrams: every packet the tests see is a frame's.
std::string RtpIni(const std::string& sessionLines) {
    return "[session]\nsink=rtp\ndummyPktInterval=0\n" + sessionLines + "[rtp]\ntxSocketSize=4194304\n";
}

// Eyes at the size the host draws, so that no frame is scaled before it is encoded.
const std::string kRtpIni = RtpIni("eyeWidth=128\neyeHeight=128\n");

// Runs body inside a network of the process's own, in the settings folder of a plug-in made by
// make (the streams read the settings file from the current folder).
template <typename Body>
void InPrivateNetwork(Body body) {
    testsupport::run_in_child([&] {
        std::string why;
        if (!netns::EnterPrivateNetwork(&why)) {
            ADD_FAILURE() << "no private network: " << why;
            return;
        }
        body();
    });
}

std::vector<std::vector<std::string>> TsharkRows(const std::string& pcap, uint16_t port) {
    const auto r = run_process({"tshark", "-r", pcap, "-d", "udp.port==" + std::to_string(port) + ",rtp", "-T",
                                "fields", "-E", "separator=/t", "-e", "rtp.p_type", "-e", "rtp.ssrc", "-e",
                                "rtp.ext.profile", "-e", "rtp.ext.len", "-e", "rtp.hdr_ext"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.find('\t') == std::string::npos) continue;
        std::vector<std::string> row;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');) row.push_back(cell);
        rows.push_back(row);
    }
    return rows;
}

// One 32-bit word of the frame metadata, which opens the header extension; tshark lists the
// extension word by word.
uint32_t MetadataWord(const std::string& words, int index) {
    std::istringstream in(words);
    std::string word;
    for (int i = 0; i <= index; ++i)
        if (!std::getline(in, word, ',')) return UINT32_MAX;
    return static_cast<uint32_t>(std::stoul(word, nullptr, 16));
}

// The frame number the plug-in writes into bytes 32..35 of the frame metadata.
uint32_t FrameNumberOf(const std::string& words) {
    return MetadataWord(words, 8);
}

// The scene depth written into bytes 36..39 just before the frame is sent.
float DepthOf(const std::string& words) {
    return std::bit_cast<float>(MetadataWord(words, 9));
}

int FrameLines(const std::string& framemd5) {
    std::ifstream in(framemd5);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += !line.empty() && line[0] != '#';
    return n;
}

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

class PluginWire : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::can_use_netns()) GTEST_SKIP() << "network namespaces need root and the ip tool";
    }
};

TEST_F(PluginWire, EveryPacketOfBothEyesCarriesItsFrameAsTsharkReadsIt) {
    if (!testsupport::have_program("tshark")) GTEST_SKIP() << "tshark is not installed";
    InPrivateNetwork([] {
        TestEncoder encoder;
        PluginFixture fixture(kRtpIni, plugintest::TestEncoderPath(), true);
        ASSERT_EQ(::chdir(fixture.Dir().path().c_str()), 0);
        // The headset's receivers share the eye ports with the plug-in's senders, on an address
        // of their own, as a headset on another machine would.
        rtptest::UdpCapture eyes[2] = {{"127.0.0.2", kEyePorts[0]}, {"127.0.0.2", kEyePorts[1]}};
        ASSERT_EQ(fixture.LoadDriverHost(), 0);
        ASSERT_TRUE(fixture.MakeHeadsetKnown("127.0.0.2"));
        // Frames whose sink call returned, not frames handed over: the RTP sink sends on the
        // encoder's thread after the hand-over is counted, so a last frame only handed over could
        // still be unsent when the read below stops at 300 ms of quiet.
        const int before = encoder.Counts().sunk;
        for (int n = 0; n < kFrames; ++n) ASSERT_EQ(fixture.Frame(kSize, kSize), 0) << n;
        ASSERT_TRUE(plugintest::WaitFor([&] { return encoder.Counts().sunk - before == 2 * kFrames; },
                                        std::chrono::seconds(60)));
        for (int eye = 0; eye < 2; ++eye) {
            SCOPED_TRACE(eye);
            const auto datagrams = eyes[eye].Drain(300);
            ASSERT_FALSE(datagrams.empty());
            const std::string pcap = fixture.Dir().file("eye" + std::to_string(eye) + ".pcap");
            rtptest::WritePcap(pcap, datagrams, kEyePorts[eye], kEyePorts[eye]);
            const auto rows = TsharkRows(pcap, kEyePorts[eye]);
            ASSERT_EQ(rows.size(), datagrams.size());
            std::set<uint32_t> frames;
            for (const auto& row : rows) {
                ASSERT_EQ(row.size(), 5u);
                EXPECT_EQ(row[0], "96");
                EXPECT_EQ(std::stoul(row[1], nullptr, 16), 1u);
                EXPECT_EQ(std::stoul(row[2], nullptr, 16), 0xBCADu);
                EXPECT_EQ(row[3], "14");
                frames.insert(FrameNumberOf(row[4]));
            }
            // Every frame went out, each under its own number, counted up frame by frame.
            ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
            EXPECT_EQ(*frames.rbegin() - *frames.begin(), static_cast<uint32_t>(kFrames - 1));
        }
        fixture.Plugin().Uninitialize();
    });
}

// The depth each frame of one eye carried, in the order sent, as tshark reads the extension.
std::vector<float> DepthsOnTheWire(const PluginFixture& fixture, int eye, const std::vector<Bytes>& datagrams) {
    const std::string pcap = fixture.Dir().file("depth" + std::to_string(eye) + ".pcap");
    rtptest::WritePcap(pcap, datagrams, kEyePorts[eye], kEyePorts[eye]);
    std::vector<float> depths;
    uint32_t lastFrame = UINT32_MAX;
    for (const auto& row : TsharkRows(pcap, kEyePorts[eye])) {
        if (row.size() != 5) continue;
        // Every packet of a frame repeats its metadata; one value per frame.
        const uint32_t frame = FrameNumberOf(row[4]);
        if (frame == lastFrame) continue;
        lastFrame = frame;
        depths.push_back(DepthOf(row[4]));
    }
    return depths;
}

TEST_F(PluginWire, TheSceneDepthReachesTheExtensionOfBothEyes) {
    if (!testsupport::have_program("tshark")) GTEST_SKIP() << "tshark is not installed";
    // Every depth value of the host's depth buffer at 0.5: the histogram's mean is bin 128's.
    uint32_t bins[HLX::depth::kHistogramBins] = {};
    bins[128] = kSize * kSize;
    const float halfwayMean = HLX::depth::HistogramMean(bins);
    struct Case {
        const char* name;
        uint32_t hostKind;
        const char* ini;
        float first;  // before the first result is read back
        float settled;
    };
    const Case cases[] = {
        {"histogram of the depth buffer", HLX::kHostUnreal, "", 300.0f, 0.1f / halfwayMean},
        {"depth mode other than 2: the far plane", HLX::kHostUnreal, "defaultAtwMode=1\n", 300.0f, 300.0f},
        {"a depth too near to believe goes as 0.5", HLX::kHostUnreal, "nearClipPlane=0.0001\n", 300.0f, 0.5f},
        {"another far plane: another start value", HLX::kHostUnreal, "farClipPlane=30\n", 30.0f, 0.1f / halfwayMean},
        // Two identical eyes show no disparity: no estimate, the default depth, never infinity.
        {"stereo estimate without disparity", HLX::kHostSteam, "", 1.5f, 1.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InPrivateNetwork([&] {
            TestEncoder encoder;
            PluginFixture fixture(RtpIni(std::string("eyeWidth=128\neyeHeight=128\n") + c.ini),
                                  plugintest::TestEncoderPath(), true);
            ASSERT_EQ(::chdir(fixture.Dir().path().c_str()), 0);
            rtptest::UdpCapture eyes[2] = {{"127.0.0.2", kEyePorts[0]}, {"127.0.0.2", kEyePorts[1]}};
            std::vector<uint16_t> halfway(kSize * kSize, 32768);
            plat::gpu::TextureDesc desc;
            desc.width = desc.height = kSize;
            desc.format = plat::gpu::PixelFormat::R16_UNORM;
            desc.bind_flags = plat::gpu::kBindShaderResource;
            plat::gpu::Ref<plat::gpu::Texture2D> depth;
            ASSERT_EQ(fixture.Device()->CreateTexture2D(desc, halfway.data(), kSize * 2, depth.put()), plat::S_OK);
            fixture.SetHostDepthTexture(depth.get());
            ASSERT_EQ(fixture.LoadDriverHost(c.hostKind), 0);
            ASSERT_TRUE(fixture.MakeHeadsetKnown("127.0.0.2"));
            constexpr int kDepthFrames = 12;
            const int before = encoder.Counts().sunk;
            for (int n = 0; n < kDepthFrames; ++n) ASSERT_EQ(fixture.Frame(kSize, kSize), 0) << n;
            ASSERT_TRUE(plugintest::WaitFor([&] { return encoder.Counts().sunk - before == 2 * kDepthFrames; },
                                            std::chrono::seconds(60)));
            for (int eye = 0; eye < 2; ++eye) {
                SCOPED_TRACE(eye);
                const auto depths = DepthsOnTheWire(fixture, eye, eyes[eye].Drain(300));
                ASSERT_EQ(depths.size(), static_cast<size_t>(kDepthFrames));
                // The start value until a result is read back (a frame or more later), then the
                // estimate, and nothing else.
                size_t n = 0;
                while (n < depths.size() && depths[n] == c.first && c.first != c.settled) ++n;
                for (; n < depths.size(); ++n) EXPECT_NEAR(depths[n], c.settled, c.settled * 1e-5f) << "frame " << n;
                EXPECT_NEAR(depths.back(), c.settled, c.settled * 1e-5f);
            }
            fixture.Plugin().Uninitialize();
        });
    }
}

TEST_F(PluginWire, TheStereoEstimateOfTheEyePicturesReachesTheExtension) {
    if (!testsupport::have_program("tshark")) GTEST_SKIP() << "tshark is not installed";
    // A host that queues both eyes with one call, and one that queues each eye on its own: the
    // estimate runs after the right eye either way.
    for (const bool eyesApart : {false, true}) {
        SCOPED_TRACE(eyesApart ? "ProcessTexture per eye" : "ProcessTexture for both eyes");
        InPrivateNetwork([&] {
            TestEncoder encoder;
            // Random grey in 4 x 4 blocks, the right eye's picture the left one's moved left by 16
            // pixels (4 in the quarter-size images): ipd x (eyeWidth / 4) / (2 tan(fov / 2) x 4) =
            // 0.064 x 80 / 8 = 0.64 at fov 90.
            constexpr uint32_t kEye = 320;
            PluginFixture fixture(RtpIni("eyeWidth=320\neyeHeight=320\nfov=90\ninterPupilDistance=0.064\n"),
                                  plugintest::TestEncoderPath(), true);
            ASSERT_EQ(::chdir(fixture.Dir().path().c_str()), 0);
            rtptest::UdpCapture eyes[2] = {{"127.0.0.2", kEyePorts[0]}, {"127.0.0.2", kEyePorts[1]}};
            std::mt19937 random(7);
            std::vector<uint8_t> blocks((kEye / 4 + 8) * (kEye / 4));
            for (auto& b : blocks) b = static_cast<uint8_t>(random());
            plat::gpu::Ref<plat::gpu::Texture2D> pictures[2];
            for (uint32_t eye = 0; eye < 2; ++eye) {
                std::vector<uint8_t> pixels(kEye * kEye * 4);
                for (uint32_t y = 0; y < kEye; ++y)
                    for (uint32_t x = 0; x < kEye; ++x) {
                        uint8_t* p = &pixels[(y * kEye + x) * 4];
                        p[0] = p[1] = p[2] = blocks[(y / 4) * (kEye / 4 + 8) + x / 4 + eye * 4];
                        p[3] = 255;
                    }
                plat::gpu::TextureDesc desc;
                desc.width = desc.height = kEye;
                desc.format = plat::gpu::PixelFormat::R8G8B8A8_UNORM;
                desc.bind_flags = plat::gpu::kBindShaderResource | plat::gpu::kBindRenderTarget;
                ASSERT_EQ(fixture.Device()->CreateTexture2D(desc, pixels.data(), kEye * 4, pictures[eye].put()),
                          plat::S_OK);
            }
            fixture.SetEyeTextures(pictures[0].get(), pictures[1].get());
            ASSERT_EQ(fixture.LoadDriverHost(HLX::kHostSteam), 0);
            ASSERT_TRUE(fixture.MakeHeadsetKnown("127.0.0.2"));
            constexpr int kDepthFrames = 8;
            const int before = encoder.Counts().sunk;
            for (int n = 0; n < kDepthFrames; ++n) ASSERT_EQ(fixture.Frame(kEye, kEye, eyesApart), 0) << n;
            ASSERT_TRUE(plugintest::WaitFor([&] { return encoder.Counts().sunk - before == 2 * kDepthFrames; },
                                            std::chrono::seconds(60)));
            for (int eye = 0; eye < 2; ++eye) {
                SCOPED_TRACE(eye);
                const auto depths = DepthsOnTheWire(fixture, eye, eyes[eye].Drain(300));
                ASSERT_EQ(depths.size(), static_cast<size_t>(kDepthFrames));
                // 1.5 until the first pair's estimate is read back, then the estimate.
                size_t n = 0;
                while (n < depths.size() && depths[n] == 1.5f) ++n;
                ASSERT_LT(n, depths.size());
                for (; n < depths.size(); ++n) EXPECT_NEAR(depths[n], 0.64f, 1e-4f) << "frame " << n;
            }
            fixture.Plugin().Uninitialize();
        });
    }
}

// Each eye's picture: four coloured quarters (arranged differently per eye, so swapped eyes
// show) and an alpha channel of its own: left eye opaque, right eye transparent on its left half.
struct Rgb {
    int r, g, b;
};
constexpr Rgb kQuarterColours[4] = {{200, 40, 40}, {40, 180, 60}, {50, 60, 190}, {235, 235, 235}};

Rgb EyeColourAt(int eye, uint32_t x, uint32_t y) {
    const int quarter = (y >= kSize / 2 ? 2 : 0) + (x >= kSize / 2 ? 1 : 0);
    return kQuarterColours[eye == 0 ? quarter : 3 - quarter];
}

std::vector<uint8_t> AlphaPlane(int eye) {
    std::vector<uint8_t> plane(kSize * kSize, 255);
    if (eye == 1)
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize / 2; ++x) plane[y * kSize + x] = 0;
    return plane;
}

plat::gpu::Ref<plat::gpu::Texture2D> EyePicture(plat::gpu::Device* device, int eye) {
    auto texture = plugintest::MakeTexture(device, kSize, kSize);
    const auto alpha = AlphaPlane(eye);
    for (uint32_t y = 0; y < kSize; ++y) {
        uint8_t* row = texture->plane_data(0) + static_cast<size_t>(texture->row_pitch()) * y;
        for (uint32_t x = 0; x < kSize; ++x) {
            const Rgb c = EyeColourAt(eye, x, y);
            row[4 * x] = uint8_t(c.r);
            row[4 * x + 1] = uint8_t(c.g);
            row[4 * x + 2] = uint8_t(c.b);
            row[4 * x + 3] = alpha[y * kSize + x];
        }
    }
    return texture;
}

// The alpha frames one port received, each rebuilt from its slices (one packet per slice at
// this size) with the start codes the decoder expects.
std::vector<Bytes> AlphaFrames(const std::vector<Bytes>& datagrams) {
    std::vector<Bytes> packets;
    for (const auto& d : datagrams)
        if (!d.empty()) packets.push_back(d);
    const auto nals = rtptest::Depacketise(packets, false);
    std::vector<Bytes> frames;
    for (size_t i = 0; i + 9 <= nals.size(); i += 9) {
        Bytes frame;
        for (size_t s = 0; s < 9; ++s) {
            if (s == 0) frame.push_back(0);
            frame.insert(frame.end(), {0, 0, 1});
            frame.insert(frame.end(), nals[i + s].unit.begin(), nals[i + s].unit.end());
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

TEST_F(PluginWire, EachEyesAlphaReachesItsPortOnlyWhenEnabled) {
    constexpr uint16_t kAlphaPorts[2] = {7000, 7002};
    constexpr int kAlphaFrames = 6;
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "alpha on" : "alpha off");
        InPrivateNetwork([&] {
            TestEncoder encoder;
            PluginFixture fixture(
                RtpIni(std::string("eyeWidth=128\neyeHeight=128\nenableAlpha=") + (enabled ? "true" : "false") + "\n"),
                plugintest::TestEncoderPath(), true);
            // The alpha planes come from the eye pictures' alpha, through the real converter.
            auto left = EyePicture(fixture.Device(), 0), right = EyePicture(fixture.Device(), 1);
            fixture.SetEyeTextures(left.get(), right.get());
            ASSERT_EQ(::chdir(fixture.Dir().path().c_str()), 0);
            rtptest::UdpCapture alpha[2] = {{"127.0.0.2", kAlphaPorts[0]}, {"127.0.0.2", kAlphaPorts[1]}};
            const int threadsBefore = plugintest::ThreadBaseline();
            ASSERT_EQ(fixture.LoadDriverHost(), 0);
            ASSERT_TRUE(fixture.MakeHeadsetKnown("127.0.0.2"));
            const int before = encoder.Counts().delivered;
            for (int n = 0; n < kAlphaFrames; ++n) ASSERT_EQ(fixture.Frame(kSize, kSize), 0) << n;
            ASSERT_TRUE(plugintest::WaitFor([&] { return encoder.Counts().delivered - before == 2 * kAlphaFrames; },
                                            std::chrono::seconds(60)));
            for (int eye = 0; eye < 2; ++eye) {
                SCOPED_TRACE(eye);
                if (!enabled) {
                    EXPECT_TRUE(alpha[eye].Drain(300).empty());
                    continue;
                }
                // The alpha worker runs beside the video encoder: wait for all its slices (the
                // bound is generous for a loaded machine).
                std::vector<Bytes> datagrams;
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (AlphaFrames(datagrams).size() < kAlphaFrames && std::chrono::steady_clock::now() < end)
                    for (auto& d : alpha[eye].Receive(1, 1000)) datagrams.push_back(std::move(d));
                const auto frames = AlphaFrames(datagrams);
                ASSERT_EQ(frames.size(), static_cast<size_t>(kAlphaFrames));
                alpha_test::ReferenceAlphaDecoder decoder(kSize, kSize);
                const auto plane = AlphaPlane(eye);
                for (size_t f = 0; f < frames.size(); ++f) {
                    std::string error;
                    ASSERT_TRUE(decoder.Decode(frames[f].data(), frames[f].size(), &error)) << f << ": " << error;
                    const auto decoded = decoder.Plane();
                    int worst = 0;
                    for (size_t i = 0; i < decoded.size(); ++i)
                        worst = std::max(worst, std::abs(int{decoded[i]} - int{plane[i]}));
                    EXPECT_LE(worst, 2) << "frame " << f;
                }
            }
            fixture.Plugin().Uninitialize();
            // The alpha workers are joined inside Unload, with every other thread of the set-up.
            EXPECT_TRUE(plugintest::WaitFor([&] { return plugintest::ThreadCount() == threadsBefore; }))
                << plugintest::ThreadCount() << " threads, " << threadsBefore << " before";
        });
    }
}

// Hands each datagram the headset receives on an eye port, unchanged, to a decoder on another
// port: a decoder on the eye port itself would clash with the plug-in's sender, which binds that
// port on every address of this one machine.
class Relay {
public:
    Relay() : socket_(::socket(AF_INET, SOCK_DGRAM, 0)) {}
    ~Relay() { ::close(socket_); }
    size_t Forward(rtptest::UdpCapture& from, uint16_t toPort) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(toPort);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const auto datagrams = from.Drain(0);
        for (const auto& d : datagrams)
            ::sendto(socket_, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        return datagrams.size();
    }

private:
    int socket_;
};

TEST_F(PluginWire, FfmpegDecodesBothEyesThroughAnSdp) {
    if (!testsupport::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    InPrivateNetwork([] {
        TestEncoder encoder;
        PluginFixture fixture(kRtpIni, plugintest::TestEncoderPath(), true);
        const std::string dir = fixture.Dir().path();
        ASSERT_EQ(::chdir(dir.c_str()), 0);
        rtptest::UdpCapture eyes[2] = {{"127.0.0.2", kEyePorts[0]}, {"127.0.0.2", kEyePorts[1]}};
        const uint16_t decoderPorts[2] = {testsupport::free_udp_port_pair(), 0};
        std::unique_ptr<BackgroundProcess> ffmpeg[2];
        for (int eye = 0; eye < 2; ++eye) {
            const std::string name = "eye" + std::to_string(eye);
            const uint16_t port = eye == 0 ? decoderPorts[0] : static_cast<uint16_t>(decoderPorts[0] + 2);
            fixture.Dir().write(name + ".sdp", "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=" + name +
                                                   "\nc=IN IP4 127.0.0.1\nt=0 0\nm=video " + std::to_string(port) +
                                                   " RTP/AVP 96\na=rtpmap:96 H264/90000\n"
                                                   "a=fmtp:96 packetization-mode=1\n");
            ffmpeg[eye] = std::make_unique<BackgroundProcess>(
                std::vector<std::string>{"ffmpeg", "-nostdin", "-threads", "1", "-protocol_whitelist", "file,udp,rtp",
                                         "-i", dir + "/" + name + ".sdp", "-frames:v", std::to_string(kFrames),
                                         "-fps_mode", "passthrough", "-f", "framemd5", dir + "/" + name + ".md5"},
                dir + "/" + name + ".log");
        }
        const uint16_t ports[2] = {decoderPorts[0], static_cast<uint16_t>(decoderPorts[0] + 2)};
        // Waits for both decoders; the bound only guards against an ffmpeg that never starts.
        ASSERT_TRUE(
            plugintest::WaitFor([&] { return rtptest::UdpPortBound(ports[0]) && rtptest::UdpPortBound(ports[1]); },
                                std::chrono::seconds(30)))
            << fixture.Dir().read("eye0.log") << fixture.Dir().read("eye1.log");
        ASSERT_EQ(fixture.LoadDriverHost(), 0);
        ASSERT_TRUE(fixture.MakeHeadsetKnown("127.0.0.2"));
        // A decoder hands a frame out once the next one begins, so frames go on until both have
        // written all they were asked for (the bound guards against a stream they cannot read).
        Relay relay;
        int sent = 0;
        while ((ffmpeg[0]->running() || ffmpeg[1]->running()) && sent < 4 * kFrames) {
            const int before = encoder.Counts().delivered;
            ASSERT_EQ(fixture.Frame(kSize, kSize), 0);
            ++sent;
            // The encoder's pace: the next frame once this one is on the wire.
            ASSERT_TRUE(plugintest::WaitFor([&] { return encoder.Counts().delivered - before >= 2; }));
            for (int eye = 0; eye < 2; ++eye) relay.Forward(eyes[eye], ports[eye]);
        }
        for (int eye = 0; eye < 2; ++eye) {
            SCOPED_TRACE(eye);
            const std::string name = "eye" + std::to_string(eye);
            ASSERT_EQ(ffmpeg[eye]->wait(30000), 0) << fixture.Dir().read(name + ".log");
            EXPECT_EQ(FrameLines(dir + "/" + name + ".md5"), kFrames);
            EXPECT_EQ(fixture.Dir().read(name + ".log").find("rror"), std::string::npos)
                << fixture.Dir().read(name + ".log");
        }
        fixture.Plugin().Uninitialize();
    });
}

TEST_F(PluginWire, RealEncoderLibraryFailsEverySetUpAndSendsNothing) {
    InPrivateNetwork([] {
        PluginFixture fixture(kRtpIni, plugintest::RealEncoderPath(), true);
        ASSERT_EQ(::chdir(fixture.Dir().path().c_str()), 0);
        rtptest::UdpCapture eyes[2] = {{"127.0.0.2", kEyePorts[0]}, {"127.0.0.2", kEyePorts[1]}};
        plat::LogCapture log;
        ASSERT_EQ(fixture.LoadDriverHost(), 0);
        ASSERT_TRUE(fixture.MakeHeadsetKnown("127.0.0.2"));
        // The memory bound below needs 1000 frames; under a sanitizer it is skipped, and 100
        // frames show the rest (every set-up fails, nothing is sent) in a tenth of the time,
        // which the thread sanitizer needs: it makes each failed set-up a hundred times slower.
        constexpr int kWarmUpFrames = kSanitizerHoldsFreedMemory ? 10 : 100;
        constexpr int kRounds = kSanitizerHoldsFreedMemory ? 1 : 10;
        // Warm-up: the first set-ups grow the allocator's and the log's own buffers.
        for (int n = 0; n < kWarmUpFrames; ++n) fixture.Frame(kSize, kSize);
        const long warm = ResidentKiB();
        log.clear();
        size_t failures = 0;
        for (int round = 0; round < kRounds; ++round) {
            for (int n = 0; n < 100; ++n) fixture.Frame(kSize, kSize);
            // The capture keeps every line; emptied as it goes so that only the plug-in can grow.
            failures += log.count("InitEncoder failed - -2147467263");
            log.clear();
        }
        const long after = ResidentKiB();
        // Both eyes of every frame try the set-up again.
        EXPECT_EQ(failures, 2u * 100 * kRounds);
        // A set-up's sinks, sockets or records left behind would exceed this within the 1000
        // frames. A sanitizer's allocator holds freed memory back for a while (the address
        // sanitizer hundreds of MiB), so under one the bound means nothing and is skipped.
        if (!kSanitizerHoldsFreedMemory) {
            EXPECT_LT(after - warm, 256) << warm << " KiB after the warm-up, " << after << " KiB after 1000 frames";
        }
        std::printf("resident: %ld KiB after the warm-up, %ld KiB after %d more frames\n", warm, after, 100 * kRounds);
        for (auto& eye : eyes) EXPECT_TRUE(eye.Drain(300).empty());
        fixture.Plugin().Uninitialize();
    });
}

// Another program holds the left eye's port: a set-up that could send nothing there would look
// complete to the host. It fails, says why once, and succeeds at the frame after the port is free.
TEST_F(PluginWire, AVideoPortHeldByAnotherProgramFailsTheSetUpAndSaysSoOnce) {
    InPrivateNetwork([] {
        TestEncoder encoder;
        PluginFixture fixture(kRtpIni, plugintest::TestEncoderPath(), true);
        ASSERT_EQ(::chdir(fixture.Dir().path().c_str()), 0);
        const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(kEyePorts[0]);
        ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
        ASSERT_EQ(fixture.LoadDriverHost(), 0);
        ASSERT_TRUE(fixture.MakeHeadsetKnown("127.0.0.2"));
        plat::LogCapture log;
        for (int n = 0; n < 5; ++n) fixture.Frame(kSize, kSize);
        EXPECT_FALSE(fixture.Plugin().IsStreamingSetUp());
        EXPECT_EQ(log.count("HLXRTPStream-5000 : Failed to bind to socket address!"), 1u);
        EXPECT_EQ(log.count("the left eye's video stream on port 5000 cannot send"), 1u);
        EXPECT_FALSE(log.contains("skipping a packet send"));
        ::close(holder);
        rtptest::UdpCapture left("127.0.0.2", kEyePorts[0]);
        const int before = encoder.Counts().sunk;
        ASSERT_EQ(fixture.Frame(kSize, kSize), 0);
        EXPECT_TRUE(fixture.Plugin().IsStreamingSetUp());
        ASSERT_TRUE(plugintest::WaitFor([&] { return encoder.Counts().sunk - before == 2; }));
        EXPECT_FALSE(left.Drain(300).empty());
        fixture.Plugin().Uninitialize();
    });
}

TEST_F(PluginWire, EventsAndAudioReachTheHeadsetOnTheirOwnPorts) {
    InPrivateNetwork([] {
        TestEncoder encoder;
        PluginFixture fixture(kRtpIni, plugintest::TestEncoderPath(), true);
        ASSERT_EQ(::chdir(fixture.Dir().path().c_str()), 0);
        rtptest::UdpCapture events("127.0.0.2", 5004), audio("127.0.0.2", 6000);
        ASSERT_EQ(fixture.LoadDriverHost(), 0);
        ASSERT_TRUE(fixture.MakeHeadsetKnown("127.0.0.2"));
        // The event channel is made by the first frame's set-up.
        ASSERT_EQ(fixture.Frame(kSize, kSize), 0);
        const uint8_t event[5] = {1, 2, 3, 0, 0xFF};
        fixture.Plugin().SendEvent(event, sizeof event);
        const auto received = events.Receive(1, 10000);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0], Bytes(event, event + sizeof event));

        // Packets of stereo samples stamped with the steady clock, as a host stamps them: the
        // first makes the sink, the next go out as RTP packets of the headset's audio stream.
        std::vector<float> samples(240, 0.25f);
        std::vector<Bytes> packets;
        for (int n = 0; n < 50 && packets.empty(); ++n) {
            EXPECT_EQ(fixture.Plugin().ProcessAudioFrame(samples.data(), samples.size(),
                                                         static_cast<double>(plat::now_us()), 2, 48000),
                      0);
            packets = audio.Receive(1, 200);
        }
        ASSERT_EQ(packets.size(), 1u);
        const auto rtp = rtptest::ParseRtp(packets[0]);
        ASSERT_TRUE(rtp.valid);
        EXPECT_EQ(rtp.ssrc, 1u);
        fixture.Plugin().Uninitialize();
    });
}

// The Y, U, V values the converter gives a colour: BT.709 limited range, or YCoCg (Co in U, Cg
// in V, full range around 128).
struct Yuv {
    double y, u, v;
};
// An eye's stream as the encoder handed it over, decoded by ffmpeg into I420 frames one after
// another; what ffmpeg said goes to *error when it could not decode.
template <typename Folder>
std::vector<uint8_t> DecodeToI420(const std::vector<uint8_t>& stream, const Folder& folder, std::string* error) {
    const std::string in = folder.file("eye.h264"), out = folder.file("eye.yuv");
    {
        std::ofstream file(in, std::ios::binary);
        file.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    }
    const auto decode =
        run_process({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", in, "-pix_fmt", "yuv420p", "-f", "rawvideo", out});
    if (decode.exit_code != 0) {
        *error = "ffmpeg: " + decode.output;
        return {};
    }
    std::ifstream file(out, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

Yuv ExpectedYuv(Rgb c, bool ycocg) {
    if (ycocg) return {(c.r + 2.0 * c.g + c.b) / 4, (c.r - c.b) / 2.0 + 128, (2.0 * c.g - c.r - c.b) / 4 + 128};
    const double luma = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
    return {16 + luma * 219 / 255, 128 + (c.b - luma) / 1.8556 * 224 / 255, 128 + (c.r - luma) / 1.5748 * 224 / 255};
}

struct ColourCase {
    const char* what;
    const char* lines;  // session and codec lines of the settings file
    bool ycocg;
    bool overlay = false;  // the frame counter drawn from a third of the height down
};

// Luma above any quarter's own (white is 235 at most in video range): the overlay's white text.
int BrightTextPixels(const uint8_t* luma) {
    int bright = 0;
    for (uint32_t y = kSize / 3; y < kSize - kSize / 3; ++y)
        for (uint32_t x = 0; x < kSize; ++x) bright += luma[y * kSize + x] > 228;
    return bright;
}

TEST_F(PluginWire, EachEyeDecodesToTheColoursTheHostRendered) {
    if (!testsupport::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    const ColourCase cases[] = {
        {"NV12", "enableYCoCg=false\n[codec]\nformat=1\n", false},
        {"P010", "enableYCoCg=false\n[codec]\nformat=2\n", false},
        {"P016", "enableYCoCg=false\n[codec]\nformat=3\n", false},
        {"NV12 YCoCg", "enableYCoCg=true\n[codec]\nformat=1\n", true},
        // The foveated pass warps the picture but keeps each quarter's centre inside its quarter.
        {"NV12 foveated", "enableYCoCg=false\nstreamingWidth=128\nstreamingHeight=128\n[codec]\nformat=1\n", false},
        // The text covers rows a third to two thirds down, between the points read below.
        {"NV12 with overlay text", "enableYCoCg=false\ndebugOverlay=1\noverlayTextMode=4\n[codec]\nformat=1\n", false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InPrivateNetwork([&] {
            TestEncoder encoder;
            PluginFixture fixture(
                "[session]\nsink=rtp\ndummyPktInterval=0\neyeWidth=128\neyeHeight=128\n" + std::string(c.lines),
                plugintest::TestEncoderPath(), true);
            ASSERT_EQ(::chdir(fixture.Dir().path().c_str()), 0);
            auto left = EyePicture(fixture.Device(), 0), right = EyePicture(fixture.Device(), 1);
            fixture.SetEyeTextures(left.get(), right.get());
            ASSERT_EQ(fixture.LoadDriverHost(), 0);
            ASSERT_TRUE(fixture.MakeHeadsetKnown("127.0.0.2"));
            encoder.Reset();
            TestEncoderSwitches record;
            record.recordStreams = 1;
            encoder.SetSwitches(record);
            constexpr int kColourFrames = 6;
            for (int n = 0; n < kColourFrames; ++n) ASSERT_EQ(fixture.Frame(kSize, kSize), 0) << n;
            ASSERT_TRUE(plugintest::WaitFor([&] { return encoder.Counts().delivered == 2 * kColourFrames; },
                                            std::chrono::seconds(60)));
            fixture.Plugin().Uninitialize();
            for (int eye = 0; eye < 2; ++eye) {
                SCOPED_TRACE(eye);
                // What the encoder handed the sink is what the headset's decoder reads; ffmpeg
                // gives its planes back untouched, so the converter's values are checked as such.
                std::string ffmpegSaid;
                const std::vector<uint8_t> all =
                    DecodeToI420(encoder.Stream(static_cast<uint32_t>(eye)), fixture.Dir(), &ffmpegSaid);
                ASSERT_TRUE(ffmpegSaid.empty()) << ffmpegSaid;
                const size_t frameBytes = kSize * kSize * 3 / 2;
                ASSERT_EQ(all.size(), frameBytes * kColourFrames);
                const uint8_t* last = all.data() + all.size() - frameBytes;
                const uint8_t* u = last + kSize * kSize;
                const uint8_t* v = u + kSize * kSize / 4;
                if (c.overlay) {
                    EXPECT_GT(BrightTextPixels(last), 50);
                }
                // Centres of the quarters, away from chroma edges; the tolerance covers rounding,
                // the cut of 16-bit samples to eight bits and the encoder's loss.
                for (uint32_t y : {kSize / 4, 3 * kSize / 4}) {
                    for (uint32_t x : {kSize / 4, 3 * kSize / 4}) {
                        const Yuv want = ExpectedYuv(EyeColourAt(eye, x, y), c.ycocg);
                        const size_t chroma = (y / 2) * (kSize / 2) + x / 2;
                        EXPECT_NEAR(last[y * kSize + x], want.y, 4) << "Y at " << x << "," << y;
                        EXPECT_NEAR(u[chroma], want.u, 4) << "U at " << x << "," << y;
                        EXPECT_NEAR(v[chroma], want.v, 4) << "V at " << x << "," << y;
                    }
                }
            }
        });
    }
}

// A picture of size x size in the eye's four coloured quarters.
plat::gpu::Ref<plat::gpu::Texture2D> QuarterPicture(plat::gpu::Device* device, int eye, uint32_t size) {
    auto texture = plugintest::MakeTexture(device, size, size);
    for (uint32_t y = 0; y < size; ++y) {
        uint8_t* row = texture->plane_data(0) + static_cast<size_t>(texture->row_pitch()) * y;
        for (uint32_t x = 0; x < size; ++x) {
            const int quarter = (y >= size / 2 ? 2 : 0) + (x >= size / 2 ? 1 : 0);
            const Rgb c = kQuarterColours[eye == 0 ? quarter : 3 - quarter];
            row[4 * x] = uint8_t(c.r);
            row[4 * x + 1] = uint8_t(c.g);
            row[4 * x + 2] = uint8_t(c.b);
            row[4 * x + 3] = 255;
        }
    }
    return texture;
}

// The host's eye size and the settings' eye size need not agree: the encoder takes the picture
// the converter makes (the settings' size), and that holds the whole eye, not a corner of it.
TEST(PluginWireFile, HostAndSettingsEyeSizesThatDifferStreamTheWholePicture) {
    if (!testsupport::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        uint32_t host;
        uint32_t stream;
    };
    for (const Case c : {Case{256, 1440}, Case{512, 256}}) {
        SCOPED_TRACE(std::to_string(c.host) + " to " + std::to_string(c.stream));
        testsupport::run_in_child([&] {
            TestEncoder encoder;
            TestEncoderSwitches record;
            record.recordStreams = 1;
            encoder.SetSwitches(record);
            const std::string size = std::to_string(c.stream);
            PluginFixture fixture("[session]\nsink=file\nenableYCoCg=false\neyeWidth=" + size + "\neyeHeight=" + size +
                                      "\n[codec]\nformat=1\n",
                                  plugintest::TestEncoderPath(), true);
            ASSERT_EQ(::chdir(fixture.Dir().path().c_str()), 0);
            auto left = QuarterPicture(fixture.Device(), 0, c.host),
                 right = QuarterPicture(fixture.Device(), 1, c.host);
            fixture.SetEyeTextures(left.get(), right.get());
            plat::LogCapture log;
            ASSERT_EQ(fixture.LoadDriverHost(), 0);
            constexpr int kSizeFrames = 2;
            for (int n = 0; n < kSizeFrames; ++n) ASSERT_EQ(fixture.Frame(c.host, c.host), 0) << n;
            ASSERT_TRUE(plugintest::WaitFor([&] { return encoder.Counts().delivered == 2 * kSizeFrames; },
                                            std::chrono::seconds(120)));
            fixture.Plugin().Uninitialize();
            EncoderInitParams params{};
            ASSERT_TRUE(encoder.InitParams(0, &params));
            EXPECT_EQ(params.width, c.stream);
            EXPECT_EQ(params.height, c.stream);
            EXPECT_EQ(log.count("the host's eye pictures are"), 1u) << "the difference is said once";
            for (int eye = 0; eye < 2; ++eye) {
                SCOPED_TRACE(eye);
                std::string ffmpegSaid;
                const std::vector<uint8_t> all =
                    DecodeToI420(encoder.Stream(static_cast<uint32_t>(eye)), fixture.Dir(), &ffmpegSaid);
                ASSERT_TRUE(ffmpegSaid.empty()) << ffmpegSaid;
                const size_t frameBytes = size_t{c.stream} * c.stream * 3 / 2;
                ASSERT_EQ(all.size(), frameBytes * kSizeFrames);
                const uint8_t* last = all.data() + all.size() - frameBytes;
                // Each quarter of the stream shows the host's quarter: the whole picture came.
                for (uint32_t y : {c.stream / 4, 3 * c.stream / 4})
                    for (uint32_t x : {c.stream / 4, 3 * c.stream / 4}) {
                        const int quarter = (y >= c.stream / 2 ? 2 : 0) + (x >= c.stream / 2 ? 1 : 0);
                        const Yuv want = ExpectedYuv(kQuarterColours[eye == 0 ? quarter : 3 - quarter], false);
                        EXPECT_NEAR(last[size_t{y} * c.stream + x], want.y, 4) << "Y at " << x << "," << y;
                    }
            }
        });
    }
}

TEST(PluginWireFile, FileSinkRecordsEveryFrameOfBothEyes) {
    if (!testsupport::have_program("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    testsupport::run_in_child([] {
        TestEncoder encoder;
        PluginFixture fixture("[session]\nsink=file\neyeWidth=128\neyeHeight=128\n", plugintest::TestEncoderPath(), true);
        ASSERT_EQ(::chdir(fixture.Dir().path().c_str()), 0);
        ASSERT_EQ(fixture.LoadDriverHost(), 0);
        const int before = encoder.Counts().delivered;
        for (int n = 0; n < kFrames; ++n) ASSERT_EQ(fixture.Frame(kSize, kSize), 0) << n;
        ASSERT_TRUE(plugintest::WaitFor([&] { return encoder.Counts().delivered - before == 2 * kFrames; },
                                        std::chrono::seconds(60)));
        // Unload closes the files.
        fixture.Plugin().Uninitialize();
        for (const char* file : {"OutputLeft.h264", "OutputRight.h264"}) {
            SCOPED_TRACE(file);
            const auto probe =
                run_process({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                             "stream=nb_read_frames", "-of", "csv=p=0", fixture.Dir().file(file)});
            ASSERT_EQ(probe.exit_code, 0) << probe.output;
            EXPECT_EQ(std::stoi(probe.output), kFrames) << probe.output;
        }
    });
}

}  // namespace
