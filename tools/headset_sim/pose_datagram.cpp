/*
 * Serialises a pose into one flat little-endian byte vector and builds recognisable controller
 * records to put in it. EncodePoseDatagram appends fields strictly in wire order through Writer,
 * which only ever adds at the end of the vector it refers to. There is no padding or tag between
 * fields, so a reader finds its place from the counts alone.
 */
#include "pose_datagram.h"

#include <cstring>

namespace headset_sim {
namespace {

class Writer {
public:
    explicit Writer(std::vector<uint8_t>& out) : out_(out) {}
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void U64(uint64_t v) {
        for (int i = 0; i < 8; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void F32(float f) {
        uint32_t bits = 0;
        // Copies the bit pattern, not the numeric value: 1.0f becomes 0x3F800000 and goes out as
        // 00 00 80 3F.
        std::memcpy(&bits, &f, 4);
        U32(bits);
    }
    void Zeros(std::size_t n) { out_.insert(out_.end(), n, 0); }

private:
    std::vector<uint8_t>& out_;
};

}  // namespace

std::vector<uint8_t> EncodePoseDatagram(const PoseDatagram& d) {
    std::vector<uint8_t> out;
    // The fixed fields take 108 bytes: 36 up to the controller count, 20 for the five counts, 24
    // for the counters and 28 for the statistics.
    out.reserve(108 + 156 * d.controllers.size() + 12 * (d.ignoredTripleCount + d.timing.size()) +
                8 * (d.ignoredPairCount + d.delay.size()));
    Writer w(out);
    w.U32(d.timestamp);
    w.F32(d.depth);
    for (float f : d.orientation) w.F32(f);
    for (float f : d.position) w.F32(f);
    w.U32(static_cast<uint32_t>(d.controllers.size()));
    for (const ControllerRecord& c : d.controllers) {
        for (uint32_t word : c) w.U32(word);
    }
    // Both counts come before either list, so the zero items and the timing items follow as one
    // run.
    w.U32(d.ignoredTripleCount);
    w.U32(static_cast<uint32_t>(d.timing.size()));
    w.Zeros(12 * std::size_t{d.ignoredTripleCount});
    for (const TimingItem& t : d.timing) {
        w.U32(t.t0);
        w.U32(t.t1);
        w.U32(t.t2);
    }
    w.U32(d.ignoredPairCount);
    w.U32(static_cast<uint32_t>(d.delay.size()));
    w.Zeros(8 * std::size_t{d.ignoredPairCount});
    for (const DelayItem& item : d.delay) {
        w.U32(item.a);
        w.U32(item.b);
    }
    w.U64(d.frameCounter);
    w.U64(d.eventCounter);
    w.U64(d.secondCounter);
    for (uint32_t s : d.stats) w.U32(s);
    w.F32(d.stats4);
    w.F32(d.stats5);
    w.F32(d.stats6);
    return out;
}

ControllerRecord MakeControllerRecord(const float orientation[4], const float position[3], uint32_t base) {
    ControllerRecord record{};
    // Words 0 to 6 are overwritten below; with base 100, word 7 keeps 107.
    for (uint32_t i = 0; i < record.size(); ++i) record[i] = base + i;
    std::memcpy(&record[0], orientation, 16);
    std::memcpy(&record[4], position, 12);
    return record;
}

}  // namespace headset_sim
