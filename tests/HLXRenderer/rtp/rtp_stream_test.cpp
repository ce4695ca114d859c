// The RTP stream on the wire: header and extension layout, the payload limit, the TCP framing,
// the sequence wrap count, a headset that goes away, and the keep-alive.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "plat/log_capture.h"
#include "process.h"
#include "rtp/HLXRTPStream.h"
#include "rtp_test_support.h"

namespace {

using HLX::HLXRTPStream;
using HLX::RTPPacketParts;
using rtptest::Bytes;

// Imitates a video packet: a 40-byte and a 16-byte extension part, 56 bytes or 14 words together,
// and a payload of the given size. parts holds pointers into this object's own arrays and vector,
// so it must stay alive and unmoved while packets are sent from it. A copy's parts would still
// point at the original.
struct VideoLikePacket {
    uint8_t sei[40];
    uint8_t sliceInfo[16];
    Bytes payload;
    RTPPacketParts parts;

    explicit VideoLikePacket(size_t payloadSize, bool marker = false) : payload(payloadSize) {
        // Both patterns depend on the position, so data shifted by a byte fails the comparison.
        // The payload's i * 7 repeats only after 256 bytes, because 7 is odd.
        for (size_t i = 0; i < sizeof sei; ++i) sei[i] = static_cast<uint8_t>(0xA0 + i);
        std::memset(sliceInfo, 0, sizeof sliceInfo);
        sliceInfo[0] = 0x80;  // frame start
        for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7);
        parts.marker = marker;
        // Wider than 32 bits on purpose: the wire field has room for the low half only,
        // 0x23456789.
        parts.timestamp = 0x123456789ull;
        parts.extensionPart1 = sei;
        parts.extensionPart1Size = sizeof sei;
        parts.extensionPart2 = sliceInfo;
        parts.extensionPart2Size = sizeof sliceInfo;
        parts.payload = payload.data();
        parts.payloadSize = payload.size();
    }
};

// Members are built before a test body runs and destroyed after its streams are gone. So a stream
// made in a body starts in the folder that settings has entered, has an open socket to send to,
// and is logged from its constructor on.
class RtpStreamTest : public ::testing::Test {
protected:
    rtptest::SettingsFolder settings;
    rtptest::UdpCapture capture;
    plat::LogCapture log;
};

// Sends one packet with all the parts and one with a payload alone. The first one's offsets follow
// from the sizes: header 0 to 11, extension head 12 to 15, SEI bytes from 16, slice info from 56,
// payload header at 72 and 73, payload from 74, 174 bytes in all.
TEST_F(RtpStreamTest, BuildsHeaderExtensionAndPayloadInOrder) {
    HLXRTPStream stream(testsupport::free_udp_port(), 1450, 1);
    ASSERT_TRUE(stream.IsValid());
    ASSERT_TRUE(stream.Connect("127.0.0.1", capture.port()));
    stream.SetSSRC(1);

    VideoLikePacket video(100, true);
    const uint8_t fuHeader[2] = {0x7C, 0x85};
    video.parts.payloadHeader = fuHeader;
    video.parts.payloadHeaderSize = sizeof fuHeader;
    EXPECT_EQ(stream.SendPacket(video.parts), 12u + 4 + 56 + 2 + 100);

    uint8_t audio[32];
    std::memset(audio, 0x5A, sizeof audio);
    // No extension parts, payload header or marker, so only the 12-byte header is added and the
    // packet is 44 bytes.
    RTPPacketParts plain;
    plain.timestamp = 77;
    plain.payload = audio;
    plain.payloadSize = sizeof audio;
    EXPECT_EQ(stream.SendPacket(plain), 12u + sizeof audio);

    const auto packets = capture.Receive(2, 10000);
    ASSERT_EQ(packets.size(), 2u);
    const Bytes& v = packets[0];
    ASSERT_EQ(v.size(), 12u + 4 + 56 + 2 + 100);
    // 0x90 is RTP version 2 (0x80) with the extension bit (0x10). The next byte, 0xE0, is the
    // marker bit 0x80 over payload type 96 (0x60).
    EXPECT_EQ(v[0], 0x90);
    EXPECT_EQ(v[1], 0xE0) << "marker and payload type 96";
    EXPECT_EQ(v[2], 0);
    EXPECT_EQ(v[3], 0);
    const Bytes timestampAndSsrc(v.begin() + 4, v.begin() + 12);
    // The low 32 bits of the timestamp, then SSRC 1, both with the high byte first.
    EXPECT_EQ(timestampAndSsrc, (Bytes{0x23, 0x45, 0x67, 0x89, 0, 0, 0, 1}));
    // The extension's length is counted in 32-bit words without its own 4-byte head: 56 / 4 = 14.
    EXPECT_EQ(Bytes(v.begin() + 12, v.begin() + 16), (Bytes{0xBC, 0xAD, 0, 14}));
    EXPECT_EQ(0, std::memcmp(v.data() + 16, video.sei, 40));
    EXPECT_EQ(v[56], 0x80) << "the frame-start flag survives the wrap count";
    EXPECT_EQ(Bytes(v.begin() + 72, v.begin() + 74), (Bytes{0x7C, 0x85}));
    EXPECT_EQ(Bytes(v.begin() + 74, v.end()), video.payload);

    const Bytes& a = packets[1];
    ASSERT_EQ(a.size(), 12u + sizeof audio);
    // The same fields without extension and marker: 0x80 is the version alone, 0x60 is payload
    // type 96 alone.
    EXPECT_EQ(a[0], 0x80);
    EXPECT_EQ(a[1], 0x60);
    EXPECT_EQ(a[3], 1) << "sequence";
    EXPECT_EQ(0, std::memcmp(a.data() + 12, audio, sizeof audio));
}

