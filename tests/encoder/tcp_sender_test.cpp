// The TCP sender against the test's own server: framing, decoding of the
// re-assembled units, reconnects, and a peer that stops reading.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include "TcpSender.h"
#include "plat/log_capture.h"
#include "process.h"
#include "temp_dir.h"
#include "test_streams.h"

namespace framecast {
namespace {

using fctest::Bytes;
using fctest::MakeNal;
using namespace std::chrono_literals;

// A real listener on the loopback interface, with a port chosen by the system so that parallel
// runs do not collide. It owns the descriptors it accepts: tests use the returned number but leave
// closing to the destructor, or call Close to hang up early.
class TestServer {
public:
    TestServer() {
        // Close-on-exec keeps the sockets out of child processes such as ffprobe, which could
        // otherwise hold a connection open after the test has closed it.
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays zero, which asks the system for a free one at bind; getsockname then
        // tells which one it was.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listen_, 8);
        socklen_t len = sizeof addr;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~TestServer() {
        for (int fd : accepted_) ::close(fd);
        ::close(listen_);
    }
    uint16_t port() const { return port_; }
    // A connection that arrived within the time, or -1.
    int Accept(int timeout_ms = 5000) {
        pollfd p{listen_, POLLIN, 0};
        // Waiting in poll first bounds the call. A blocking accept would hang when no connection
        // comes, and one test expects just that.
        if (::poll(&p, 1, timeout_ms) != 1) return -1;
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) accepted_.push_back(fd);
        return fd;
    }
    void Close(int fd) {
        ::close(fd);
        // Taken off the list so that the destructor does not close the number again; by then the
        // system may have given it to another file.
        std::erase(accepted_, fd);
    }

private:
    int listen_ = -1;
    uint16_t port_ = 0;
    std::vector<int> accepted_;
};

// TCP keeps no message borders, so a read may return any part of what was asked for and the loop
// continues until the size is reached. The timeout applies to each wait, not to the whole read. A
// close by the peer gives false, even halfway through; a size of zero gives true at once.
bool ReadExactly(int fd, uint8_t* out, size_t size, int timeout_ms = 5000) {
    while (size > 0) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) != 1) return false;
        const ssize_t n = ::recv(fd, out, size, 0);
        if (n <= 0) return false;
        out += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

struct ReceivedFrame {
    TcpFrameHeader header{};
    Bytes unit;
};

// Reads the fixed header straight into the struct, then as many bytes as its length field says;
// that length covers the unit alone. It also returns false when the peer closes between frames,
// which is how a reader loop ends.
bool ReadFrame(int fd, ReceivedFrame& frame) {
    if (!ReadExactly(fd, reinterpret_cast<uint8_t*>(&frame.header), sizeof frame.header)) return false;
    // Must come before the cast: -1 as a size_t would ask resize for an enormous buffer.
    if (frame.header.length < 0) return false;
    frame.unit.resize(static_cast<size_t>(frame.header.length));
    return ReadExactly(fd, frame.unit.data(), frame.unit.size());
}

// The sequence number is the caller's mark, used to tell which send a received frame came from.
PoseHeader SamplePose(uint64_t sequence) {
    PoseHeader pose{};
    pose.orientation[3] = -1.0f;
    pose.position[1] = 1.5f;
    pose.sequence = sequence;
    pose.depth = 2.0f;
    pose.latencyMs = 9;
    return pose;
}

const Bytes kSps = MakeNal({0x67, 0x42}, 12);
const Bytes kPps = MakeNal({0x68}, 5);
const Bytes kIdr = MakeNal({0x65}, 40000);
const Bytes kSlice = MakeNal({0x41}, 3000);

class TcpFraming : public ::testing::TestWithParam<uint8_t> {};

// The key frame gives three units and the two slices travel together as one, with the start code
// between them kept, so four frames arrive. The first three carry pose 5 and the last pose 6. Both
// sends finish before the first read, so their roughly 46 kB have to fit in the socket buffers.
TEST_P(TcpFraming, EveryUnitIsOneFrameWithTheFlagAndPose) {
    const uint8_t flag = GetParam();
    TestServer server;
    TcpSender sender(flag == 1 ? 1 : 0);
    ASSERT_TRUE(sender.Connect("127.0.0.1", server.port()));
    const int fd = server.Accept();
    ASSERT_GE(fd, 0);
    const Bytes key = fctest::AnnexB({kSps, kPps, kIdr});
    const Bytes delta = fctest::AnnexB({kSlice, kSlice});
    EXPECT_TRUE(sender.SendFrame(key.data(), key.size(), true, SamplePose(5), flag));
    EXPECT_TRUE(sender.SendFrame(delta.data(), delta.size(), true, SamplePose(6), flag));
    const std::vector<Bytes> units = {kSps, kPps, kIdr, Bytes(delta.begin() + 4, delta.end())};
    for (size_t i = 0; i < units.size(); ++i) {
        ReceivedFrame frame;
        ASSERT_TRUE(ReadFrame(fd, frame)) << i;
        EXPECT_EQ(frame.header.length, static_cast<int32_t>(units[i].size())) << i;
        EXPECT_EQ(frame.header.payloadType, 96);
        EXPECT_EQ(frame.header.flag, flag);
        const PoseHeader expected = SamplePose(i < 3 ? 5 : 6);
        EXPECT_EQ(std::memcmp(&frame.header.pose, &expected, sizeof expected), 0) << "the pose goes as given, no CRC";
        EXPECT_EQ(frame.unit, units[i]) << i;
    }
}

// The values are uint8_t, and to_string promotes them to int, so the names read flag0, flag1 and
// flag255 rather than holding raw characters.
INSTANTIATE_TEST_SUITE_P(Flags, TcpFraming, ::testing::Values(uint8_t{0}, uint8_t{1}, uint8_t{0xFF}),
                         [](const auto& info) { return "flag" + std::to_string(info.param); });

class TcpDecode : public ::testing::TestWithParam<bool> {};

TEST_P(TcpDecode, ReassembledUnitsDecodeWithFfprobe) {
    if (!testsupport::have_program("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    const bool hevc = GetParam();
    testsupport::TempDir dir;
    std::string error;
    ASSERT_TRUE(fctest::MakeElementaryStream(dir.file("raw.es"), hevc, 20, 8, error)) << error;
    const auto frames = fctest::SplitAccessUnits(fctest::ReadFile(dir.file("raw.es")), hevc);
    TestServer server;
    // Held by pointer so that the test can destroy the sender, and with it the connection, before
    // the end of the scope.
    auto sender = std::make_unique<TcpSender>(0);
    ASSERT_TRUE(sender->Connect("127.0.0.1", server.port()));
    const int fd = server.Accept();
    ASSERT_GE(fd, 0);
    // Reads on a second thread while the test sends, so the stream may be larger than the socket
    // buffers. If an assertion leaves the test early, the future's destructor waits for this
    // thread, and the read timeout in ReadExactly bounds that wait.
    auto received = std::async(std::launch::async, [fd] {
        Bytes annexB;
        ReceivedFrame frame;
        while (ReadFrame(fd, frame)) {
            // Units arrive without their leading start code, the length field having marked their
            // ends. ffprobe needs the code back to find the units in a raw stream.
            annexB.insert(annexB.end(), {0, 0, 0, 1});
            annexB.insert(annexB.end(), frame.unit.begin(), frame.unit.end());
            // An unexpected payload type discards everything, which the check for an empty stream
            // then reports.
            if (frame.header.payloadType != 98 && frame.header.payloadType != 96) return Bytes{};
        }
        return annexB;
    });
    for (const auto& f : frames) ASSERT_TRUE(sender->SendFrame(f.data(), f.size(), !hevc, SamplePose(1), 0));
    sender.reset();  // the close ends the reader once everything sent has arrived
    const Bytes stream = received.get();
    ASSERT_FALSE(stream.empty());
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before ffprobe opens it.
    std::ofstream(dir.file("tcp.es"), std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()), static_cast<long>(stream.size()));
    // With -count_frames ffprobe decodes the stream and reports how many frames came out, so a
    // lost or damaged unit can show up as an error or a count other than 20.
    const auto probe = testsupport::run_process({"ffprobe", "-v", "error", "-f", hevc ? "hevc" : "h264",
                                                 "-count_frames", "-select_streams", "v:0", "-show_entries",
                                                 "stream=nb_read_frames", "-of", "csv=p=0", dir.file("tcp.es")});
    ASSERT_EQ(probe.exit_code, 0) << probe.output;
    EXPECT_EQ(std::stoi(probe.output), 20);
}

INSTANTIATE_TEST_SUITE_P(Codecs, TcpDecode, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "HEVC" : "H264"); });

