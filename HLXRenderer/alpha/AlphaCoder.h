#pragma once
// The lossy alpha coder: 16 x 16 blocks predicted from their neighbours (key frames) or from
// the previous frame, residuals as run lengths over a serpentine scan, grouped into slices
// that look like H.264 NAL units to the RTP packetiser.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "alpha/AlphaBitWriter.h"
#include "gpu/RowWorkers.h"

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

    // gop below 1 makes every frame a key frame. threads (the caller's among them) code the
    // slices side by side, each into a buffer of its own; the bytes are the same for any number.
    AlphaCoder(uint32_t width, uint32_t height, int32_t gop, unsigned threads = 1);
    ~AlphaCoder();
    AlphaCoder(const AlphaCoder&) = delete;
    AlphaCoder& operator=(const AlphaCoder&) = delete;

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

    // What a slice's blocks are worked in: the block being analysed and its run list, and the
    // part of the headset's picture a key frame predicts from. One per slice, so slices can be
    // coded at once.
    struct SliceWork {
        // Frames between key frames: one block at a time.
        uint8_t residual[kBlock * kBlock];    // the block being analysed, row by row
        uint8_t alpha[kBlock * kBlock];       // its alpha values
        uint8_t reference[kBlock * kBlock];   // the previous frame's values of the same block
        uint8_t prediction[kBlock * kBlock];  // its temporal prediction, when the gain is not 1
        uint8_t runList[kBlock * kBlock * 2];
        // Key frames: a block row at a time. Its alpha rows (with room either side for the
        // prediction's diagonal), each block's flags, alpha values and residuals.
        std::vector<uint8_t> rows;
        std::vector<BlockResult> blocks;
        std::vector<uint8_t> blockAlpha;
        std::vector<uint8_t> blockResidual;
        std::vector<uint8_t> residualRows;  // the prediction's residuals, laid out as rows
        std::vector<uint8_t> steps;         // the prediction's scratch
        // A key frame predicts from the rebuilt pixels left of a block and above it, and nothing
        // else of the rebuilt picture is read: the last column of the block before, and the last
        // rows of the block row above (`above`) and of this one (`below`, swapped in at its end).
        // Both rows start one pixel early, so the pixel above-left of the first column has a place.
        uint8_t leftColumn[kBlock];
        std::vector<uint8_t> above;
        std::vector<uint8_t> below;
        std::vector<uint8_t> bytes;  // the coded slice, when slices are coded side by side
        size_t size = 0;             // its length; 0: it did not fit
    };
    struct FrameInput {
        bool key;
        const uint8_t* current;
        uint32_t rowPitch;
        const uint8_t* reference;
    };

    // Writes slice s whole (start code, header, length, payload) at out; its length, or 0 when
    // it does not fit capacity.
    size_t CodeWholeSlice(uint32_t s, const FrameInput& in, uint8_t* out, size_t capacity, SliceWork& w);
    bool CodeSlice(AlphaBitWriter& writer, uint32_t slice, const FrameInput& in, SliceWork& w);
    // A key frame's block row: the flags, residuals and rebuilt last row of each block.
    void AnalyseKeyBlockRow(uint32_t y0, bool sliceTop, const uint8_t* current, uint32_t rowPitch, SliceWork& w);
    // A block's flags; the residuals and rebuilt last row too when it is not predicted.
    BlockResult AnalyseSpatial(uint32_t bx, bool sliceTop, SliceWork& w);
    // Pixel i of a block that is not predicted, as the headset rebuilds it.
    static uint8_t RebuiltUnpredicted(const BlockResult& block, const uint8_t* alpha, const uint8_t* residual,
                                      uint32_t i);
    // The spatial prediction of the blocks first to last, each with neighbours left and above.
    void PredictRun(uint32_t first, uint32_t last, SliceWork& w);
    // One block of it, pixel by pixel, for any gain.
    void PredictBlock(uint32_t bx, SliceWork& w);
    BlockResult AnalyseTemporal(uint32_t x0, uint32_t y0, const uint8_t* current, uint32_t rowPitch,
                                const uint8_t* reference, SliceWork& w);
    void WriteBlock(AlphaBitWriter& writer, const BlockResult& block, const uint8_t* alpha, const uint8_t* residuals,
                    SliceWork& w);
    // Copies a block of the plane; what lies outside the plane reads as transparent.
    void LoadBlock(const uint8_t* plane, uint32_t rowPitch, uint32_t x0, uint32_t y0, uint8_t* out) const;
    uint8_t Pixel(const uint8_t* plane, uint32_t rowPitch, uint32_t x, uint32_t y) const;

    AlphaCoderState state_;
    uint32_t width_;
    uint32_t height_;
    uint32_t blocksPerRow_;
    uint32_t rowStride_ = 0;  // of a slice's key-frame rows
    std::vector<SliceWork> slices_;
    RowWorkers workers_;
    FrameInput frameInput_{};  // what the workers code
};

}  // namespace HLX::alpha
