// The microphone stream through a whole session: gate, datagram shapes, blocks, recv.pcm.
#include <sys/stat.h>

#include "AudioPlayer.h"
#include "TaskControl.h"
#include "bridge_fixture.h"

namespace bridgetest {
namespace {

// Drives the receiver over real UDP: each test starts a session on a free port, sends hand-made
// datagrams and checks what came out the other end. A 972-byte datagram carries a 12-byte header
// and 960 bytes of audio. Each accepted payload goes both to recv.pcm and into a 1920-byte block
// for the fake sound device, so two datagrams make one block. Tests must get past the start gate
// first, then wait on block or log counts, since reception runs on other threads. They end the
// session before comparing recv.pcm.
class Receiver : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        port = testsupport::free_udp_port();
        ASSERT_TRUE(begin(port));
        // Built here rather than as a plain member because the port is known only once SetUp has
        // picked it.
        sender = std::make_unique<UdpSender>(port);
    }
    // Sends the datagrams the gate drops at the start and waits until the bridge has seen them.
    void passGate() {
        // One short of the gate's count, so the next datagram a test sends is the first to be
        // kept.
        for (int i = 0; i < TaskControl::kGateDatagrams - 1; ++i) sender->send(micDatagram(0));
        // Without this wait a test could change a setting or count lines while gate datagrams are
        // still queued. The literal 29 must follow kGateDatagrams if that changes.
        ASSERT_TRUE(waitUntil([&] { return log.count("Receive data") >= 29u; }));
    }
    // Skips the 12 header bytes, so a 972-byte datagram yields 960. The datagram must hold at
    // least 12 bytes.
    std::string payloadOf(const std::vector<uint8_t>& d) { return std::string(d.begin() + 12, d.end()); }

    uint16_t port = 0;
    std::unique_ptr<UdpSender> sender;
};

TEST_F(Receiver, TheFirst29DatagramsAreDroppedAndThe30thIsTheFirstWritten) {
    passGate();
    EXPECT_EQ(log.count("Receive data"), 29u);
    const auto first = micDatagram(1), second = micDatagram(2);
    sender->send(first);
    sender->send(second);
    // The two payloads of 960 bytes fill one block of 1920; a single one would never show up here.
    ASSERT_TRUE(waitUntil([&] { return blocks() == 1; }));
    const auto block = audio.read([](const auto& s) { return s.blocks[0]; });
    EXPECT_EQ(std::string(block.begin(), block.end()), payloadOf(first) + payloadOf(second));
    // Still 29: a datagram that passes the gate does not write this line.
    EXPECT_EQ(log.count("Receive data"), 29u);

    ASSERT_TRUE(micbridge::MicAudioEnd());
    EXPECT_EQ(readFile("recv.pcm"), payloadOf(first) + payloadOf(second));
}

TEST_F(Receiver, MicWorkZeroClosesTheGateAndReopeningCostsAnother29Datagrams) {
    passGate();
    setIni("MicWork", "0");
    sender->send(micDatagram(3));
    // The 30th line proves the bridge handled this datagram while MicWork was 0. Setting the key
    // to 2 any earlier could let it be read with the gate open.
    ASSERT_TRUE(waitUntil([&] { return log.count("Receive data") == 30u; }));
    setIni("MicWork", "2");  // any value but 0 is on
    for (int i = 0; i < 29; ++i) sender->send(micDatagram(4));
    // 30 lines so far plus 29 for the reopened gate make 59, so datagrams 5 and 6 are the first to
    // be kept.
    ASSERT_TRUE(waitUntil([&] { return log.count("Receive data") == 59u; }));
    sender->send(micDatagram(5));
    sender->send(micDatagram(6));
    ASSERT_TRUE(waitUntil([&] { return blocks() == 1; }));
    EXPECT_EQ(log.count("Receive data"), 59u);
    ASSERT_TRUE(micbridge::MicAudioEnd());
    EXPECT_EQ(readFile("recv.pcm"), payloadOf(micDatagram(5)) + payloadOf(micDatagram(6)));
}