// Sends small frames until the log shows the condition or the time runs out.
bool SendUntilLogged(TcpSender& sender, plat::LogCapture& log, const char* line, std::chrono::milliseconds limit) {
    const Bytes delta = fctest::AnnexB({kSlice});
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (log.contains(line)) return true;
        // The result is ignored because failures are expected here. Repeated sends are also what
        // bring a lost peer to light: the first send after a remote close can still succeed, and
        // only the reset it provokes makes a later one fail.
        sender.SendFrame(delta.data(), delta.size(), true, SamplePose(1), 0);
        std::this_thread::sleep_for(2ms);
    }
    // One more look, for a line written during the last send or pause.
    return log.contains(line);
}

// The server hangs up, the sender notices on a later send and reconnects by itself. Sends made in
// between fail too, so the test also checks that they do not pile up into several connections.
TEST(TcpReconnect, DroppedConnectionIsLoggedAndOpenedAgainOnce) {
    plat::LogCapture log;
    TestServer server;
    TcpSender sender(0);
    ASSERT_TRUE(sender.Connect("127.0.0.1", server.port()));
    const int first = server.Accept();
    ASSERT_GE(first, 0);
    server.Close(first);
    ASSERT_TRUE(SendUntilLogged(sender, log, "SOCKET_ERROR ", 5000ms));
    const int second = server.Accept();
    ASSERT_GE(second, 0) << "the reconnect thread opened a new connection";
    // The server can accept before the sender has finished its side of the connect. Waiting for
    // the log line makes the connected() check below reliable.
    ASSERT_TRUE(SendUntilLogged(sender, log, "connect0success", 2000ms));
    // Every unit dropped meanwhile asked for a reconnect; one connection came of it.
    EXPECT_EQ(server.Accept(300), -1);
    const Bytes delta = fctest::AnnexB({kSlice});
    ASSERT_TRUE(sender.connected());
    EXPECT_TRUE(sender.SendFrame(delta.data(), delta.size(), true, SamplePose(2), 0));
    ReceivedFrame frame;
    // SendUntilLogged may already have put frames with sequence 1 on the new connection, so those
    // are skipped until the frame marked 2 arrives.
    do {
        ASSERT_TRUE(ReadFrame(second, frame));
    } while (frame.header.pose.sequence != 2);
    EXPECT_EQ(frame.unit.size(), kSlice.size());
}

