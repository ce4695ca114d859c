// The pose datagram decoder against datagrams written by the headset simulator's encoder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pose/PosePacket.h"
#include "pose_datagram.h"

namespace {

using headset_sim::EncodePoseDatagram;
using headset_sim::PoseDatagram;

// Writes the value in the machine's own byte order; memcpy allows an offset that is not aligned. A
// failed ASSERT leaves just this helper, so the caller carries on with unpatched bytes.
void PutU32(std::vector<uint8_t>& bytes, std::size_t offset, uint32_t value) {
    ASSERT_LE(offset + 4, bytes.size());
    std::memcpy(bytes.data() + offset, &value, 4);
}

// Record i gets x = i and the word base 1000 * (i + 1), so a decoder that mixes up two records is
// noticed.
PoseDatagram WithControllers(int n) {
    PoseDatagram d;
    for (int i = 0; i < n; ++i) {
        const float q[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        const float p[3] = {static_cast<float>(i), 1.0f, 2.0f};
        d.controllers.push_back(headset_sim::MakeControllerRecord(q, p, 1000u * (i + 1)));
    }
    return d;
}

// Nearly every field gets a value of its own, so two swapped fields show up. The two ignored lists
// are not empty on purpose: the decoder has to step over them to find the timing, delay and
// counter fields behind them.
TEST(PosePacketTest, DecodesEveryField) {
    PoseDatagram d = WithControllers(2);
    d.timestamp = 123456;
    d.depth = 3.5f;
    const float q[4] = {0.1f, 0.2f, 0.3f, 0.9f};
    const float p[3] = {1.0f, 1.6f, -2.0f};
    std::memcpy(d.orientation, q, sizeof q);
    std::memcpy(d.position, p, sizeof p);
    d.ignoredTripleCount = 2;
    d.timing = {{1, 2, 3}, {4, 5, 6}};
    d.ignoredPairCount = 3;
    d.delay = {{7, 8}};
    d.frameCounter = 0x1122334455667788ull;
    d.eventCounter = 42;
    d.secondCounter = 43;
    d.stats[0] = 10;
    d.stats[1] = 11;
    d.stats[2] = 12;
    d.stats[3] = 13;
    d.stats4 = 50.0f;
    d.stats5 = 60.0f;
    d.stats6 = 72.0f;
    const std::vector<uint8_t> bytes = EncodePoseDatagram(d);
    // The arguments are the counts in datagram order: controllers, ignored triples, timing,
    // ignored pairs, delay. Stopping here separates a disagreement about the layout from a
    // decoding error.
    ASSERT_EQ(bytes.size(), HLX::PosePacketSize(2, 2, 2, 3, 1));

    HLX::PosePacket out;
    ASSERT_TRUE(HLX::ParsePosePacket(bytes.data(), bytes.size(), out));
    EXPECT_EQ(out.timestamp, 123456u);
    EXPECT_EQ(out.depth, 3.5f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out.orientation[i], q[i]);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out.position[i], p[i]);
    EXPECT_EQ(out.controllerCount, 2u);
    // The second record is compared because it is found only if the decoder steps by the right
    // record length.
    EXPECT_EQ(0, std::memcmp(out.controllerRecords[1], d.controllers[1].data(), HLX::kControllerRecordBytes));
    ASSERT_EQ(out.timingCount, 2u);
    EXPECT_EQ(out.timing[1].t0, 4u);
    EXPECT_EQ(out.timing[1].t2, 6u);
    ASSERT_EQ(out.delayCount, 1u);
    EXPECT_EQ(out.delay[0].a, 7u);
    EXPECT_EQ(out.delay[0].b, 8u);
    // All eight bytes differ, so swapped halves or a cut to 32 bits would be seen.
    EXPECT_EQ(out.frameCounter, 0x1122334455667788ull);
    EXPECT_EQ(out.eventCounter, 42u);
    EXPECT_EQ(out.secondCounter, 43u);
    EXPECT_EQ(out.stats[3], 13u);
    EXPECT_EQ(out.stats4, 50.0f);
    EXPECT_EQ(out.stats6, 72.0f);
}

// The count as sent stays 3 while the stored count is capped at 2, so code that indexes
// controllerRecords must use StoredControllers().
TEST(PosePacketTest, KeepsTwoControllersOfMore) {
    const std::vector<uint8_t> bytes = EncodePoseDatagram(WithControllers(3));
    HLX::PosePacket out;
    ASSERT_TRUE(HLX::ParsePosePacket(bytes.data(), bytes.size(), out));
    EXPECT_EQ(out.controllerCount, 3u);
    EXPECT_EQ(out.StoredControllers(), 2u);
    uint32_t word38 = 0;
    // Word 38 starts at byte 152 and is the last of a 156-byte record, so this shows that the
    // second record was kept to its end.
    std::memcpy(&word38, out.controllerRecords[1] + std::size_t{38} * 4, 4);
    EXPECT_EQ(word38, 2000u + 38);
}

// One row of the acceptance table; the name is printed when the row fails.
struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool accepted;
};

