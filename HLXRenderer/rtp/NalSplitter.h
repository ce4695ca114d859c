#pragma once
// Cuts an encoder's Annex-B output into NAL units and reads what the headset needs of each:
// a slice's first and last macroblock and its type. Keeps the HEVC geometry of the first SPS.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rtp/NalUnitRecord.h"
#include "rtp/SliceHeaderParser.h"

namespace HLX {

enum class VideoCodec : uint32_t { H264 = 0, HEVC = 1 };

class NalSplitter {
public:
    explicit NalSplitter(VideoCodec codec);

    // Fills records (cleared first; its capacity is kept, so a steady stream allocates nothing).
    // Data without a leading start code gives no records and a log line.
    void SplitNalUnits(const uint8_t* data, size_t size, std::vector<NalUnitRecord>& records);
    // The same, with the encoder's slice offsets: each the position of one slice's start code.
    void SplitBySliceOffsets(const uint8_t* data, size_t size, const uint32_t* offsets, uint32_t count,
                             std::vector<NalUnitRecord>& records);

    // The length of the start code at data, 0 when there is none (at least two zeros, then 1).
    static size_t StartCodeLength(const uint8_t* data, size_t size);

    uint32_t NalType(const uint8_t* unit) const;
    bool IsSlice(uint32_t type) const { return type >= minSliceType_ && type <= maxSliceType_; }
    bool IsParameterSet(uint32_t type) const;
    bool IsSps(uint32_t type) const { return type == (codec_ == VideoCodec::HEVC ? 33u : 7u); }
    bool IsPps(uint32_t type) const { return type == (codec_ == VideoCodec::HEVC ? 34u : 8u); }
    // A picture a decoder can start at: H.264 IDR, HEVC IRAP (16..23).
    bool IsRandomAccess(uint32_t type) const {
        return codec_ == VideoCodec::HEVC ? type >= 16 && type <= 23 : type == 5;
    }
    // Slice fields of a unit (kUnknown for other units).
    SliceFields ReadSliceFields(const uint8_t* unit, size_t size) const;

    VideoCodec Codec() const { return codec_; }
    size_t NalHeaderSize() const { return nalHeaderSize_; }
    const HevcSliceGeometry& Geometry() const { return geometry_; }

private:
    // Reads the unit's slice fields (or the HEVC SPS) into the record, and ends the previous
    // slice one macroblock before this one.
    void Classify(const uint8_t* data, NalUnitRecord& record, bool readSps, std::vector<NalUnitRecord>& records,
                  ptrdiff_t& lastSlice);
    void SplitFrom(const uint8_t* data, size_t begin, size_t size, std::vector<NalUnitRecord>& records,
                   ptrdiff_t& lastSlice);

    VideoCodec codec_;
    size_t nalHeaderSize_;
    uint32_t minSliceType_;
    uint32_t maxSliceType_;
    uint8_t nalTypeMask_;
    HevcSliceGeometry geometry_;
};

}  // namespace HLX
