// A 1 kHz sine through the audio RTP sink to the headset simulator, which restores the samples
// (overlap-adding the cross-fade window) and writes a WAV file that sox measures.
#include <gtest/gtest.h>

#include <cmath>

#include "hlx_side_channels.h"
#include "process.h"
#include "rtp_test_support.h"
#include "audio/HLXAudioPath.h"
#include "sinks/AudioSinkFactory.h"
#include "sinks/HLXAudioRTPSink.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kPackets = 400;  // one second at 48 kHz

double SoxValue(const std::string& output, const std::string& key) {
    const auto at = output.find(key);
    if (at == std::string::npos) return -1;
    return std::stod(output.substr(output.find(':', at) + 1));
}

class HeadsetAudio : public ::testing::TestWithParam<bool> {};

TEST_P(HeadsetAudio, SineArrivesAtItsFrequencyAndAmplitude) {
    const bool window = GetParam();
    rtptest::SettingsFolder settings;
    headset::HlxAudioReceiver headset;
    const uint16_t headsetPort = testsupport::free_udp_port();
    std::string error;
    ASSERT_TRUE(headset.Start("127.0.0.1", headsetPort, window, &error)) << error;
    HLX::HLXAudioRTPSink sink(testsupport::free_udp_port(), 13000, 1, window ? 1 : 0);
    ASSERT_TRUE(sink.SetDestination("127.0.0.1", headsetPort));

    std::vector<float> input;
    for (int n = 0; n < kPackets; ++n) {
        std::vector<float> s(240);
        for (int frame = 0; frame < 120; ++frame)
            s[2 * frame] = s[2 * frame + 1] =
                static_cast<float>(0.5 * std::sin(2 * kPi * 1000.0 * (n * 120 + frame) / 48000.0));
        input.insert(input.end(), s.begin(), s.end());
        sink.ProcessAudio(s.data(), 240, static_cast<uint64_t>(n) * 2500, 2, 48000);
    }
    // With the window the last packet's second half waits for a packet that never comes.
    const size_t restored = window ? input.size() - 120 : input.size();
    ASSERT_TRUE(headset.WaitForSamples(restored, 20000)) << headset.Samples().size();
    headset.Stop();
    const auto samples = headset.Samples();
    ASSERT_EQ(samples.size(), restored);
    for (size_t i = 0; i < restored; ++i) ASSERT_NEAR(samples[i], input[i], 1e-6) << i;

    if (!testsupport::have_program("sox")) GTEST_SKIP() << "sox is not installed";
    const std::string wav = settings.dir().file("headset.wav");
    ASSERT_TRUE(headset::WriteWav(wav, samples, 2, 48000));
    const auto r = testsupport::run_process({"sox", wav, "-n", "remix", "1", "stat"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NEAR(SoxValue(r.output, "Rough   frequency"), 1000.0, 20.0) << r.output;
    EXPECT_NEAR(SoxValue(r.output, "Maximum amplitude"), 0.5, 0.002) << r.output;
}

TEST(HeadsetAudioPath, HostBuffersThroughThePathAndTheChosenSink) {
    // The sink sends from the audio port to the same port of the headset, which plays on
    // 127.0.0.2 of this machine; the window comes from the settings file.
    rtptest::SettingsFolder settings(0, "[audio]\naudioWindow=1\n");
    const uint16_t port = testsupport::free_udp_port();
    headset::HlxAudioReceiver headset;
    std::string error;
    ASSERT_TRUE(headset.Start("127.0.0.2", port, true, &error)) << error;
    HLX::AudioSinkChoice choice;
    choice.sink = "rtp";
    choice.audioMode = 2;
    choice.audioPort = port;
    choice.headsetAddress = [] { return std::string("127.0.0.2"); };
    HLX::HLXAudioPath path(HLX::MakeAudioSinkFactory(choice));

    std::vector<float> input(2 * 48000);
    for (size_t frame = 0; frame < input.size() / 2; ++frame)
        input[2 * frame] = input[2 * frame + 1] =
            static_cast<float>(0.5 * std::sin(2 * kPi * 1000.0 * frame / 48000.0));
    // The host's buffers are of its own size; the path cuts them into packets.
    for (size_t at = 0; at < input.size(); at += 1000)
        path.ProcessAudioFrame(input.data() + at, std::min<size_t>(1000, input.size() - at), 0.0, 2, 48000, nullptr);
    ASSERT_NE(dynamic_cast<HLX::HLXAudioRTPSink*>(path.Sink()), nullptr);
    // The first packet only made the sink; the last one's second half waits for a successor.
    const size_t restored = input.size() - 240 - 120;
    ASSERT_TRUE(headset.WaitForSamples(restored, 20000)) << headset.Samples().size();
    headset.Stop();
    const auto samples = headset.Samples();
    ASSERT_EQ(samples.size(), restored);
    for (size_t i = 0; i < restored; ++i) ASSERT_NEAR(samples[i], input[240 + i], 1e-6) << i;
}

INSTANTIATE_TEST_SUITE_P(Windows, HeadsetAudio, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "CrossFade" : "Plain");
                         });

}  // namespace
