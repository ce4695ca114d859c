// Game audio to the headset and into a WAV file: packet sizes, the cross-fade window that lets
// the headset overlap-add, a sine that sox still hears as the same sine, the WAV header after
// every packet, and the choice of sink.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "process.h"
#include "rtp_test_support.h"
#include "sinks/AudioSinkFactory.h"
#include "sinks/HLXAudioFileSink.h"
#include "sinks/HLXAudioRTPSink.h"

namespace {

using HLX::HLXAudioFileSink;
using HLX::HLXAudioRTPSink;
using rtptest::Bytes;

// Drives the two audio sinks with generated sine packets and checks what comes out: datagrams
// caught on a loopback socket, or the WAV file in a temporary settings folder. SinePacket supplies
// phase-continuous input, and Floats and Le32 turn raw bytes back into numbers for comparison. The
// RTP tests share a fixture whose settings folder and capture socket exist before a sink is made
// and outlive it. Tests that need sox, soxi or ffprobe skip themselves when the program is absent.
constexpr double kPi = 3.14159265358979323846;

// Packet n of a stereo sine (left and right equal) at 48000 Hz.
std::vector<float> SinePacket(int n, double hz = 1000.0, double amplitude = 0.5) {
    std::vector<float> s(240);
    for (int frame = 0; frame < 120; ++frame) {
        const double t = (n * 120 + frame) / 48000.0;
        s[2 * frame] = s[2 * frame + 1] = static_cast<float>(amplitude * std::sin(2 * kPi * hz * t));
    }
    return s;
}

// Skips the 12-byte RTP header and copies the rest as floats; memcpy avoids reading floats from an
// unaligned address. The datagram must hold at least 12 bytes or the unsigned subtraction wraps,
// so callers assert the size first.
std::vector<float> Floats(const Bytes& datagram) {
    std::vector<float> out((datagram.size() - 12) / 4);
    std::memcpy(out.data(), datagram.data() + 12, out.size() * 4);
    return out;
}

class AudioRtpSinkTest : public ::testing::Test {
protected:
    std::unique_ptr<HLXAudioRTPSink> MakeSink(uint32_t window) {
        auto sink = std::make_unique<HLXAudioRTPSink>(testsupport::free_udp_port(), 13000, 1, window);
        EXPECT_TRUE(sink->SetDestination("127.0.0.1", capture.port()));
        // A fixed SSRC lets a test compare the header field with a known value.
        sink->Stream().SetSSRC(1);
        return sink;
    }
    rtptest::SettingsFolder settings;
    rtptest::UdpCapture capture;
};

TEST_F(AudioRtpSinkTest, PacketWithoutTheWindowIsTheSamplesAsTheyAre) {
    auto sink = MakeSink(0);
    const auto s = SinePacket(3);
    // 972 bytes are the 12-byte header plus 240 floats of 4 bytes. The time is above 32 bits on
    // purpose, so that the cut to the RTP timestamp shows.
    EXPECT_EQ(sink->ProcessAudio(s.data(), 240, 0x1'0000'0042ull, 2, 48000), 972u);
    const auto packets = capture.Receive(1, 10000);
    ASSERT_EQ(packets.size(), 1u);
    ASSERT_EQ(packets[0].size(), 972u);
    const auto p = rtptest::ParseRtp(packets[0]);
    // 0x80 is RTP version 2 with no padding, no extension and no contributing sources.
    EXPECT_EQ(p.firstByte, 0x80);
    EXPECT_FALSE(p.marker);
    EXPECT_EQ(p.timestamp, 0x42u) << "the headset time's low 32 bits";
    EXPECT_EQ(p.ssrc, 1u);
    EXPECT_EQ(Floats(packets[0]), s);
}

TEST_F(AudioRtpSinkTest, WindowedPacketsOverlapAddBackToTheInput) {
    auto sink = MakeSink(1);
    const float* fadeIn = sink->FadeIn();
    // Left and right of a frame share one gain, so the ramp moves in equal pairs: 1/60, 1/60, 2/60
    // and so on, with the last pair still below 1.
    EXPECT_FLOAT_EQ(fadeIn[0], 1.0f / 60);
    EXPECT_FLOAT_EQ(fadeIn[1], 1.0f / 60);
    EXPECT_FLOAT_EQ(fadeIn[2], 2.0f / 60);
    EXPECT_EQ(fadeIn[119], fadeIn[118]);
    EXPECT_LT(fadeIn[119], 1.0f);

    constexpr int kPackets = 20;
    std::vector<std::vector<float>> input;
    for (int n = 0; n < kPackets; ++n) {
        input.push_back(SinePacket(n, 1000.0, 0.8));
        // A windowed packet has 360 floats, 12 + 360 * 4 = 1452 bytes, in three thirds of 120: the
        // previous packet's second half fading in, this packet's first half unchanged, and its
        // second half fading out.
        EXPECT_EQ(sink->ProcessAudio(input.back().data(), 240, n, 2, 48000), 1452u);
    }
    const auto packets = capture.Receive(kPackets, 10000);
    ASSERT_EQ(packets.size(), static_cast<size_t>(kPackets));
    std::vector<std::vector<float>> out;
    for (const auto& d : packets) {
        ASSERT_EQ(d.size(), 1452u);
        out.push_back(Floats(d));
    }
    for (int k = 0; k < 120; ++k) EXPECT_EQ(out[0][k], 0.0f) << "the first packet's first third is silence";
    for (int k = 0; k < 120; ++k) EXPECT_EQ(out[1][k], fadeIn[k] * input[0][120 + k]) << k;
    // Stops one short of the end because the last packet's fading third has no successor to be
    // added to.
    for (int n = 0; n + 1 < kPackets; ++n) {
        for (int k = 0; k < 120; ++k) {
            EXPECT_EQ(out[n][120 + k], input[n][k]);
            // The two faded copies are rounded separately, so their sum is compared with a
            // tolerance, while the unfaded middle third must match exactly.
            EXPECT_NEAR(out[n][240 + k] + out[n + 1][k], input[n][120 + k], 1e-6) << n << " " << k;
        }
    }
}

TEST_F(AudioRtpSinkTest, SoxHearsTheSineAtItsFrequencyAndAmplitude) {
    if (!testsupport::have_program("sox")) GTEST_SKIP() << "sox is not installed";
    auto sink = MakeSink(0);
    constexpr int kPackets = 400;  // one second
    for (int n = 0; n < kPackets; ++n) {
        const auto s = SinePacket(n, 1000.0, 0.5);
        // A packet lasts 120 / 48000 s = 2.5 ms, so the time advances by 2500 microseconds each
        // round.
        sink->ProcessAudio(s.data(), 240, static_cast<uint64_t>(n) * 2500, 2, 48000);
    }
    const auto packets = capture.Receive(kPackets, 20000);
    ASSERT_EQ(packets.size(), static_cast<size_t>(kPackets));
    {
        // The block closes the stream, so all samples are on disk before sox opens the file.
        std::ofstream raw(settings.dir().file("audio.f32"), std::ios::binary);
        for (const auto& d : packets) raw.write(reinterpret_cast<const char*>(d.data() + 12), 960);
    }
    // Raw samples have no header, so type, rate and channel count are given by hand. remix 1 keeps
    // the left channel alone for the measurement.
    const auto r = testsupport::run_process(
        {"sox", "-t", "f32", "-r", "48000", "-c", "2", settings.dir().file("audio.f32"), "-n", "remix", "1", "stat"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    // Reads the number after the first colon that follows the key. A missing key fails the test
    // and gives 0.0 instead of letting stod throw.
    auto value = [&](const std::string& key) {
        const auto at = r.output.find(key);
        EXPECT_NE(at, std::string::npos) << r.output;
        return at == std::string::npos ? 0.0 : std::stod(r.output.substr(r.output.find(':', at) + 1));
    };
    // The key must match sox's own column padding, three spaces included. The frequency is a rough
    // estimate, hence the wide tolerance; the amplitude is tight because frame 12 of each 48-frame
    // period falls exactly on the peak.
    EXPECT_NEAR(value("Rough   frequency"), 1000.0, 20.0);
    EXPECT_NEAR(value("Maximum amplitude"), 0.5, 0.001);
}

// Each char goes through uint8_t first, since a signed char would spread its sign bit over the
// higher bytes. The top byte is widened to uint32_t so that shifting it by 24 cannot overflow an
// int.
uint32_t Le32(const std::string& s, size_t at) {
    return static_cast<uint8_t>(s[at]) | (static_cast<uint8_t>(s[at + 1]) << 8) |
           (static_cast<uint8_t>(s[at + 2]) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24);
}

TEST(AudioFileSink, HeaderMatchesTheDataAfterEveryPacket) {
    rtptest::SettingsFolder settings;
    HLXAudioFileSink sink(2, 48000);
    const std::string path = settings.dir().file(HLXAudioFileSink::kFileName);
    // The full 44-byte header is there before any packet arrives.
    EXPECT_EQ(settings.dir().read(HLXAudioFileSink::kFileName).size(), 44u);
    for (int n = 0; n < 2; ++n) {
        const auto s = SinePacket(n);
        // This sink returns the number of samples taken, 240, whereas the RTP sink returns bytes.
        EXPECT_EQ(sink.ProcessAudio(s.data(), 240, 0, 2, 48000), 240u);
        // Read while the sink is still open, as after a run that was cut off.
        const std::string file = settings.dir().read(HLXAudioFileSink::kFileName);
        // Each packet adds 240 samples of 2 bytes. The RIFF size at offset 4 leaves out the first
        // 8 bytes of the file, and the data size at offset 40 leaves out the whole header.
        ASSERT_EQ(file.size(), 44u + 480u * (n + 1));
        EXPECT_EQ(Le32(file, 4), file.size() - 8);
        EXPECT_EQ(Le32(file, 40), file.size() - 44);
    }
    const std::string file = settings.dir().read(HLXAudioFileSink::kFileName);
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    // Two packets make 44 + 960 = 1004 bytes, less 8 is 996. The byte rate at offset 28 is 48000 *
    // 2 channels * 2 bytes = 192000.
    EXPECT_EQ(Le32(file, 4), 996u);
    EXPECT_EQ(Le32(file, 40), 960u);
    EXPECT_EQ(Le32(file, 24), 48000u);
    EXPECT_EQ(Le32(file, 28), 192000u);
}

TEST(AudioFileSink, SoxiAndFfprobeReadTheFormatAndExactLength) {
    for (const char* program : {"soxi", "ffprobe"})
        if (!testsupport::have_program(program)) GTEST_SKIP() << program << " is not installed";
    rtptest::SettingsFolder settings;
    constexpr int kPackets = 37;
    {
        // The sink is destroyed at the end of this block, before the tools read its file.
        HLXAudioFileSink sink(2, 48000);
        for (int n = 0; n < kPackets; ++n) sink.ProcessAudio(SinePacket(n).data(), 240, 0, 2, 48000);
    }
    const std::string path = settings.dir().file(HLXAudioFileSink::kFileName);
    const auto soxi = testsupport::run_process({"soxi", path});
    ASSERT_EQ(soxi.exit_code, 0) << soxi.output;
    EXPECT_NE(soxi.output.find("Channels       : 2"), std::string::npos) << soxi.output;
    EXPECT_NE(soxi.output.find("Sample Rate    : 48000"), std::string::npos) << soxi.output;
    EXPECT_NE(soxi.output.find("Precision      : 16-bit"), std::string::npos) << soxi.output;
    // soxi counts samples per channel, so 37 packets give 37 * 120 = 4440, not 8880. ffprobe's
    // duration_ts gives the same number because its time base for WAV is one sample period.
    EXPECT_NE(soxi.output.find(std::to_string(kPackets * 120) + " samples"), std::string::npos) << soxi.output;
    const auto probe = testsupport::run_process({"ffprobe", "-v", "error", "-show_entries",
                                                 "stream=channels,sample_rate,bits_per_sample,duration_ts", "-of",
                                                 "default=noprint_wrappers=1", path});
    ASSERT_EQ(probe.exit_code, 0) << probe.output;
    EXPECT_NE(probe.output.find("channels=2"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("sample_rate=48000"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("bits_per_sample=16"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("duration_ts=" + std::to_string(kPackets * 120)), std::string::npos) << probe.output;
}

// The scale is 32767 and the fraction is cut toward zero: 0.99999 gives 32766.67 and so 32766,
// -0.5 gives -16383.5 and so -16383. Out-of-range input stops at 32767 or -32767, and NaN, which
// has no defined integer conversion, becomes 0.
TEST(AudioFileSink, SamplesAreScaledTruncatedAndClamped) {
    struct Case {
        float in;
        int16_t out;
    };
    const Case cases[] = {
        {1.0f, 32767},   {-1.0f, -32767}, {0.99999f, 32766}, {0.0f, 0},
        {-0.5f, -16383}, {1.5f, 32767},   {-3.0f, -32767},   {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : cases) EXPECT_EQ(HLXAudioFileSink::ToPcm16(c.in), c.out) << c.in;
}

TEST(AudioSinkChoice, FollowsTheSinkSettingTheAudioModeAndTheHeadsetAddress) {
    rtptest::SettingsFolder settings(0, "[audio]\nmtu=2000\naudioWindow=1\n");
    std::string address;
    auto choice = [&](const char* sink, uint32_t mode) {
        HLX::AudioSinkChoice c;
        c.sink = sink;
        c.audioMode = mode;
        c.audioPort = testsupport::free_udp_port();
        // Captured by reference, so a factory sees the address as it stands when it asks, not when
        // the choice was filled in.
        c.headsetAddress = [&] { return address; };
        return HLX::MakeAudioSinkFactory(c);
    };
    auto made = choice("file", 2)(2, 48000);
    EXPECT_NE(dynamic_cast<HLXAudioFileSink*>(made.get()), nullptr);
    made = choice("none", 1)(2, 48000);
    EXPECT_NE(dynamic_cast<HLXAudioFileSink*>(made.get()), nullptr) << "audio mode 1 writes a file";
    made = choice("none", 2)(2, 48000);
    EXPECT_EQ(made, nullptr);
    made = choice("rtp", 2)(2, 48000);
    EXPECT_EQ(made, nullptr) << "no headset address yet: asked again at the next packet";

    // The sink sends from the audio port to the same port of the headset: the headset plays on
    // 127.0.0.2 of the same machine.
    const uint16_t port = testsupport::free_udp_port();
    // A second loopback address keeps the receiver apart from the sender although both use the
    // same port number.
    rtptest::UdpCapture capture("127.0.0.2", port);
    address = "127.0.0.2";
    HLX::AudioSinkChoice c;
    c.sink = "rtp";
    c.audioMode = 2;
    c.audioPort = port;
    c.headsetAddress = [&] { return address; };
    made = HLX::MakeAudioSinkFactory(c)(2, 48000);
    // A borrowed pointer: made still owns the sink and must not be reassigned while rtp is in use.
    auto* rtp = dynamic_cast<HLXAudioRTPSink*>(made.get());
    ASSERT_NE(rtp, nullptr);
    EXPECT_EQ(rtp->Stream().BufferSize(), 2000) << "audio/mtu read when the sink is made";
    const auto s = SinePacket(0);
    EXPECT_EQ(rtp->ProcessAudio(s.data(), 240, 0, 2, 48000), 1452u) << "the window from audio/audioWindow";
    const auto packets = capture.Receive(1, 10000);
    ASSERT_EQ(packets.size(), 1u);
    // Nothing in this test sets the SSRC, so the value 1 has to come with the sink the factory
    // made.
    EXPECT_EQ(rtptest::ParseRtp(packets[0]).ssrc, 1u);
}

}  // namespace
