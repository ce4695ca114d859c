// The bridge against a real sound server: a private PulseAudio daemon with the virtual device's
// pipe source and null sink.
#include <atomic>
#include <csignal>
#include <future>
#include <sstream>

#include "AudioPlayer.h"
#include "DriverInstaller.h"
#include "VirtualMicrophone.h"
#include "bridge_fixture.h"
#include "mic_stream.h"
#include "pulse_daemon.h"

namespace bridgetest {
namespace {

namespace names = plat::audio;

// What headset_sim mic sends for --tone 523 --seconds 1.
const std::vector<uint8_t>& headsetTone() {
    static const auto tone = headset_sim::MakeTone(523, 1);
    return tone;
}

// The rows of `pactl list short ...`, split at the tabs.
std::vector<std::vector<std::string>> shortRows(const std::string& output) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string field; std::getline(cells, field, '\t');) fields.push_back(field);
        rows.push_back(std::move(fields));
    }
    return rows;
}

// True when a stream plays on the virtual render device; in these tests only the bridge's player
// plays anything.
bool playerOnVirtualSink(const PulseDaemon& daemon) {
    std::string sink;
    for (const auto& row : shortRows(daemon.pactl({"list", "short", "sinks"}).output))
        if (row.size() > 1 && row[1] == names::kSinkName) sink = row[0];
    if (sink.empty()) return false;
    for (const auto& row : shortRows(daemon.pactl({"list", "short", "sink-inputs"}).output))
        if (row.size() > 1 && row[1] == sink) return true;
    return false;
}

class PulseBridge : public ::testing::Test {
protected:
    void SetUp() override {
        if (!daemon.failure().empty()) GTEST_SKIP() << daemon.failure();
        daemon.useFromThisProcess();
        ::setenv("BEAMDESK_APP_DIR", dir.path().c_str(), 1);
        dir.write("driver/bin/win64/HLXPlugin.ini", "[LUMO]\nMicWork=1\n");
        micbridge::setLibraryPathForTesting(dir.file("Micbridge.so"));
        micbridge::onLibraryLoad();
        started = true;
    }
    void TearDown() override {
        if (!started) return;
        micbridge::onLibraryUnload();
        micbridge::setLibraryPathForTesting("");
        ::unsetenv("BEAMDESK_APP_DIR");
        ::unsetenv("PULSE_SERVER");
    }
    bool begin(uint16_t port) {
        void* window = reinterpret_cast<void*>(1);
        return micbridge::MicAudioBegin(&window, port, "");
    }
    // Waits until the bridge's sound system has its connection to the daemon. A first connection
    // that gets no answer for the call limit fails (as it should); on a machine busy with
    // sanitizer builds that happens now and then, and a test that is about something else waits.
    void connectBridge() {
        ASSERT_TRUE(waitUntil(
            [] {
                std::vector<plat::audio::PlaybackDeviceInfo> devices;
                return micbridge::audioSystem().playbackDevices(devices);
            },
            60s));
    }
    std::string pactlOut(const std::vector<std::string>& args) { return daemon.pactl(args).output; }
    // Installs the virtual device as Sndsetup does; 0 on success.
    int installWithSndsetup() {
        auto registry = plat::audio::make_device_registry();
        return sndsetup::InstallDriver(
            *registry, testsupport::source_dir() + "/sndsetup/tlkvad.inf", [](const std::string&) {}, [](int) {});
    }
    // A recorder of the default recording device, for the given time; the bytes it got.
    std::string recordDefault(const std::string& seconds) {
        const std::string file = dir.file("default.raw");
        testsupport::run_process(
            {"env", "PULSE_SERVER=" + daemon.server(), "sh", "-c",
             "timeout " + seconds + " parec --raw --format=s16le --rate=48000 --channels=2 --latency-msec=20 > '" +
                 file + "'"},
            60000);
        return dir.read("default.raw");
    }
    // Records the virtual source while the headset sends a second of tone: what passed the gate
    // (29 of 200 datagrams dropped, 85 blocks of two, one payload left waiting) arrives bit-exact.
    void expectToneArrivesExactly(uint16_t port) {
        testsupport::BackgroundProcess recorder({"env", "PULSE_SERVER=" + daemon.server(), "parecord", "--raw",
                                                 "--format=s16le", "--rate=48000", "--channels=2", "--latency-msec=20",
                                                 std::string("--device=") + names::kSourceName,
                                                 dir.file("recorded.raw")});
        ASSERT_TRUE(waitUntil([&] { return !pactlOut({"list", "short", "source-outputs"}).empty(); }));
        const auto sent = streamTone(port, "1");
        ASSERT_EQ(sent.exit_code, 0) << sent.output;
        const std::string tone = std::string(reinterpret_cast<const char*>(headsetTone().data()), headsetTone().size());
        const std::string expected = tone.substr(29 * 960, 170 * 960);
        ASSERT_TRUE(waitUntil([&] { return dir.read("recorded.raw").find(expected) != std::string::npos; }))
            << "recorded " << dir.read("recorded.raw").size() << " bytes";
    }
    // headset_sim mic towards the bridge, in real time (the sound server reads at the audio's pace).
    testsupport::ProcessResult streamTone(uint16_t port, const std::string& seconds) {
        return testsupport::run_process({testsupport::bin_dir() + "/headset_sim", "mic", "--port", std::to_string(port),
                                         "--tone", "523", "--seconds", seconds},
                                        60000);
    }

