// Starting and ending the bridge's session: results, lines, threads and what is left behind.
#include <atomic>

#include "AudioPlayer.h"
#include "bridge_fixture.h"

namespace bridgetest {
namespace {

class Session : public BridgeTest {};

TEST_F(Session, AHeldPortFailsTheStartLeavesNoThreadAndTheEndReturnsAtOnce) {
    const size_t before = threadBaseline();
    HeldPort held;
    EXPECT_FALSE(begin(held.port()));
    EXPECT_TRUE(log.contains("UDP bind ERROR"));
    EXPECT_TRUE(log.contains("the microphone's port " + std::to_string(held.port()) +
                             " cannot be bound: Address already in use"));
    EXPECT_TRUE(log.contains("InitSocket failed"));
    EXPECT_FALSE(log.contains("InitSocket ok"));
    EXPECT_TRUE(log.contains("TaskLoodThread exit"));
    EXPECT_TRUE(log.contains("PlayLoodThread exit"));
    EXPECT_EQ(threadCount(), before);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(micbridge::MicAudioEnd());
    // Nothing is left to wait for; a second for an end that has nothing to do is plenty.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(log.count("timeout"), 0u);
}

TEST_F(Session, EndWithoutBeginAndANullWindowPointerDoNothing) {
    EXPECT_TRUE(micbridge::MicAudioEnd());
    EXPECT_FALSE(micbridge::MicAudioBegin(nullptr, testsupport::free_udp_port(), ""));
    EXPECT_TRUE(micbridge::MicAudioEnd());
    EXPECT_TRUE(audio.read([](const auto& s) { return s.opened.empty(); })) << "no session was started";
}

TEST_F(Session, PlayerRateFollowsNoAACFromTheFixedSettingsFile) {
    struct Case {
        const char* noAAC;  // nullptr: key absent
        int rate;
        const char* line;
    };
    for (const Case& c : {Case{nullptr, 48000, "AAC samplerate=48000"}, Case{"1", 32000, "NoAAC samplerate=32000"},
                          Case{"2", 48000, "AAC samplerate=48000"}}) {
        SCOPED_TRACE(c.noAAC ? c.noAAC : "absent");
        if (c.noAAC) setIni("NoAAC", c.noAAC);
        // The path handed over names a file that says otherwise; it is not read.
        dir.write("other.ini", "[LUMO]\nNoAAC=1\n");
        void* window = reinterpret_cast<void*>(1);
        log.clear();
        ASSERT_TRUE(micbridge::MicAudioBegin(&window, testsupport::free_udp_port(), dir.file("other.ini").c_str()));
        EXPECT_TRUE(log.contains(c.line));
        EXPECT_EQ(audio.read([](const auto& s) { return s.format.rate; }), c.rate);
        EXPECT_TRUE(micbridge::MicAudioEnd());
    }
}

TEST_F(Session, EndingWhileTheDeviceSearchRetriesReturnsPromptly) {
    audio.change([](auto& s) { s.hardwareIds.clear(); });
    ASSERT_TRUE(begin(testsupport::free_udp_port()));
    ASSERT_TRUE(waitUntil([&] { return log.count("not find vac") >= 1; }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(micbridge::MicAudioEnd());
    // The search sleeps a second between tries and tries six times; the end must not wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST_F(Session, RepeatedSessionsEachEndEveryThreadTheyStarted) {
    const size_t before = threadBaseline();
    for (int round = 0; round < 3; ++round) {
        const uint16_t port = testsupport::free_udp_port();
        ASSERT_TRUE(begin(port));
        UdpSender(port).send(micDatagram(1));
        ASSERT_TRUE(waitUntil([&] { return log.count("Receive data") >= static_cast<size_t>(round + 1); }));
        EXPECT_TRUE(micbridge::MicAudioEnd());
        EXPECT_EQ(threadCount(), before) << "round " << round;
    }
    EXPECT_EQ(log.count("TaskLoodThread exit"), 3u);
}

TEST_F(Session, TheLogFileHasTheLineLeadAndDropsTraceLines) {
    ASSERT_TRUE(begin(testsupport::free_udp_port()));
    EXPECT_TRUE(micbridge::MicAudioEnd());
    const std::string text = logText();
    EXPECT_THAT(text,
                ::testing::ContainsRegex(
                    R"(\[INFO \]\[[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\]\[LogTool\\LogTool:117\] AAC samplerate=48000)"));
    EXPECT_THAT(text, ::testing::ContainsRegex(
                          R"(\[ERROR\]\[[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\]\[LogTool\\LogTool:137\] CreatPlayer ok)"));
    // A text ending in a line break leaves an empty line behind it.
    EXPECT_NE(text.find("TaskLoodThread exit\n\n"), std::string::npos);
}

TEST_F(Session, ASecondBeginEndsTheRunningSessionBeforeItLoadsTheSettings) {
    // The running session's receive thread reads the settings for every datagram it gets.
    const uint16_t port = testsupport::free_udp_port();
    ASSERT_TRUE(begin(port));
    struct Sender {
        explicit Sender(uint16_t port)
            : thread([this, port] {
                  UdpSender udp(port);
                  while (sending) {
                      udp.send(micDatagram(1));
                      std::this_thread::sleep_for(100us);
                  }
              }) {}
        ~Sender() {
            sending = false;
            thread.join();
        }
        std::atomic<bool> sending{true};
        std::thread thread;
    } sender(port);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Blocks reach the device: the session receives (past its gate) while the next begins.
        const size_t written = blocks();
        ASSERT_TRUE(waitUntil([&] { return blocks() > written + 2; }));
        ASSERT_TRUE(begin(port)) << "the first session let go of the port before the second bound it";
    }
    EXPECT_TRUE(micbridge::MicAudioEnd());
}

}  // namespace
}  // namespace bridgetest
