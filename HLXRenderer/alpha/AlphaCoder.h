#pragma once
// The lossy alpha coder: 16 x 16 blocks predicted from their neighbours (key frames) or from
// the previous frame, residuals as run lengths over a serpentine scan, grouped into slices
// that look like H.264 NAL units to the RTP packetiser.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "alpha/AlphaBitWriter.h"

namespace HLX::alpha {

struct AlphaCoderState {
    float spatialGain = 1.0f;
    float temporalGain = 1.0f;
    uint16_t blockWidth = 16;
    uint16_t blockHeight = 16;
    uint16_t gop = 4;
    uint16_t sliceCount = 9;
    uint16_t rowsPerSlice = 160;
    int32_t frameCounter = 0;
};

enum class SliceMode : uint32_t { Transparent = 0, Uniform = 1, Blocks = 2, Unchanged = 3 };

struct CodedFrame {
    bool ok = false;  // false: the frame did not fit its buffer and must not be sent
    bool key = false;
    size_t bytes = 0;
    uint32_t slices = 0;
};

class AlphaCoder {
public:
    static constexpr uint32_t kBlock = 16;

    // gop below 1 makes every frame a key frame.
    AlphaCoder(uint32_t width, uint32_t height, int32_t gop);

    // The most bytes a frame of this size can take: every block coded raw.
    static size_t WorstCaseBytes(uint32_t width, uint32_t height, uint32_t sliceCount = 9);
    // Block rows of the largest slice (10 at 1440 rows).
    static uint32_t BlockRowsPerSlice(uint32_t height, uint32_t sliceCount);
    // The block row slice s starts at; slice == sliceCount gives the end of the last slice.
    // The plane's block rows are shared as evenly as they go, the first slices taking one more,
    // so no slice starts below the plane. A plane of fewer block rows than slices gives every
    // slice one block row (the slices must start at distinct units): those below the plane
    // then hold transparent rows.
    static uint32_t SliceFirstBlockRow(uint32_t height, uint32_t sliceCount, uint32_t slice);

    // Codes one plane. reference is the previous frame's plane at the same row pitch (null
    // forces a key frame); sliceOffsets receives each slice's start-code offset.
    CodedFrame Code(const uint8_t* current, uint32_t rowPitch, const uint8_t* reference, uint8_t* out, size_t capacity,
                    uint32_t* sliceOffsets);

    const AlphaCoderState& State() const { return state_; }
    uint32_t FirstUnit(uint32_t slice) const {
        return blocksPerRow_ * SliceFirstBlockRow(height_, state_.sliceCount, slice);
    }

private:
    struct BlockResult {
        bool coded = false;
        bool uniform = false;
        uint32_t value = 0;
    };

    bool CodeSlice(AlphaBitWriter& writer, uint32_t slice, bool key, const uint8_t* current, uint32_t rowPitch,
                   const uint8_t* reference);
    BlockResult AnalyseSpatial(uint32_t x0, uint32_t y0, bool sliceTop, const uint8_t* current, uint32_t rowPitch);
    // The spatial prediction of a block that has neighbours left and above.
    template <bool kUnitGain>
    void PredictBlock(uint32_t x0, uint32_t y0);
    BlockResult AnalyseTemporal(uint32_t x0, uint32_t y0, const uint8_t* current, uint32_t rowPitch,
                                const uint8_t* reference);
    void WriteBlock(AlphaBitWriter& writer, const BlockResult& block);
    void SettleReconstruction(uint32_t x0, uint32_t y0, const BlockResult& block, const uint8_t* reference,
                              uint32_t rowPitch);
    // Copies a block of the plane; what lies outside the plane reads as transparent.
    void LoadBlock(const uint8_t* plane, uint32_t rowPitch, uint32_t x0, uint32_t y0, uint8_t* out) const;
    uint8_t Pixel(const uint8_t* plane, uint32_t rowPitch, uint32_t x, uint32_t y) const;
    uint8_t& Recon(uint32_t x, uint32_t y) { return recon_[static_cast<size_t>(y) * reconPitch_ + x]; }

    AlphaCoderState state_;
    uint32_t width_;
    uint32_t height_;
    uint32_t blocksPerRow_;
    uint32_t reconPitch_;
    std::vector<uint8_t> recon_;                // the reconstruction the headset will hold, whole blocks
    uint8_t residual_[kBlock * kBlock];         // the block being analysed, row by row
    uint8_t alpha_[kBlock * kBlock];            // its alpha values
    uint8_t referenceBlock_[kBlock * kBlock];   // the previous frame's values of the same block
    uint8_t predictionBlock_[kBlock * kBlock];  // its temporal prediction, when the gain is not 1
    uint8_t runList_[kBlock * kBlock * 2];
};

}  // namespace HLX::alpha