// Cuts the datagram short or pads it with 0xAB. It works on a copy, so one base datagram can serve
// many rows.
std::vector<uint8_t> Resized(std::vector<uint8_t> bytes, std::size_t size) {
    bytes.resize(size, 0xAB);
    return bytes;
}

// Datagrams whose counts, multiplied or summed in 32 bits, would wrap to a length that fits.
std::vector<uint8_t> Patched(std::vector<uint8_t> bytes, std::size_t offset, uint32_t value) {
    PutU32(bytes, offset, value);
    return bytes;
}

// 2048 - 108 leaves 1940 bytes: 161 timing items take 1932 and one delay item takes the last 8,
// which makes exactly 2048.
std::vector<uint8_t> FullBuffer() {
    PoseDatagram d;
    d.timing.resize((2048 - 108) / 12);
    d.delay.resize(((2048 - 108) % 12) / 8);
    return EncodePoseDatagram(d);
}

// The wrapping rows are sized to match the wrapped length, so a 32-bit check would accept them.
// For example 156 * 27531842 is 2^32 + 56, and that row carries exactly 56 bytes after the fixed
// 108. Likewise 12 * 0x15555556 and 8 * 0x20000001 are both 2^32 + 8, hence the 116-byte rows.
std::vector<Case> Cases() {
    const std::vector<uint8_t> minimal = EncodePoseDatagram(PoseDatagram{});
    const std::vector<uint8_t> two = EncodePoseDatagram(WithControllers(2));
    constexpr std::size_t kN = headset_sim::kControllerCountOffset;
    constexpr std::size_t kA = headset_sim::ItemCountsOffset(0);  // then B, C, D when A = B = 0
    // clang-format off
    return {
        {"exactly 108 bytes, every count 0", minimal, true},
        {"one controller", EncodePoseDatagram(WithControllers(1)), true},
        {"trailing bytes after the last field", Resized(minimal, 128), true},
        {"counts that fill the buffer exactly", FullBuffer(), true},
        {"one byte short", Resized(minimal, 107), false},
        {"empty", {}, false},
        {"controller record cut short", Resized(two, two.size() - 1), false},
        {"more than the receive buffer", Resized(minimal, 2049), false},
        {"N = 0xFFFFFFFF", Patched(minimal, kN, 0xFFFFFFFFu), false},
        {"156 * N wrapping to 56", Patched(Resized(minimal, 108 + 56), kN, 27531842u), false},
        {"12 * B wrapping to 8", Patched(Resized(minimal, 116), kA + 4, 0x15555556u), false},
        {"A + B wrapping to 0", Patched(Patched(minimal, kA, 0xFFFFFFFFu), kA + 4, 1u), false},
        {"C + D wrapping to 0", Patched(Patched(minimal, kA + 8, 0x80000000u), kA + 12, 0x80000000u), false},
        {"8 * D wrapping to 8", Patched(Resized(minimal, 116), kA + 12, 0x20000001u), false},
    };
    // clang-format on
}

TEST(PosePacketTest, AcceptsOnlyDatagramsWhoseCountsFit) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        HLX::PosePacket out;
        // EXPECT rather than ASSERT lets the remaining rows run after a failure. The empty row may
        // pass a null pointer together with size 0.
        EXPECT_EQ(HLX::ParsePosePacket(c.bytes.data(), c.bytes.size(), out), c.accepted);
    }
}

}  // namespace