// One size to try: the buffer size given to the stream, whether the packet has an extension, its
// payload size, and whether it should go out.
struct LimitCase {
    const char* name;
    int32_t mtu;
    bool extension;
    size_t payload;
    bool sent;
};

TEST_F(RtpStreamTest, PayloadLimitKeepsRoomForHeadersAndDropsWhatExceedsIt) {
    // At 1450 the largest payload is 1350 with the extension and 1410 without. Either way the RTP
    // packet is 1422 bytes (16 + 56 + 1350, or 12 + 1410), which leaves 28 bytes, the size of an
    // IPv4 and a UDP header. At 16000 the same sum gives 15900.
    const LimitCase cases[] = {
        {"video packet at the limit", 1450, true, 1350, true},  {"video packet one over", 1450, true, 1351, false},
        {"plain packet at the limit", 1450, false, 1410, true}, {"plain packet one over", 1450, false, 1411, false},
        {"large mtu at the limit", 16000, true, 15900, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        HLXRTPStream stream(testsupport::free_udp_port(), c.mtu, 1);
        ASSERT_TRUE(stream.Connect("127.0.0.1", capture.port()));
        VideoLikePacket video(c.payload);
        // Only the pointers are cleared while the sizes stay at 40 and 16, so null pointers alone
        // must make this a plain packet with the larger limit.
        if (!c.extension) video.parts.extensionPart1 = video.parts.extensionPart2 = nullptr;
        const size_t sent = stream.SendPacket(video.parts);
        EXPECT_EQ(sent > 0, c.sent);
        EXPECT_EQ(log.contains("dropping the packet since payloadSize"), !c.sent);
        EXPECT_EQ(stream.PacketCounter(), c.sent ? 1u : 0u) << "a dropped packet takes no sequence number";
        // The capture socket is shared by the cases, so what this one sent is taken out before the
        // next begins.
        capture.Drain(50);
    }
}

// Uses part sizes that are not multiples of four: 3 + 6 = 9 bytes need three words, with three
// zero bytes at the end. The second part starts right after the first, without padding between
// them.
TEST_F(RtpStreamTest, ExtensionLengthCountsWholeWordsAndPadsTheRest) {
    HLXRTPStream stream(testsupport::free_udp_port(), 1450, 1);
    ASSERT_TRUE(stream.Connect("127.0.0.1", capture.port()));
    uint8_t part1[3] = {1, 2, 3};
    uint8_t part2[6] = {4, 5, 6, 7, 8, 9};
    uint8_t payload[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    RTPPacketParts parts;
    parts.extensionPart1 = part1;
    parts.extensionPart1Size = sizeof part1;
    parts.extensionPart2 = part2;
    parts.extensionPart2Size = sizeof part2;
    parts.payload = payload;
    parts.payloadSize = sizeof payload;
    ASSERT_GT(stream.SendPacket(parts), 0u);
    const auto packets = capture.Receive(1, 10000);
    ASSERT_EQ(packets.size(), 1u);
    const auto p = rtptest::ParseRtp(packets[0]);
    EXPECT_EQ(p.extensionWords, 3);
    // 9 bytes of parts (bytes 2-3 of part 2 hold the wrap count 0) padded to 12.
    EXPECT_EQ(Bytes(packets[0].begin() + 16, packets[0].begin() + 28), (Bytes{1, 2, 3, 4, 5, 0, 0, 8, 9, 0, 0, 0}));
    // The payload starts at 16 + 12 = 28. Its 0xEE bytes differ from the zero padding, so a wrong
    // padding length would show here.
    EXPECT_EQ(Bytes(packets[0].begin() + 28, packets[0].end()), Bytes(payload, payload + 4));
}

// Makes a stream unusable in two ways and checks that its calls then return failure and log why,
// without sending anything.
TEST_F(RtpStreamTest, InvalidStreamSkipsConnectAndSendsWithItsMessages) {
    struct Case {
        const char* name;
        int32_t bufferSize;
        bool takePort;
        const char* message;
    };
    const Case cases[] = {
        {"no packet buffer", 0, false, "Failed to allocate memory for packet buffer!"},
        {"port held by another socket", 1450, true, "Failed to bind to socket address!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        const uint16_t port = testsupport::free_udp_port();
        // Opened in both cases but bound only in the second. It is closed after the stream's scope
        // has ended, so the port stays taken for the stream's whole life.
        const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (c.takePort) {
            // The zeroed address means all local interfaces, so the port is taken whichever one
            // the stream would bind.
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        }
        {
            HLXRTPStream stream(port, c.bufferSize, 1);
            EXPECT_FALSE(stream.IsValid());
            EXPECT_TRUE(log.contains(c.message));
            EXPECT_FALSE(stream.Connect("127.0.0.1", capture.port()));
            EXPECT_TRUE(log.contains("skipping connect"));
            VideoLikePacket video(10);
            EXPECT_EQ(stream.SendPacket(video.parts), 0u);
            EXPECT_TRUE(log.contains("HLXRTPStream-" + std::to_string(port) + " : skipping a packet send"));
            // Said the first time and every 1000th, with the count, not once per packet.
            for (int i = 1; i < 2500; ++i) stream.SendPacket(video.parts);
            // With the send before the loop there are 2500 skipped packets, so the message comes
            // for the first, the 1000th and the 2000th.
            EXPECT_EQ(log.count("skipping a packet send"), 3u);
            EXPECT_TRUE(log.contains("(2000 skipped)"));
        }
        ::close(holder);
    }
    EXPECT_TRUE(capture.Drain(50).empty());
}

// A TCP stream: the constructor waits for the headset, which this client plays.
class TcpHeadset {
public:
    // Connects on a thread of its own, because the test thread is about to block in the stream's
    // constructor. ConnectTcp retries for up to 30 seconds, so it does not matter which side is
    // ready first.
    explicit TcpHeadset(uint16_t port) : connector_([this, port] { socket_ = rtptest::ConnectTcp(port, 30000); }) {}
    ~TcpHeadset() {
        Join();
        if (socket_ >= 0) ::close(socket_);
    }
    // Joins before reading socket_, so the connector thread's write is finished and visible. Gives
    // -1 if no connection was made.
    int Socket() {
        Join();
        return socket_;
    }
    // Resets socket_ so that the destructor does not close the same descriptor number again.
    void Close() {
        Join();
        ::close(socket_);
        socket_ = -1;
    }

private:
    // A thread can be joined only once; the check lets Socket, Close and the destructor call this
    // in any order and repeatedly.
    void Join() {
        if (connector_.joinable()) connector_.join();
    }
    // Declared before connector_, because members are initialised in this order: the thread may
    // write the descriptor at once, and a later initialiser would overwrite it with -1.
    int socket_ = -1;
    std::thread connector_;
};

TEST_F(RtpStreamTest, TcpFramesEveryPacketWithItsLengthLeastSignificantByteFirst) {
    const uint16_t port = testsupport::free_tcp_port();
    // Must exist before the stream, whose constructor returns only after this client has
    // connected.
    TcpHeadset headset(port);
    HLXRTPStream stream(port, 2000, HLXRTPStream::kTcpServer);  // returns once the headset is in
    ASSERT_TRUE(stream.IsValid());
    ASSERT_GE(headset.Socket(), 0);
    EXPECT_TRUE(log.contains("Accepted incoming connection"));
    // The connection exists already: Connect names the headset, whose later connections are taken.
    EXPECT_TRUE(stream.Connect("127.0.0.1", port));

    // The sizes give packets of 1450, 73 and 772 bytes. 1450 is 0x05AA, so its prefix is AA 05;
    // the other two show that each packet is framed with its own length.
    for (size_t payload : {size_t{1378}, size_t{1}, size_t{700}}) {
        VideoLikePacket video(payload);
        const size_t length = 16 + 56 + payload;
        EXPECT_EQ(stream.SendPacket(video.parts), length);
        uint8_t prefix[2];
        // MSG_WAITALL is needed because TCP keeps no packet boundaries and may hand over fewer
        // bytes than asked for. The two prefix bytes are not part of what SendPacket returns.
        ASSERT_EQ(::recv(headset.Socket(), prefix, 2, MSG_WAITALL), 2);
        EXPECT_EQ(prefix[0] | (prefix[1] << 8), static_cast<int>(length));
        if (length == 1450) {
            EXPECT_EQ(Bytes(prefix, prefix + 2), (Bytes{0xAA, 0x05}));
        }
        Bytes packet(length);
        ASSERT_EQ(::recv(headset.Socket(), packet.data(), length, MSG_WAITALL), static_cast<ssize_t>(length));
        EXPECT_EQ(Bytes(packet.end() - static_cast<long>(payload), packet.end()), video.payload);
    }
}

// Sends two packets more than the 16-bit sequence number can count, so it runs 0 to 65535 and then
// 0, 1. The wrap count in bytes 2 and 3 of the slice info must go from 0 to 1 at packet 65536.
TEST_F(RtpStreamTest, SequenceWrapIsCountedInTheSliceDescriptorWithoutLosingTheFrameStart) {
    const uint16_t port = testsupport::free_tcp_port();
    TcpHeadset headset(port);
    HLXRTPStream stream(port, 200, HLXRTPStream::kTcpServer);
    ASSERT_GE(headset.Socket(), 0);
    // Sending needs its own thread: 65538 packets of 78 framed bytes are about 5 MB, which could
    // fill the socket buffers before a single thread got round to reading.
    std::thread sender([&] {
        VideoLikePacket video(4);
        for (uint32_t i = 0; i < 65538; ++i) stream.SendPacket(video.parts);
    });
    Bytes packet;
    uint32_t received = 0;
    for (; received < 65538; ++received) {
        ASSERT_TRUE(rtptest::ReadFramedPacket(headset.Socket(), packet, 30000)) << received;
        const uint16_t sequence = static_cast<uint16_t>((packet[2] << 8) | packet[3]);
        ASSERT_EQ(sequence, received & 0xFFFF);
        // The last packet before the wrap and the two after it. Offset 56 is where the slice info
        // starts, 16 + 40; received >> 16 is 0 for 65535 and 1 for the others.
        if (received == 65535 || received == 65536 || received == 65537) {
            SCOPED_TRACE(received);
            EXPECT_EQ(packet[56], 0x80);
            EXPECT_EQ(packet[57], 0x00);
            EXPECT_EQ(packet[58], 0x00);
            EXPECT_EQ(packet[59], received >> 16) << "wrap count, high byte first";
        }
    }
    sender.join();
}

TEST_F(RtpStreamTest, HeadsetThatDisconnectsDoesNotEndTheProcess) {
    const uint16_t port = testsupport::free_tcp_port();
    TcpHeadset headset(port);
    HLXRTPStream stream(port, 1450, HLXRTPStream::kTcpServer);
    ASSERT_GE(headset.Socket(), 0);
    headset.Close();
    // The first sends may still land in the buffers; the peer's reset makes a later one fail.
    VideoLikePacket video(1000);
    bool failed = false;
    // A result below the full 1072 bytes counts as the failure. The bound ends the loop if no send
    // ever fails.
    for (int i = 0; i < 100000 && !failed; ++i) failed = stream.SendPacket(video.parts) < 16u + 56 + 1000;
    EXPECT_TRUE(failed);
    EXPECT_EQ(log.count("the headset's connection is gone"), 1u) << "said once, not per packet";
}

// Keep-alive.

bool IsEmpty(const Bytes& d) {
    return d.empty();
}

// Uses its own settings instead of the fixture, as it needs a 400 ms interval, which the stream
// reports as 400000 microseconds.
TEST(RtpKeepAlive, EmptyDatagramComesOnlyAfterAWholeIntervalWithoutPackets) {
    rtptest::SettingsFolder settings(400);  // milliseconds
    rtptest::UdpCapture capture;
    HLXRTPStream stream(testsupport::free_udp_port(), 1450, 1);
    ASSERT_TRUE(stream.Connect("127.0.0.1", capture.port()));
    EXPECT_EQ(stream.KeepAliveInterval(), 400000u);

    VideoLikePacket video(50);
    // Taken before the send: the interval runs from inside it, and a time taken after it is late
    // by however long a busy machine keeps this thread from running on.
    const auto lastSend = std::chrono::steady_clock::now();
    ASSERT_GT(stream.SendPacket(video.parts), 0u);
    // Waits for the first empty datagram; the bound guards only against none ever coming.
    std::vector<Bytes> got;
    while (std::none_of(got.begin(), got.end(), IsEmpty) &&
           std::chrono::steady_clock::now() - lastSend < std::chrono::seconds(20)) {
        // Takes one datagram at most and waits a second at most, so the loop looks for an empty
        // one and at the time limit after each.
        auto more = capture.Receive(1, 1000);
        got.insert(got.end(), more.begin(), more.end());
    }
    const auto firstEmpty = std::chrono::steady_clock::now();
    ASSERT_TRUE(std::any_of(got.begin(), got.end(), IsEmpty));
    // A lower bound holds on any machine: the keep-alive never comes before the interval.
    EXPECT_GE(firstEmpty - lastSend, std::chrono::milliseconds(400));
    EXPECT_EQ(got.front().size(), 12u + 4 + 56 + 50) << "the packet itself came first";
}

// First checks that interval 0 creates no timer, then that of two streams only the older one sends
// the keep-alive, until it is destroyed.
TEST(RtpKeepAlive, FirstStreamCarriesItAndIntervalZeroMakesNoTimer) {
    {
        rtptest::SettingsFolder settings(0);
        plat::LogCapture log;
        rtptest::UdpCapture capture;
        HLXRTPStream stream(testsupport::free_udp_port(), 1450, 1);
        ASSERT_TRUE(stream.Connect("127.0.0.1", capture.port()));
        EXPECT_EQ(stream.KeepAliveInterval(), 0u);
        EXPECT_FALSE(log.contains("creating watchdog timer"));
    }
    rtptest::SettingsFolder settings(2);
    plat::LogCapture log;
    rtptest::UdpCapture first, second;
    // Held by pointer so that the older stream can be destroyed while b lives on.
    auto a = std::make_unique<HLXRTPStream>(testsupport::free_udp_port(), 1450, 1);
    HLXRTPStream b(testsupport::free_udp_port(), 1450, 1);
    EXPECT_TRUE(log.contains("creating watchdog timer"));
    EXPECT_TRUE(log.contains("watchdog timer already created"));
    // The younger stream is connected first, so being ready earlier must not make it the carrier.
    ASSERT_TRUE(b.Connect("127.0.0.1", second.port()));
    ASSERT_TRUE(a->Connect("127.0.0.1", first.port()));
    const auto toFirst = first.Receive(3, 20000);
    ASSERT_EQ(toFirst.size(), 3u);
    EXPECT_TRUE(std::all_of(toFirst.begin(), toFirst.end(), IsEmpty));
    EXPECT_TRUE(second.Drain(20).empty()) << "only the first stream carries the keep-alive";

    a.reset();  // the next stream in creation order takes over
    EXPECT_TRUE(log.contains("object list not yet empty"));
    const auto toSecond = second.Receive(3, 20000);
    ASSERT_EQ(toSecond.size(), 3u);
    EXPECT_TRUE(std::all_of(toSecond.begin(), toSecond.end(), IsEmpty));
}

// Has no expectations on the packets: it passes if 100 rounds of creating, sending and destroying,
// under a 1 ms timer, end without a crash or a hang.
TEST(RtpKeepAlive, StreamsComeAndGoWhileTheTimerRuns) {
    rtptest::SettingsFolder settings(1);
    rtptest::UdpCapture capture;
    for (int round = 0; round < 100; ++round) {
        auto first = std::make_unique<HLXRTPStream>(testsupport::free_udp_port(), 1450, 1);
        HLXRTPStream second(testsupport::free_udp_port(), 1450, 1);
        first->Connect("127.0.0.1", capture.port());
        second.Connect("127.0.0.1", capture.port());
        std::thread sender([&] {
            VideoLikePacket video(20);
            for (int i = 0; i < 20; ++i) second.SendPacket(video.parts);
        });
        // Destroyed before the join, so that it can overlap with the other stream's sends and with
        // the timer. The join then has to come before second leaves its scope.
        first.reset();
        sender.join();
    }
    capture.Drain(10);
}

}  // namespace
