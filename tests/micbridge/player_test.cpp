// The player on the render side of the virtual device.
#include "AudioPlayer.h"
#include "bridge_fixture.h"

namespace bridgetest {
namespace {

using State = plat::audio::FakeAudioState;

class Player : public BridgeTest {
protected:
    micbridge::AudioPlayer& player() { return *micbridge::AudioPlayer::instance(); }
};

// Only MicWork 0 mutes: its volumes are 0 and then -10000, DirectSound's minimum of -100 dB, while
// 1 and 2 leave the single 0.
TEST_F(Player, MicWorkAtTheThreadsStartDecidesTheMute) {
    for (const auto& [micWork, volumes] :
         std::vector<std::pair<const char*, std::vector<int32_t>>>{{"0", {0, -10000}}, {"1", {0}}, {"2", {0}}}) {
        SCOPED_TRACE(micWork);
        setIni("MicWork", micWork);
        micbridge::settings().load(iniPath());
        // The fake keeps its volumes and the log its lines from round to round, so both are
        // emptied before the counts below.
        audio.change([](State& s) { s.volumes.clear(); });
        log.clear();
        ASSERT_EQ(player().CreatPlayer(nullptr, 48000, 2, 16), 1);
        ASSERT_EQ(player().StartPlayThread(), 1);
        ASSERT_TRUE(waitUntil([&] { return log.count("play loop") >= 1; }));
        // The thread now waits for its first ring block; the volume it set stays.
        EXPECT_EQ(player().StopPlay(), 0);
        EXPECT_EQ(audio.read([](const State& s) { return s.volumes; }), volumes);
        // One pass before the wait for a block, and one more once StopPlay has ended that wait.
        EXPECT_EQ(log.count("play loop"), 2u);
        EXPECT_TRUE(log.contains("PlayLoodThread exit"));
    }
}

TEST_F(Player, OpensTheLastVirtualRenderDeviceElseTheDefaultOneWithItsFormat) {
    audio.change([](State& s) {
        // Two entries carry the virtual name, so opening c and not a shows that the last match
        // wins; the shorter list below has no match and gives the empty id.
        s.playbackList = {{"a", "Norvane Virtual Audio"}, {"b", "Speakers"}, {"c", "Norvane Virtual Audio (2)"}};
    });
    ASSERT_EQ(player().CreatPlayer(nullptr, 32000, 2, 16), 1);
    audio.change([](State& s) { s.playbackList = {{"b", "Speakers"}}; });
    ASSERT_EQ(player().CreatPlayer(nullptr, 48000, 2, 16), 1);
    EXPECT_EQ(audio.read([](const State& s) { return s.opened; }), (std::vector<std::string>{"c", ""}));
    // At 48000 Hz with 4 bytes a frame a second takes 192000 bytes, so 7680 bytes hold 40 ms and
    // the notify offsets lie 10 ms (1920 bytes) apart.
    EXPECT_EQ(audio.read([](const State& s) { return s.bufferBytes; }), 7680u);
    EXPECT_EQ(audio.read([](const State& s) { return s.notifyOffsets; }), (std::vector<uint32_t>{0, 1920, 3840, 5760}));
    EXPECT_EQ(audio.read([](const State& s) { return s.liveBuffers; }), 1) << "the first session's buffer is gone";
    EXPECT_TRUE(log.contains("buffer create success"));
}

TEST_F(Player, EachFailingStepHasItsLineAndFailsTheSessionStart) {
    struct Case {
        const char* name;
        std::function<void(State&)> breakIt;
        const char* line;  // nullptr: the step has none
    };
    const std::vector<Case> cases = {
        {"no device", [](State& s) { s.openFails = true; }, "DirectSoundCreate8 failed"},
        {"no priority", [](State& s) { s.priorityFails = true; }, "SetCooperativeLevel failed"},
        {"no buffer", [](State& s) { s.bufferFails = true; }, "CreateSoundBuffer failed"},
        {"no volume", [](State& s) { s.volumeFails = true; }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        audio.change([&](State& s) {
            // The reset comes before breakIt, or it would wipe the fault just set; without it the
            // faults of earlier cases would add up.
            s = State{};
            installVirtualDevice(s);
            c.breakIt(s);
        });
        log.clear();
        const size_t before = threadBaseline();
        EXPECT_FALSE(begin(testsupport::free_udp_port()));
        if (c.line) {
            EXPECT_TRUE(log.contains(c.line));
        }
        EXPECT_TRUE(log.contains("CreatPlayer failed"));
        // Looked for before MicAudioEnd is called, so this line comes from the failed begin
        // itself.
        EXPECT_TRUE(log.contains("StopPlay"));
        EXPECT_EQ(threadCount(), before);
        EXPECT_TRUE(micbridge::MicAudioEnd());
    }
}

TEST_F(Player, AFailedEnumerationIsReportedAndTheDefaultDeviceOpened) {
    // Unlike the steps broken in the test above, a failed device list does not fail CreatPlayer.
    audio.change([](State& s) { s.enumerationFails = true; });
    ASSERT_EQ(player().CreatPlayer(nullptr, 48000, 2, 16), 1);
    EXPECT_TRUE(log.contains("Houston, we have a problem."));
}

}  // namespace
}  // namespace bridgetest