// Covers the length check and the version check, which reads the top two bits of the first byte:
// 0x40 is version 1, 0xC0 is 3, and 0x83 and 0xB0 are both 2. Only a wrong version writes the
// error line; a wrong length is dropped without it.
TEST_F(Receiver, OnlyVersion2DatagramsOf972BytesPassWhateverTheirOtherHeaderBits) {
    struct Case {
        const char* name;
        std::vector<uint8_t> datagram;
        bool accepted;
        bool rtpErrorLine;
    };
    const std::vector<Case> cases = {
        {"971 bytes", micDatagram(10, 971), false, false},
        {"973 bytes", micDatagram(11, 973), false, false},
        {"1500 bytes (longer than a slot)", micDatagram(12, 1500), false, false},
        {"12 bytes, header only", micDatagram(13, 12), false, false},
        {"version 1", micDatagram(14, 972, 0x40), false, true},
        {"version 3", micDatagram(15, 972, 0xC0), false, true},
        {"version 0", micDatagram(16, 972, 0x00), false, true},
        {"CSRC count 3", micDatagram(17, 972, 0x83), true, false},
        {"padding and extension bits", micDatagram(18, 972, 0xB0), true, false},
        {"plain", micDatagram(19), true, false},
    };
    // The gate has to be open before the cases go out, or it would swallow them and no verdict
    // could be seen.
    passGate();
    std::string expected;
    size_t accepted = 0, errorLines = 0;
    for (const auto& c : cases) {
        sender->send(c.datagram);
        if (c.accepted) expected += payloadOf(c.datagram), ++accepted;
        if (c.rtpErrorLine) ++errorLines;
    }
    if (accepted % 2) {  // a last payload completes the block, so the test can wait for it
        const auto last = micDatagram(20);
        sender->send(last);
        expected += payloadOf(last), ++accepted;
    }
    // Three cases are accepted, datagram 20 makes four, so two blocks are due. As the last
    // accepted datagram is sent after every refused one, reaching that count also means the
    // refused ones have been dealt with.
    ASSERT_TRUE(waitUntil([&] { return blocks() == accepted / 2; }));
    ASSERT_TRUE(micbridge::MicAudioEnd());
    EXPECT_EQ(readFile("recv.pcm"), expected);
    // The first refused datagram is logged; the next ones only every 1000th (see the flood test).
    EXPECT_EQ(log.count("rtp error data"), errorLines > 0 ? 1u : 0u);
    // The device must have received the same bytes in the same order as the file, with nothing
    // from a refused datagram in between.
    std::string joined;
    for (const auto& b : audio.read([](const auto& s) { return s.blocks; })) joined.append(b.begin(), b.end());
    EXPECT_EQ(joined, expected);
}

TEST_F(Receiver, AnOddPayloadWaitsForItsPartnerAndRecvPcmGrows960PerDatagram) {
    passGate();
    for (uint8_t i = 0; i < 3; ++i) sender->send(micDatagram(30 + i));
    // Both conditions are needed: the block count reaches 1 after the second datagram, and the
    // fill of 960 shows that the third has arrived too.
    ASSERT_TRUE(waitUntil([&] { return blocks() == 1 && micbridge::AudioPlayer::instance()->fillCount() == 960; }));
    ASSERT_TRUE(micbridge::MicAudioEnd());
    EXPECT_EQ(readFile("recv.pcm").size(), 3u * 960u);
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("recv.pcm").c_str(), &st), 0);
    // Only the owner may read or write the file; group and others get no access bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "recv.pcm holds the user's voice";
}

// The end has to wake a thread that sits in a receive with no traffic coming, and then see all the
// session's threads out within kPrompt.
TEST_F(Receiver, EndingWhileTheReceiveBlocksReturnsPromptlyAndLeavesNoThread) {
    passGate();  // the receive thread is now blocked waiting for the next datagram
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(micbridge::MicAudioEnd());
    EXPECT_LT(std::chrono::steady_clock::now() - start, kPrompt);
    EXPECT_TRUE(log.contains("RecvLoodThread exit"));
    EXPECT_TRUE(log.contains("TaskLoodThread exit"));
    EXPECT_TRUE(log.contains("PlayLoodThread exit"));
    EXPECT_TRUE(log.contains("CloseRtpReceiver ok"));
    EXPECT_FALSE(log.contains("Receive data\n\n"));
}

TEST_F(Receiver, LinesASenderCanRepeatAreWrittenTheFirstAndEvery1000thTimeWithTheCount) {
    struct Case {
        const char* name;
        const char* micWork;
        std::vector<uint8_t> datagram;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"MicWork 0 holds the gate closed", "0", micDatagram(40), "Receive data"},
        {"a wrong RTP version", "1", micDatagram(41, 972, 0x40), "rtp error data"},
    };
    passGate();
    // Each case picks the setting that leads to its own line: with MicWork 0 the closed gate drops
    // the datagram, with 1 the gate can open and the version check is reached.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setIni("MicWork", c.micWork);
        // Used below as an index to skip older records: passGate has already left 29 "Receive
        // data" lines.
        const size_t before = log.count(c.line);
        // Batches until the 2000th has been seen: datagrams a full socket dropped are not counted.
        ASSERT_TRUE(waitUntil(
            [&] {
                for (int i = 0; i < 100; ++i) sender->send(c.datagram);
                return log.contains(c.line + " (2000 so far)");
            },
            60s));
        std::vector<std::string> written;
        for (const auto& record : log.records())
            if (record.text.find(c.line) != std::string::npos) written.push_back(record.text);
        // The 1st, the 1000th, the 2000th (and the 3000th when more were still on their way).
        ASSERT_GE(written.size(), before + 3);
        // The first repeat carries no count; after it, record k must read k * 1000, so the second
        // one ends in "(1000 so far)".
        EXPECT_EQ(written[before], c.line);
        for (size_t k = 1; before + k < written.size(); ++k)
            EXPECT_EQ(written[before + k], c.line + " (" + std::to_string(k * 1000) + " so far)");
    }
}

