// headset_sim mic as the headset: a WAV file made by sox arrives in recv.pcm as its samples.
#include "bridge_fixture.h"

namespace bridgetest {
namespace {

class SimulatedHeadset : public BridgeTest {
protected:
    std::string sim() const { return testsupport::bin_dir() + "/headset_sim"; }
};

TEST_F(SimulatedHeadset, AWavFileArrivesAsItsSamplesMinusTheGate) {
    if (!testsupport::have_program("sox")) GTEST_SKIP() << "sox is not installed";
    // One second: 200 datagrams.
    auto r = testsupport::run_process({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", "-e", "signed-integer",
                                       dir.file("voice.wav"), "synth", "1", "sine", "300-900"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    r = testsupport::run_process({"sox", dir.file("voice.wav"), "-t", "raw", dir.file("voice.raw")});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const std::string samples = readFile("voice.raw");
    ASSERT_EQ(samples.size(), 200u * 960u);

    const uint16_t port = testsupport::free_udp_port();
    ASSERT_TRUE(begin(port));
    // In real time, as a headset sends: a burst of 200 datagrams can overflow the bridge's socket
    // buffer while a busy machine keeps its receive thread waiting, and a lost datagram shifts
    // every sample after it.
    r = testsupport::run_process({sim(), "mic", "--port", std::to_string(port), "--wav", dir.file("voice.wav")});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("sent 200 datagrams"), std::string::npos) << r.output;
    ASSERT_TRUE(waitUntil([&] { return blocks() == (200 - 29) / 2; }));
    ASSERT_TRUE(micbridge::MicAudioEnd());
    EXPECT_TRUE(readFile("recv.pcm") == samples.substr(29 * 960));
}

TEST_F(SimulatedHeadset, RefusesAWavOfAnotherFormat) {
    if (!testsupport::have_program("sox")) GTEST_SKIP() << "sox is not installed";
    auto r = testsupport::run_process(
        {"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", dir.file("mono.wav"), "synth", "0.1", "sine", "440"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    r = testsupport::run_process({sim(), "mic", "--port", "9", "--wav", dir.file("mono.wav")});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.output.find("16-bit stereo PCM at 48000 Hz"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace bridgetest
