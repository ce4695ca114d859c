#include "rtp/NalSplitter.h"

#include "HLXUtils/Log.h"
#include "rtp/ZeroPairScan.h"

namespace HLX {

NalSplitter::NalSplitter(VideoCodec codec)
    : codec_(codec),
      nalHeaderSize_(codec == VideoCodec::HEVC ? 2 : 1),
      minSliceType_(codec == VideoCodec::HEVC ? 0 : 1),
      maxSliceType_(codec == VideoCodec::HEVC ? 20 : 5),
      nalTypeMask_(codec == VideoCodec::HEVC ? 0x3F : 0x1F) {}

uint32_t NalSplitter::NalType(const uint8_t* unit) const {
    return (codec_ == VideoCodec::HEVC ? unit[0] >> 1 : unit[0]) & nalTypeMask_;
}

bool NalSplitter::IsParameterSet(uint32_t type) const {
    if (codec_ == VideoCodec::HEVC) return type >= 32 && type <= 34;
    return type == 7 || type == 8;
}

size_t NalSplitter::StartCodeLength(const uint8_t* data, size_t size) {
    size_t zeros = 0;
    while (zeros < size && data[zeros] == 0) ++zeros;
    if (zeros < 2 || zeros == size || data[zeros] != 1) return 0;
    return zeros + 1;
}

SliceFields NalSplitter::ReadSliceFields(const uint8_t* unit, size_t size) const {
    if (size < nalHeaderSize_) return {};
    const uint32_t type = NalType(unit);
    if (!IsSlice(type)) return {};
    if (codec_ == VideoCodec::HEVC) return ParseHevcSliceHeader(unit, size, type, geometry_);
    return ParseH264SliceHeader(unit, size);
}

void NalSplitter::Classify(const uint8_t* data, NalUnitRecord& record, bool readSps,
                           std::vector<NalUnitRecord>& records, ptrdiff_t& lastSlice) {
    const uint8_t* unit = data + record.offset;
    if (record.size < nalHeaderSize_) return;
    const uint32_t type = NalType(unit);
    if (codec_ == VideoCodec::HEVC && type == 33 && readSps && geometry_.sliceAddressBits == 0) {
        if (!ParseHevcSps(unit, record.size, geometry_)) Log(4, nullptr, "NalSplitter: unreadable HEVC SPS");
        return;
    }
    if (!IsSlice(type)) return;
    const SliceFields fields = ReadSliceFields(unit, record.size);
    record.firstMb = fields.firstMb;
    record.sliceType = fields.sliceType;
    if (lastSlice >= 0 && fields.firstMb != kUnknownSliceField)
        records[static_cast<size_t>(lastSlice)].lastMb = fields.firstMb - 1;
    lastSlice = static_cast<ptrdiff_t>(&record - records.data());
}

void NalSplitter::SplitFrom(const uint8_t* data, size_t begin, size_t size, std::vector<NalUnitRecord>& records,
                            ptrdiff_t& lastSlice) {
    const size_t startCode = StartCodeLength(data + begin, size - begin);
    if (startCode == 0) {
        Log(5, nullptr, "There is no start-code at the begin of the NAL unit");
        return;
    }
    size_t unitStart = begin + startCode;
    // A start code is two or more zeros and a 1. Inside a unit the encoder never writes two
    // zeros in a row without an emulation-prevention byte after them, so pairs of zeros are
    // rare: the scan looks for them a vector at a time and checks only what it finds.
    for (size_t i = unitStart; i < size;) {
        const size_t pair = FindZeroPair(data, i, size);
        if (pair >= size) break;
        size_t at = pair + 2;
        while (at < size && data[at] == 0) ++at;
        if (at < size && data[at] == 1) {
            // Two start codes in a row hold no unit: there is nothing to send for it.
            if (pair > unitStart) {
                records.push_back({unitStart, pair - unitStart, false});
                Classify(data, records.back(), true, records, lastSlice);
            }
            unitStart = at + 1;
        }
        i = at + 1;
    }
    if (size > unitStart) {
        records.push_back({unitStart, size - unitStart, true});
        // A parameter set in last place carries no picture after it to describe.
        Classify(data, records.back(), false, records, lastSlice);
    } else if (!records.empty()) {
        records.back().marker = true;
    }
}

void NalSplitter::SplitNalUnits(const uint8_t* data, size_t size, std::vector<NalUnitRecord>& records) {
    records.clear();
    if (!data || size == 0) return;
    ptrdiff_t lastSlice = -1;
    SplitFrom(data, 0, size, records, lastSlice);
}

void NalSplitter::SplitBySliceOffsets(const uint8_t* data, size_t size, const uint32_t* offsets, uint32_t count,
                                      std::vector<NalUnitRecord>& records) {
    records.clear();
    if (!data || size == 0) return;
    ptrdiff_t lastSlice = -1;
    if (count > 0 && offsets[0] != 0) {
        SplitFrom(data, 0, offsets[0] < size ? offsets[0] : size, records, lastSlice);
        if (!records.empty()) records.back().marker = false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const size_t begin = offsets[i];
        // The offsets come from the encoder: one outside the data would read past the frame, so
        // that entry is left out like one without a start code, and a next offset that is not
        // after this one within the frame lets this unit run to the frame's end.
        if (begin >= size) {
            Log(5, nullptr, "Slice offset %zu lies outside the frame of %zu bytes", begin, size);
            continue;
        }
        const size_t next = i + 1 < count ? offsets[i + 1] : size;
        const size_t end = next > begin && next <= size ? next : size;
        const size_t startCode = StartCodeLength(data + begin, end - begin);
        if (startCode == 0) {
            Log(5, nullptr, "There is no start-code at the begin of the NAL unit");
            continue;
        }
        if (begin + startCode >= end) continue;
        records.push_back({begin + startCode, end - begin - startCode, i + 1 == count});
        Classify(data, records.back(), true, records, lastSlice);
    }
    // A frame whose last entry was left out still ends with a marker, or the headset would wait
    // for the rest of it until the next frame.
    if (!records.empty()) records.back().marker = true;
}

}  // namespace HLX