TEST(TcpReconnect, PeerThatStopsReadingDoesNotHangTheSender) {
    plat::LogCapture log;
    TestServer server;
    TcpSender sender(1);
    sender.SetSendTimeoutMs(300);
    ASSERT_TRUE(sender.Connect("127.0.0.1", server.port()));
    ASSERT_GE(server.Accept(), 0);  // accepted, never read
    // Up to 200 sends of 1 MiB are far more than the socket buffers take, so with no reader a send
    // must soon block and run into the 300 ms limit.
    const Bytes big = fctest::AnnexB({MakeNal({0x41}, 1 << 20)});
    auto sending = std::async(std::launch::async, [&] {
        for (int i = 0; i < 200; ++i)
            if (!sender.SendFrame(big.data(), big.size(), true, SamplePose(1), 0xFF)) return true;
        return false;
    });
    // Waiting with a limit turns a blocked send into a clear message. The 30 s leave ample room
    // for a single 300 ms timeout.
    ASSERT_EQ(sending.wait_for(30s), std::future_status::ready) << "the send thread hung";
    EXPECT_TRUE(sending.get()) << "a stalled peer surfaces as a socket error";
    EXPECT_TRUE(log.contains("SOCKET_ERROR "));
    EXPECT_GE(server.Accept(), 0) << "and a new connection follows";
}