    PulseDaemon daemon;
    testsupport::TempDir dir;
    plat::LogCapture log;
    bool started = false;
};

TEST_F(PulseBridge, TheVirtualSourceCarriesExactlyWhatPassedTheGateAndBecomesTheDefault) {
    ASSERT_TRUE(daemon.installVirtualDevice());
    connectBridge();
    testsupport::BackgroundProcess recorder({"env", "PULSE_SERVER=" + daemon.server(), "parecord", "--raw",
                                             "--format=s16le", "--rate=48000", "--channels=2", "--latency-msec=20",
                                             std::string("--device=") + names::kSourceName, dir.file("recorded.raw")});
    ASSERT_TRUE(waitUntil([&] { return !pactlOut({"list", "short", "source-outputs"}).empty(); }));

    const uint16_t port = testsupport::free_udp_port();
    ASSERT_TRUE(begin(port));
    ASSERT_TRUE(waitUntil([&] { return dir.read("logmic.txt") == std::string("vac init ok", 12); }));
    EXPECT_NE(pactlOut({"get-default-source"}).find(names::kSourceName), std::string::npos);

    const auto sent = streamTone(port, "1");
    ASSERT_EQ(sent.exit_code, 0) << sent.output;
    const std::string tone = std::string(reinterpret_cast<const char*>(headsetTone().data()), headsetTone().size());
    // 200 datagrams: 29 dropped by the gate, 85 blocks of two, one payload left waiting.
    const std::string expected = tone.substr(29 * 960, 170 * 960);
    ASSERT_TRUE(waitUntil([&] { return dir.read("recorded.raw").find(expected) != std::string::npos; }))
        << "recorded " << dir.read("recorded.raw").size() << " bytes";
    EXPECT_TRUE(micbridge::MicAudioEnd());
    EXPECT_EQ(dir.read("logmic.txt"), std::string("vac init ok", 12)) << "no block was refused";
}

TEST_F(PulseBridge, WithoutTheVirtualSourceEveryBlockFailsAndReceptionGoesOn) {
    connectBridge();
    const uint16_t port = testsupport::free_udp_port();
    ASSERT_TRUE(begin(port));
    // Six tries a second apart before the bridge gives up on the device.
    ASSERT_TRUE(waitUntil([&] { return dir.read("logmic.txt").size() >= 15; }, 30s));
    EXPECT_EQ(log.count("not find vac"), 5u);
    EXPECT_EQ(dir.read("logmic.txt"), std::string("vac init error", 15));
    const auto sent = streamTone(port, "0.2");  // 40 datagrams: 11 pass, 5 blocks
    ASSERT_EQ(sent.exit_code, 0) << sent.output;
    ASSERT_TRUE(waitUntil([&] { return dir.read("recv.pcm").size() == 11u * 960u; }));
    EXPECT_TRUE(micbridge::MicAudioEnd());
    // The failed start is the outage's one record; the refused blocks add none.
    EXPECT_EQ(dir.read("logmic.txt"), std::string("vac init error", 15));
}

