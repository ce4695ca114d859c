/*
 * Decodes a pose datagram into a PosePacket and computes how long a datagram with given counts is.
 * ParsePosePacket walks the bytes once, front to back, through a Reader whose position moves only
 * after a bounds check, so the order of the calls is the wire layout. Parts that are not kept are
 * skipped, since the fields behind them can be found in no other way.
 */
#include "pose/PosePacket.h"

#include <bit>
#include <cstring>

namespace HLX {
namespace {

static_assert(std::endian::native == std::endian::little, "the datagram is read in place as little-endian");

// Reads fields in order and refuses to read past the end. Positions are 64-bit so that
// no count from the network can wrap a bounds check.
class Reader {
public:
    Reader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // pos_ never exceeds size_, so the subtraction cannot wrap, whereas pos_ + bytes could for a
    // huge count.
    bool Has(uint64_t bytes) const { return bytes <= size_ - pos_; }
    bool Skip(uint64_t bytes) {
        if (!Has(bytes)) return false;
        pos_ += bytes;
        return true;
    }
    template <typename T>
    bool Read(T& value) {
        if (!Has(sizeof(T))) return false;
        // Fields may lie at unaligned addresses, which memcpy allows and a cast pointer would not.
        std::memcpy(&value, data_ + pos_, sizeof(T));
        pos_ += sizeof(T);
        return true;
    }
    bool ReadBytes(void* out, uint64_t bytes) {
        if (!Has(bytes)) return false;
        std::memcpy(out, data_ + pos_, static_cast<std::size_t>(bytes));
        pos_ += bytes;
        return true;
    }
    uint64_t Remaining() const { return size_ - pos_; }

private:
    const uint8_t* data_;
    uint64_t size_;
    uint64_t pos_ = 0;
};

// The bytes that follow the controller records when the item counts are A, B, C, D.
uint64_t TailSize(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    uint64_t total = 8;  // A, B
    total += uint64_t{a} * kTimingItemBytes;
    total += uint64_t{b} * kTimingItemBytes;
    total += 8;  // C, D
    total += uint64_t{c} * kDelayItemBytes;
    total += uint64_t{d} * kDelayItemBytes;
    total += 24 + 28;  // the three counters and the stats
    return total;
}

}  // namespace

uint64_t PosePacketSize(uint32_t controllers, uint32_t countA, uint32_t countB, uint32_t countC, uint32_t countD) {
    // The 40 bytes are timestamp, depth, seven pose floats and the controller count. With every
    // count 0 the tail adds 68, giving kPosePacketFixedBytes, 108; two controllers make it 108 +
    // 312 = 420.
    return 40 + uint64_t{controllers} * kControllerRecordBytes + TailSize(countA, countB, countC, countD);
}

bool ParsePosePacket(const uint8_t* data, std::size_t size, PosePacket& out) {
    if (data == nullptr || size < kPosePacketFixedBytes || size > kPoseDatagramMaxBytes) return false;
    Reader in(data, size);

    if (!in.Read(out.timestamp) || !in.Read(out.depth) || !in.ReadBytes(out.orientation, sizeof out.orientation) ||
        !in.ReadBytes(out.position, sizeof out.position) || !in.Read(out.controllerCount)) {
        return false;
    }
    const uint32_t stored = out.StoredControllers();
    for (uint32_t i = 0; i < stored; ++i) {
        if (!in.ReadBytes(out.controllerRecords[i], kControllerRecordBytes)) return false;
    }
    // Controllers beyond the stored two are stepped over: a count of 3 skips 156 bytes. stored is
    // at most controllerCount, so the difference cannot wrap.
    if (!in.Skip(uint64_t{out.controllerCount - stored} * kControllerRecordBytes)) return false;

    uint32_t countA = 0;
    uint32_t countB = 0;
    if (!in.Read(countA) || !in.Read(countB)) return false;
    if (!in.Skip(uint64_t{countA} * kTimingItemBytes)) return false;
    // The count is checked against the array before the copy, because Has alone would admit too
    // many: without controllers or skipped items, 2000 bytes can remain here, enough for 166
    // items, while timing holds 161.
    if (uint64_t{countB} > kMaxTimingItems || !in.ReadBytes(out.timing, uint64_t{countB} * kTimingItemBytes))
        return false;
    out.timingCount = countB;

    uint32_t countC = 0;
    uint32_t countD = 0;
    if (!in.Read(countC) || !in.Read(countD)) return false;
    if (!in.Skip(uint64_t{countC} * kDelayItemBytes)) return false;
    if (uint64_t{countD} > kMaxDelayItems || !in.ReadBytes(out.delay, uint64_t{countD} * kDelayItemBytes)) return false;
    out.delayCount = countD;

    return in.Read(out.frameCounter) && in.Read(out.eventCounter) && in.Read(out.secondCounter) &&
           in.ReadBytes(out.stats, sizeof out.stats) && in.Read(out.stats4) && in.Read(out.stats5) &&
           in.Read(out.stats6);
}

}  // namespace HLX