// Without a connection, sending has to fail at once instead of queueing or blocking: SendFrame
// gives false and SendNal reports 0 bytes, whether Connect was never called, was refused or was
// given text that is no address.
TEST(TcpReconnect, UnreachablePeerAndNoConnectionDropUnits) {
    plat::LogCapture log;
    const uint16_t closedPort = testsupport::free_tcp_port();
    TcpSender sender(0);
    const Bytes delta = fctest::AnnexB({kSlice});
    EXPECT_FALSE(sender.SendFrame(delta.data(), delta.size(), true, SamplePose(1), 0)) << "never connected";
    EXPECT_FALSE(sender.Connect("127.0.0.1", closedPort));
    // The literal is split because a hex escape takes in all hex digits that follow, and the E of
    // "Exit!" would count as one.
    EXPECT_TRUE(
        log.contains("connect failed\xEF\xBC\x8C"
                     "Exit!"));
    EXPECT_FALSE(sender.Connect("no-address", closedPort));
    for (int i = 0; i < 50; ++i) EXPECT_FALSE(sender.SendFrame(delta.data(), delta.size(), true, SamplePose(1), 0));
    EXPECT_EQ(sender.SendNal(kSlice.data(), kSlice.size(), SamplePose(1), 96, 0), 0);
}

TEST(TcpSenderLimits, UnitLargerThanAFrameBufferGoesWhole) {
    TestServer server;
    TcpSender sender(0);
    ASSERT_TRUE(sender.Connect("127.0.0.1", server.port()));
    const int fd = server.Accept();
    ASSERT_GE(fd, 0);
    const Bytes unit = MakeNal({0x41}, size_t{7} << 20);
    // A 7 MiB unit does not fit in the socket buffers, so it has to be read while it is being
    // sent. A failed read returns an empty unit, which the comparison below rejects.
    auto reader = std::async(std::launch::async, [fd] {
        ReceivedFrame frame;
        return ReadFrame(fd, frame) ? frame.unit : Bytes{};
    });
    // The return value counts the 62 header bytes too: 7340032 + 62 = 7340094. A short count would
    // mean that the unit was cut.
    EXPECT_EQ(sender.SendNal(unit.data(), unit.size(), SamplePose(1), 96, 0), static_cast<int>(unit.size() + 62));
    EXPECT_EQ(reader.get(), unit);
}

TEST(TcpSenderLimits, ConnectingAgainClosesTheOldConnection) {
    TestServer server;
    TcpSender sender(0);
    ASSERT_TRUE(sender.Connect("127.0.0.1", server.port()));
    const int first = server.Accept();
    ASSERT_TRUE(sender.Connect("127.0.0.1", server.port()));
    ASSERT_GE(server.Accept(), 0);
    uint8_t byte;
    pollfd p{first, POLLIN, 0};
    // A close by the peer makes the descriptor readable, so poll returns as soon as it happens and
    // the 2 s are only an upper bound.
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    // Nothing was sent on this connection, so no data can come first. An orderly close reads as 0
    // and a reset as -1; either shows that it has ended.
    EXPECT_LE(::recv(first, &byte, 1, 0), 0) << "the first connection was closed";
}

}  // namespace
}  // namespace framecast