TEST_F(PulseBridge, ThePlayerIsASinkInputOnTheVirtualSpeakerMutedWhenMicWorkIsOff) {
    ASSERT_TRUE(daemon.installVirtualDevice());
    connectBridge();
    dir.write("driver/bin/win64/HLXPlugin.ini", "[LUMO]\nMicWork=0\n");
    micbridge::settings().load(dir.file("driver/bin/win64/HLXPlugin.ini"));
    auto* player = micbridge::AudioPlayer::instance();
    ASSERT_EQ(player->CreatPlayer(nullptr, 48000, 2, 16), 1);
    ASSERT_EQ(player->StartPlayThread(), 1);
    std::string inputs;
    ASSERT_TRUE(waitUntil([&] {
        inputs = pactlOut({"list", "sink-inputs"});
        return inputs.find("Mute: yes") != std::string::npos;
    })) << inputs;
    EXPECT_NE(inputs.find("s16le 2ch 48000Hz"), std::string::npos) << inputs;
    const auto sinks = pactlOut({"list", "short", "sinks"});
    EXPECT_NE(inputs.find("Sink: " + sinks.substr(0, sinks.find('\t'))), std::string::npos) << inputs << sinks;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(player->StopPlay(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kPrompt);
    EXPECT_TRUE(log.contains("PlayLoodThread exit"));
}

TEST_F(PulseBridge, ASoundServerThatDiesMidStreamDoesNotEndTheProgram) {
    ASSERT_TRUE(daemon.installVirtualDevice());
    connectBridge();
    const uint16_t port = testsupport::free_udp_port();
    ASSERT_TRUE(begin(port));
    ASSERT_TRUE(waitUntil([&] { return dir.read("logmic.txt") == std::string("vac init ok", 12); }));
    daemon.kill();
    // The writes now find no reader; without SIGPIPE held back this process would end here.
    ASSERT_EQ(streamTone(port, "0.3").exit_code, 0);
    ASSERT_TRUE(waitUntil([&] { return dir.read("logmic.txt").find("vac write error") != std::string::npos; }));
    EXPECT_TRUE(micbridge::MicAudioEnd());
}

TEST_F(PulseBridge, TheSameSessionDeliversAgainAfterTheServerRestartsAndTheDeviceIsInstalledAgain) {
    ASSERT_EQ(installWithSndsetup(), 0);
    connectBridge();
    const uint16_t port = testsupport::free_udp_port();
    ASSERT_TRUE(begin(port));
    const std::string ok = std::string("vac init ok", 12);
    ASSERT_TRUE(waitUntil([&] { return dir.read("logmic.txt") == ok; }));
    ASSERT_TRUE(waitUntil([&] { return playerOnVirtualSink(daemon); }));

    // A crash of the sound server; it comes back, and Sndsetup installs the device again (over
    // the FIFO the dead server left behind).
    daemon.kill();
    ASSERT_TRUE(daemon.start()) << daemon.failure();
    ASSERT_EQ(installWithSndsetup(), 0) << "the first run after the crash installs the device";
    const std::string again = ok + std::string("vac write error", 16) + ok;
    ASSERT_TRUE(waitUntil([&] { return dir.read("logmic.txt") == again; }, 15s)) << dir.read("logmic.txt");
    ASSERT_TRUE(waitUntil([&] {
        return pactlOut({"get-default-source"}).find(names::kSourceName) != std::string::npos;
    })) << "the device is the default recording device again";

    ASSERT_TRUE(waitUntil([&] { return playerOnVirtualSink(daemon); }))
        << "the player plays on the virtual render device again";
    expectToneArrivesExactly(port);
    EXPECT_TRUE(micbridge::MicAudioEnd());
    EXPECT_EQ(log.count("vac write error"), 1u) << "one line for the outage";
}

TEST_F(PulseBridge, AMutedHeadsetGivesTheDefaultRecordingDeviceSilenceNotNothing) {
    ASSERT_TRUE(daemon.installVirtualDevice());
    connectBridge();
    dir.write("driver/bin/win64/HLXPlugin.ini", "[LUMO]\nMicWork=0\n");
    const uint16_t port = testsupport::free_udp_port();
    ASSERT_TRUE(begin(port));
    ASSERT_TRUE(waitUntil([&] { return dir.read("logmic.txt") == std::string("vac init ok", 12); }));
    ASSERT_NE(pactlOut({"get-default-source"}).find(names::kSourceName), std::string::npos);
    // The headset sends (MicWork 0 drops it all) while a program records the default device.
    std::atomic<bool> sending{true};
    std::thread headset([&] {
        UdpSender udp(port);
        while (sending) {
            udp.send(micDatagram(9));
            std::this_thread::sleep_for(5ms);
        }
    });
    const std::string recorded = recordDefault("3");
    sending = false;
    headset.join();
    EXPECT_GE(recorded.size(), 2u * 192000u) << "at least 2 s of samples in 3 s";
    EXPECT_EQ(recorded.find_first_not_of('\0'), std::string::npos) << "silence";
    EXPECT_TRUE(micbridge::MicAudioEnd());
    // The session has ended; the device stays the default and still gives silence.
    EXPECT_GE(recordDefault("1").size(), 192000u / 2);
}

TEST_F(PulseBridge, ABeginWithoutASoundServerStartsTheSessionThatConnectsWhenTheServerAppears) {
    // The desk program started before the user's sound server.
    daemon.kill();
    const uint16_t port = testsupport::free_udp_port();
    {
        HeldPort held;
        EXPECT_FALSE(begin(held.port())) << "a port that cannot be bound still fails the start";
        EXPECT_TRUE(micbridge::MicAudioEnd());
    }
    ASSERT_TRUE(begin(port)) << "no sound server yet";
    EXPECT_EQ(log.count("the sound server is not there yet"), 2u) << "one line for each start";

    // The server comes up and Sndsetup installs the device; the same session finds both.
    ASSERT_TRUE(daemon.start()) << daemon.failure();
    ASSERT_EQ(installWithSndsetup(), 0);
    ASSERT_TRUE(waitUntil([&] { return dir.read("logmic.txt").find("vac init ok") != std::string::npos; }, 20s))
        << dir.read("logmic.txt");
    ASSERT_TRUE(waitUntil([&] {
        return pactlOut({"get-default-source"}).find(names::kSourceName) != std::string::npos;
    })) << "the device is the default recording device";
    ASSERT_TRUE(waitUntil([&] { return playerOnVirtualSink(daemon); })) << "the player plays on the virtual device";
    expectToneArrivesExactly(port);
    EXPECT_TRUE(micbridge::MicAudioEnd());
}

TEST_F(PulseBridge, ABeginAgainstAStoppedServerReturnsWithinTheCallLimit) {
    ASSERT_TRUE(daemon.installVirtualDevice());
    connectBridge();
    // A first session: the bridge holds a working connection when the server stops.
    ASSERT_TRUE(begin(testsupport::free_udp_port()));
    ASSERT_TRUE(waitUntil([&] { return dir.read("logmic.txt") == std::string("vac init ok", 12); }));
    EXPECT_TRUE(micbridge::MicAudioEnd());
    daemon.signal(SIGSTOP);
    const auto start = std::chrono::steady_clock::now();
    auto begun = std::async(std::launch::async, [&] { return begin(testsupport::free_udp_port()); });
    const bool returned = begun.wait_for(8s) == std::future_status::ready;
    const auto took = std::chrono::steady_clock::now() - start;
    daemon.signal(SIGCONT);
    begun.get();
    EXPECT_TRUE(returned) << "the window thread was held while the server was stopped";
    EXPECT_LT(took, 5s) << "one call limit of 2 s, and a margin for a busy machine";
    RecordProperty("begin_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_TRUE(micbridge::MicAudioEnd());
    // Once the server runs again, a begin reaches it.
    EXPECT_TRUE(waitUntil(
        [&] {
            if (begin(testsupport::free_udp_port())) return true;
            micbridge::MicAudioEnd();
            return false;
        },
        20s));
    EXPECT_TRUE(micbridge::MicAudioEnd());
}

}  // namespace
}  // namespace bridgetest
