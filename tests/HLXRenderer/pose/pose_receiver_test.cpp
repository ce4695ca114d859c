// The receiver over real sockets: a headset script sends from 127.0.0.2.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "plat/log_capture.h"
#include "pose/HLXPoseReceiver.h"
#include "pose_test_support.h"
#include "process.h"
#include "temp_dir.h"
#include "udp_socket.h"

namespace {

using headset_sim::EncodePoseDatagram;
using posetest::Datagram;

// Everything but the mode and the port stays zero.
PluginSettings NetworkSettings(uint16_t port) {
    PluginSettings s{};
    s.poseFeederMode = HLX::HLXPoseReceiver::kModeNetwork;
    s.posePort = port;
    return s;
}

// Polls every 2 ms until the predicate holds. The predicate runs before the clock is looked at, so
// it is tried at least once, and a slow predicate can overrun the limit because the time is
// checked only between calls.
template <typename Predicate>
bool WaitFor(Predicate done, int timeoutMs = 3000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class HeadsetScript {
public:
    // Port 0 lets the system choose the sending port. A constructor cannot use ASSERT, which
    // returns from the function, so a failed open is reported here and the sends fail later.
    explicit HeadsetScript(uint16_t port) : to_{"127.0.0.1", port} {
        EXPECT_TRUE(socket_.Open("127.0.0.2", 0)) << socket_.error();
    }
    void Send(const std::vector<uint8_t>& bytes) { ASSERT_TRUE(socket_.SendTo(to_, bytes.data(), bytes.size())); }
    void Send(const headset_sim::PoseDatagram& d) { Send(EncodePoseDatagram(d)); }

private:
    headset_sim::Endpoint to_;
    headset_sim::UdpSocket socket_;
};

// Takes a fresh copy at each call. Two calls in a row may see different datagrams, because the
// receiver's thread keeps storing.
PoseRecord PoseOf(HLX::HLXPoseReceiver& receiver) {
    PoseRecord pose{};
    receiver.GetPose(&pose);
    return pose;
}

// No headset address is given to the constructor, so the receiver has to learn it from the sender
// of the first datagram.
TEST(PoseReceiverTest, TakesPosesFromWhoeverSendsThem) {
    const uint16_t port = testsupport::free_udp_port();
    const PluginSettings settings = NetworkSettings(port);
    HLX::HLXPoseReceiver receiver(0, &settings);
    ASSERT_TRUE(receiver.IsReceiving());
    EXPECT_FALSE(receiver.HasHeadsetAddress());
    HeadsetScript headset(port);

    headset.Send(Datagram(1000, 0.5f));
    // The send returns before the receiver's thread has handled the datagram, so the result has to
    // be waited for.
    ASSERT_TRUE(WaitFor([&] { return PoseOf(receiver).valid == 1; }));
    EXPECT_EQ(PoseOf(receiver).position[0], 0.5f);
    EXPECT_EQ(receiver.GetHeadsetAddress(), "127.0.0.2");
    ControllerPose controller{};
    receiver.GetControllerPose(&controller, 0);
    EXPECT_EQ(HLX::ControllerPoseWord(controller, 31), 1u);  // none sent: absent

    headset.Send(Datagram(2000, 0.75f, 2));
    // The new timestamp marks the moment when the second datagram has been stored; the controllers
    // are read after that.
    ASSERT_TRUE(WaitFor([&] { return PoseOf(receiver).timestamp == 2000; }));
    receiver.GetControllerPose(&controller, 1);
    // The helper gives controller i the x value 0.5 * (i + 1), so index 1 has 1.0. Its record
    // words count up from 2000, and pose word 13 comes from record word 8, hence 2008.
    EXPECT_EQ(controller.position[0], 1.0f);
    EXPECT_EQ(HLX::ControllerPoseWord(controller, 13), 2000u + 8);
}

// Bad datagrams leave no visible mark, so the test judges them by what happens to the good
// datagram sent last.
TEST(PoseReceiverTest, IgnoresTruncatedAndCraftedDatagrams) {
    const uint16_t port = testsupport::free_udp_port();
    const PluginSettings settings = NetworkSettings(port);
    HLX::HLXPoseReceiver receiver(0, &settings);
    HeadsetScript headset(port);
    // A good datagram goes first, to show that the receiver is running before the bad ones are
    // sent.
    headset.Send(Datagram(1000, 1.0f));
    ASSERT_TRUE(WaitFor([&] { return PoseOf(receiver).valid == 1; }));

    // Each bad datagram carries a newer timestamp than the good one that follows it: had it been
    // taken, the good one would be refused as overtaken.
    std::vector<uint8_t> truncated = EncodePoseDatagram(Datagram(900000, 9.0f, 1));
    truncated.resize(truncated.size() - 3);
    std::vector<uint8_t> overflow = EncodePoseDatagram(Datagram(900000, 9.0f));
    const uint32_t wraps = 0x15555556u;  // 12 * count wraps to 8 in 32 bits
    std::memcpy(overflow.data() + headset_sim::ItemCountsOffset(0) + 4, &wraps, 4);
    // Adds the 8 bytes that the wrapped product asks for, so the length looks right to a 32-bit
    // calculation.
    overflow.resize(overflow.size() + 8);
    std::vector<uint8_t> hugeN = EncodePoseDatagram(Datagram(900000, 9.0f));
    const uint32_t n = 0xFFFFFFFFu;
    std::memcpy(hugeN.data() + headset_sim::kControllerCountOffset, &n, 4);
    headset.Send(truncated);
    headset.Send(overflow);
    headset.Send(hugeN);
    // An empty datagram is legal in UDP and arrives as a read of 0 bytes, which must not be taken
    // for a closed connection.
    headset.Send(std::vector<uint8_t>{});
    // 899999 is 1 below the timestamp of the bad datagrams, well inside the 500000 range in which
    // an older timestamp is refused.
    headset.Send(Datagram(899999, 2.0f));
    ASSERT_TRUE(WaitFor([&] { return PoseOf(receiver).timestamp == 899999; }));
    EXPECT_EQ(PoseOf(receiver).position[0], 2.0f);
}

TEST(PoseReceiverTest, SilenceMakesThePoseInvalidAndTellsTheHost) {
    const uint16_t port = testsupport::free_udp_port();
    const PluginSettings settings = NetworkSettings(port);
    HLX::HLXPoseReceiver receiver(0, &settings);
    posetest::RecordingCallback callback;
    receiver.SetPoseCallback(&callback);
    HeadsetScript headset(port);
    headset.Send(Datagram(1000, 1.0f, 2));
    // Three calls are expected for this datagram: the head and two controllers.
    ASSERT_TRUE(WaitFor([&] { return callback.Events().size() >= 3; }));

    // One second with no datagram.
    ASSERT_TRUE(WaitFor([&] { return PoseOf(receiver).valid == 0; }, 3000));
    // The pose turning invalid and the host being told are waited for separately, so the test does
    // not depend on which comes first.
    ASSERT_TRUE(WaitFor([&] { return callback.Events().size() >= 6; }));
    // Events 0 to 2 belong to the datagram, and 3 to 5 are the null calls of the timeout: the head
    // first, then controllers 0 and 1.
    const auto events = callback.Events();
    EXPECT_FALSE(events[0].null);
    EXPECT_TRUE(events[3].null && events[3].kind == "hmd");
    EXPECT_TRUE(events[4].null && events[4].kind == "controller" && events[4].index == 0);
    EXPECT_TRUE(events[5].null && events[5].kind == "controller" && events[5].index == 1);
    ControllerPose controller{};
    receiver.GetControllerPose(&controller, 0);
    EXPECT_EQ(HLX::ControllerPoseWord(controller, 31), 1u);
    EXPECT_EQ(controller.words32to33, ~uint64_t{0});
    EXPECT_EQ(receiver.GetHeadsetAddress(), "127.0.0.2");  // the address stays known
}

// The occupant takes a port chosen by the system and holds it to the end of the test, so the
// receiver's bind is bound to fail.
TEST(PoseReceiverTest, APortInUseLeavesNoThreadAndAnInvalidPose) {
    headset_sim::UdpSocket occupant;
    ASSERT_TRUE(occupant.Open("0.0.0.0", 0));
    const PluginSettings settings = NetworkSettings(occupant.LocalPort());
    // The capture has to exist before the receiver, which binds in its constructor.
    plat::LogCapture log;
    HLX::HLXPoseReceiver receiver(0, &settings);
    EXPECT_FALSE(receiver.IsReceiving());
    EXPECT_TRUE(log.contains("HLXPoseReceiver : Failed to bind to socket address!"));
    EXPECT_EQ(PoseOf(receiver).valid, 0);
    EXPECT_FALSE(receiver.HasHeadsetAddress());
}

// Capturing on the loopback interface needs rights that the test takes from running as root;
// otherwise it is skipped.
TEST(PoseReceiverTest, StartupMessageSeenOnTheWire) {
    if (!testsupport::have_program("tshark") || ::geteuid() != 0) GTEST_SKIP() << "needs tshark and capture rights";
    const uint16_t port = testsupport::free_udp_port();
    testsupport::TempDir dir;
    const std::string out = dir.file("tshark.txt");
    // "-l" flushes tshark's output line by line, "-c 1" ends it after one packet, and the duration
    // ends it if no packet comes.
    testsupport::BackgroundProcess tshark(
        // The port is any free one; "-d" keeps a protocol tshark knows on that port (27500 is a
        // game's, for one) from taking the payload away from the data field.
        {"tshark", "-l", "-i", "lo", "-f", "udp dst port " + std::to_string(port) + " and dst host 127.0.0.2", "-d",
         "udp.port==" + std::to_string(port) + ",data", "-c", "1", "-a", "duration:90", "-T", "fields", "-e", "ip.dst",
         "-e", "udp.dstport", "-e", "data.data"},
        out);
    // tshark takes a few seconds to load its dissectors, many more on a busy machine.
    ASSERT_TRUE(WaitFor(
        [&] {
            // The file is opened afresh at each poll, because tshark is still writing to it.
            std::ifstream f(out);
            std::string text((std::istreambuf_iterator<char>(f)), {});
            return text.find("Capturing on") != std::string::npos;
        },
        60000))
        << "tshark did not start capturing";
    // "Capturing on" comes a moment before the capture really runs, and a receiver sends its
    // start-up message once: start receivers until tshark has caught one.
    const PluginSettings settings = NetworkSettings(port);
    // Each attempt builds a receiver, gives tshark up to 200 ms to end, and destroys the receiver
    // again. The next attempt can bind the same port only if the destructor has released it.
    ASSERT_TRUE(WaitFor(
        [&] {
            HLX::HLXPoseReceiver receiver(0, &settings, "127.0.0.2");
            return WaitFor([&] { return !tshark.running(); }, 200);
        },
        20000))
        << "tshark caught no start-up message";
    ASSERT_EQ(tshark.wait(10000), 0);
    std::ifstream f(out);
    const std::string text((std::istreambuf_iterator<char>(f)), {});
    // The fields stand in the order of the "-e" options with tabs between them, and the payload is
    // printed as hexadecimal digits.
    EXPECT_NE(text.find("127.0.0.2\t" + std::to_string(port) + "\t64756d6d79000000"), std::string::npos) << text;
}

// The start-up message is optional to receiving: an address that cannot be used costs a log line,
// while the socket stays open and the receiver goes on.
TEST(PoseReceiverTest, BadStartupAddressIsReported) {
    const PluginSettings settings = NetworkSettings(testsupport::free_udp_port());
    plat::LogCapture log;
    HLX::HLXPoseReceiver receiver(0, &settings, "not an address");
    EXPECT_TRUE(log.contains("HLXPoseReceiver : Failed to send startup message!"));
    EXPECT_TRUE(receiver.IsReceiving());
}

}  // namespace