TEST_F(Receiver, RecvPcmKeepsItsLimitByWritingOverTheOldestAudio) {
    // The session from SetUp is ended first so that the limit of ten payloads is in place before
    // the next one begins.
    ASSERT_TRUE(micbridge::MicAudioEnd());
    setReceivedPcmLimitForTesting(10 * 960);
    ASSERT_TRUE(begin(port));
    passGate();
    std::vector<std::string> payloads;
    for (uint8_t i = 0; i < 26; ++i) {
        const auto d = micDatagram(static_cast<uint8_t>(50 + i));
        payloads.push_back(payloadOf(d));
        sender->send(d);
    }
    // 26 payloads make 13 blocks, so none is still on its way when the session ends.
    ASSERT_TRUE(waitUntil([&] { return blocks() == 13; }));
    ASSERT_TRUE(micbridge::MicAudioEnd());
    setReceivedPcmLimitForTesting(0);
    // Payload k lies at (k mod 10) x 960: the last ten, rewritten in place.
    std::string expected;
    // Payloads 20 to 25 lie in slots 0 to 5, having replaced 10 to 15. Slots 6 to 9 still hold 16
    // to 19, so the file starts with the newest audio and the older part follows.
    for (size_t k = 20; k < 26; ++k) expected += payloads[k];
    for (size_t k = 16; k < 20; ++k) expected += payloads[k];
    EXPECT_EQ(readFile("recv.pcm"), expected);
}

// The third payload of the first session has no partner. Were it kept, it would pair with datagram
// 70 and shift each later block by 960 bytes.
TEST_F(Receiver, HalfABlockLeftAtTheEndIsNotPlayedAtTheStartOfTheNextSession) {
    passGate();
    for (uint8_t i = 0; i < 3; ++i) sender->send(micDatagram(static_cast<uint8_t>(60 + i)));
    ASSERT_TRUE(waitUntil([&] { return blocks() == 1 && micbridge::AudioPlayer::instance()->fillCount() == 960; }));
    ASSERT_TRUE(micbridge::MicAudioEnd());
    ASSERT_TRUE(begin(port));
    passGate();
    const auto first = micDatagram(70), second = micDatagram(71);
    sender->send(first);
    sender->send(second);
    ASSERT_TRUE(waitUntil([&] { return blocks() == 2; }));
    // Index 1, because the fake device still lists the block from the first session at index 0.
    const auto block = audio.read([](const auto& s) { return s.blocks[1]; });
    EXPECT_EQ(std::string(block.begin(), block.end()), payloadOf(first) + payloadOf(second));
}

// Calls the parser and the player directly, with no session or socket, to reach lengths that the
// network path would not hand them.
TEST(ReceiverBounds, ParseRefusesWhatDoesNotFitAndPushNeverOverflowsTheBlock) {
    TaskControl session;
    uint8_t out[micbridge::kMaxDatagramBytes];
    // Starts at -1 so that the 0 expected below shows that a refusal sets the length itself.
    int length = -1;
    const auto d = micDatagram(1, micbridge::kMaxDatagramBytes + 1);
    EXPECT_FALSE(session.ParseRtpPacket(d.data(), static_cast<int>(d.size()), out, &length));
    EXPECT_EQ(length, 0);
    EXPECT_FALSE(session.ParseRtpPacket(d.data(), -5, out, &length));
    EXPECT_FALSE(session.ParseRtpPacket(nullptr, 972, out, &length));
    const auto ok = micDatagram(2, 972, 0x83);
    ASSERT_TRUE(session.ParseRtpPacket(ok.data(), 972, out, &length));
    EXPECT_EQ(length, 960);
    EXPECT_EQ(0, std::memcmp(out, ok.data() + 12, 960));

    auto* player = micbridge::AudioPlayer::instance();
    player->release();  // an empty block to start from
    // One byte more than a whole block, which is refused even when the block is empty.
    const std::vector<uint8_t> big(1921, 1), some(1000, 2);
    player->PushMicData(big.data(), 1921);
    EXPECT_EQ(player->fillCount(), 0);
    player->PushMicData(some.data(), 1000);
    // 1000 + 1000 is 2000, over 1920. The push is refused whole: the fill stays at 1000 instead of
    // being topped up to the end.
    player->PushMicData(some.data(), 1000);  // would pass the block's end: refused
    EXPECT_EQ(player->fillCount(), 1000);
    player->PushMicData(some.data(), -1);
    EXPECT_EQ(player->fillCount(), 1000);
    // 1000 + 920 is exactly 1920. The fill returns to 0 although the write fails, so a missing
    // device cannot leave the block stuck full.
    player->PushMicData(some.data(), 920);  // completes the block (no device: a failed write)
    EXPECT_EQ(player->fillCount(), 0);
}

}  // namespace
}  // namespace bridgetest
