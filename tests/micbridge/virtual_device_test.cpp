// The bridge's client of the virtual audio device, against the scripted sound system.
#include "AudioPlayer.h"
#include "VirtualMicrophone.h"
#include "bridge_fixture.h"

namespace bridgetest {
namespace {

namespace names = plat::audio;
using State = plat::audio::FakeAudioState;

// Checks how the bridge opens, feeds and releases the virtual microphone, using a fake sound
// system in place of a real one. Tests script the fake through audio.change and read back its
// counters and call lists through state. Initialising opens a control channel, issues three
// control calls and starts a capture; only then are blocks accepted. The channel outlives a single
// call, so a test that swaps the fake's state must release the microphone first. The last tests
// add the retrying search and a whole session without the device.
class VirtualDevice : public BridgeTest {
protected:
    template <typename Fn>
    auto state(Fn fn) {
        // The plain auto return type gives callers a value, not a reference into the fake's state,
        // so assertions work on a snapshot.
        return audio.read(fn);
    }
};

TEST_F(VirtualDevice, InitCallsTheControlCodesInOrderAroundTheCaptureStart) {
    ASSERT_EQ(micbridge::tryInitMicrophone(), 1);
    EXPECT_EQ(state([](const State& s) { return s.controlCalls; }),
              (std::vector<uint32_t>{names::kControlCheck, names::kControlQueryRunning, names::kControlAccess}));
    EXPECT_EQ(state([](const State& s) { return s.captureStarts; }), std::vector<std::string>{"virtual-mic"});
    // Only the size of the access value is checked, 16 bytes, not its content.
    EXPECT_EQ(state([](const State& s) { return s.accessValue.size(); }), 16u);
    // A second call finds the channel ready and touches nothing.
    ASSERT_EQ(micbridge::tryInitMicrophone(), 1);
    // Still one open and three control calls in total: the second call returned 1 from the channel
    // already held.
    EXPECT_EQ(state([](const State& s) { return s.controlOpens; }), 1);
    EXPECT_EQ(state([](const State& s) { return s.controlCalls.size(); }), 3u);
}

TEST_F(VirtualDevice, AFailingStepClosesTheChannelAndTheNextCallStartsAgain) {
    struct Case {
        const char* name;
        // Applied to a fresh, working device, so each case has exactly one thing wrong.
        std::function<void(State&)> breakIt;
    };
    const std::vector<Case> cases = {
        {"running query answers 0", [](State& s) { s.runningAnswer = 0; }},
        {"running query fails", [](State& s) { s.controlFails[names::kControlQueryRunning] = true; }},
        {"check fails", [](State& s) { s.controlFails[names::kControlCheck] = true; }},
        {"access refused", [](State& s) { s.controlFails[names::kControlAccess] = true; }},
        {"capture cannot start", [](State& s) { s.captureFails = true; }},
        {"no capture endpoint", [](State& s) { s.endpoints.clear(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case ended with a working channel. Left open, it would make the next init
        // return 1 without ever meeting the new fault.
        micbridge::releaseVirtualMicrophone();
        audio.change([&](State& s) {
            s = State{};
            // Must come before breakIt, since faults such as clearing the endpoints undo part of
            // what is installed here.
            installVirtualDevice(s);
            c.breakIt(s);
        });
        EXPECT_EQ(micbridge::tryInitMicrophone(), 0);
        // A failure at any step has to close the channel and leave no capture running, or the next
        // try would build on a half-open device.
        EXPECT_EQ(state([](const State& s) { return s.controlCloses; }), 1);
        EXPECT_EQ(state([](const State& s) { return s.liveCaptures; }), 0);
        EXPECT_EQ(micbridge::tryInitMicrophone(), 0);
        EXPECT_EQ(state([](const State& s) { return s.controlOpens; }), 2) << "reopened";
        audio.change([](State& s) {
            // The fresh state removes the fault, while the open and close tallies carry on from
            // the two failed tries.
            const int opens = s.controlOpens, closes = s.controlCloses;
            s = State{};
            installVirtualDevice(s);
            s.controlOpens = opens;
            s.controlCloses = closes;
        });
        EXPECT_EQ(micbridge::tryInitMicrophone(), 1) << "works once the device does";
    }
}

TEST_F(VirtualDevice, WritesTakeExactly1920BytesAndOnlyAfterInit) {
    // One byte longer than a block, so that the 1921-byte call below still points at real memory.
    const std::vector<uint8_t> block(1921, 7);
    EXPECT_EQ(micbridge::tryWriteToMicrophone(block.data(), 1920), 0) << "before init";
    ASSERT_EQ(micbridge::tryInitMicrophone(), 1);
    EXPECT_EQ(micbridge::tryWriteToMicrophone(block.data(), 1919), 0);
    EXPECT_EQ(micbridge::tryWriteToMicrophone(block.data(), 1921), 0);
    EXPECT_EQ(micbridge::tryWriteToMicrophone(nullptr, 1920), 0);
    EXPECT_EQ(blocks(), 0u);
    // Success is any value other than 0. The count of 0 just before shows that none of the refused
    // writes reached the device.
    EXPECT_NE(micbridge::tryWriteToMicrophone(block.data(), 1920), 0);
    EXPECT_EQ(blocks(), 1u);
}

TEST_F(VirtualDevice, ADisabledEndpointIsMadeVisibleBeforeItsStreamStarts) {
    // The false flag marks the endpoint as disabled. Its id must then turn up both among those
    // made visible and among the capture starts.
    audio.change([](State& s) { s.endpoints = {{"hidden-virtual", "Lumo Streaming Virtual Audio", false}}; });
    ASSERT_EQ(micbridge::tryInitMicrophone(), 1);
    EXPECT_EQ(state([](const State& s) { return s.madeVisible; }), std::vector<std::string>{"hidden-virtual"});
    EXPECT_EQ(state([](const State& s) { return s.captureStarts; }), std::vector<std::string>{"hidden-virtual"});
}

TEST_F(VirtualDevice, TheFullNameEndpointBecomesDefaultForAllThreeRoles) {
    micbridge::SetDefaultMicDevice();
    // One call sets the same endpoint for roles 0, 1 and 2, in that order.
    EXPECT_EQ(state([](const State& s) { return s.defaultSets; }),
              (std::vector<std::pair<std::string, int>>{{"virtual-mic", 0}, {"virtual-mic", 1}, {"virtual-mic", 2}}));
    // Only the short name (another display language): no switch.
    audio.change([](State& s) {
        // Cleared so that an empty list afterwards can only mean that the second call switched
        // nothing.
        s.defaultSets.clear();
        s.endpoints = {{"other-lang", "Mikrofon (Lumo Streaming Virtual Audio)", true}};
    });
    micbridge::SetDefaultMicDevice();
    EXPECT_TRUE(state([](const State& s) { return s.defaultSets.empty(); }));
}

TEST_F(VirtualDevice, ADeviceFoundOnTheThirdTryCostsTwoLines) {
    // The fake reports the hardware id from the third query on: tries one and two each log a line,
    // the third finds the device.
    audio.change([](State& s) { s.hardwareIdsFromCall = 3; });
    // Never set here, so the search runs its course instead of being cut short.
    plat::Event stop(plat::Event::Reset::Manual);
    EXPECT_EQ(micbridge::PrepareVirtualMicrophone(&stop), 1);
    EXPECT_EQ(log.count("not find vac"), 2u);
    EXPECT_EQ(state([](const State& s) { return s.hardwareIdCalls; }), 3);
    // The length 12 is the 11 characters plus the closing zero byte, which the file contains as
    // well. The error text below has 14 characters and is 15 bytes long for the same reason.
    EXPECT_EQ(readFile("logmic.txt"), std::string("vac init ok", 12));
}

TEST_F(VirtualDevice, WithoutTheDeviceTheOutageIsRecordedOnceAndReceptionGoesOn) {
    audio.change([](State& s) {
        s = State{};
        s.controlPresent = false;
    });
    const uint16_t port = testsupport::free_udp_port();
    // The start succeeds without a device: only a port that cannot be bound matters here, and the
    // search goes on after begin has returned.
    ASSERT_TRUE(begin(port));
    // Six tries a second apart: the records appear once the search has given up.
    ASSERT_TRUE(waitUntil([&] { return readFile("logmic.txt").size() >= 15; }, 30s));
    // Six failed tries give five lines; the last one ends in the logmic.txt record instead.
    EXPECT_EQ(log.count("not find vac"), 5u);
    UdpSender sender(port);
    for (int i = 0; i < 29 + 4; ++i) sender.send(micDatagram(static_cast<uint8_t>(i)));
    // The gate takes 29 of the 33 datagrams and the other four reach recv.pcm, 3840 bytes. They
    // also form two blocks that the absent device refuses, which must not stop the file from
    // growing.
    ASSERT_TRUE(waitUntil([&] { return readFile("recv.pcm").size() == 4u * 960u; }));
    EXPECT_TRUE(micbridge::MicAudioEnd());
    // The failed start reported the outage; its refused blocks add nothing.
    EXPECT_EQ(readFile("logmic.txt"), std::string("vac init error", 15));
}

}  // namespace
}  // namespace bridgetest
