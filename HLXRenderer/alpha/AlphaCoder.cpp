#include "alpha/AlphaCoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <emmintrin.h>

#include "alpha/AlphaKeyWavefront.h"
#include "alpha/AlphaResidual.h"

namespace HLX::alpha {

namespace {

constexpr uint32_t kPixels = AlphaCoder::kBlock * AlphaCoder::kBlock;
constexpr uint32_t kSliceHeaderBytes = 4 + 1 + 4 + 3;
// Two flag bits, the raw/run bit and 256 raw residual bytes.
constexpr uint32_t kWorstBlockBits = 2 + 1 + kPixels * 8;
constexpr uint32_t kMaxPayloadBytes = (1u << 24) - 1;
// A run entry's length byte stays below the 0xFF escape.
constexpr uint32_t kMaxRun = 255;

// Position in the block (row by row) of the k-th pixel of the serpentine scan.
constexpr uint32_t Serpentine(uint32_t k) {
    const uint32_t row = k / AlphaCoder::kBlock;
    const uint32_t col = k % AlphaCoder::kBlock;
    return row * AlphaCoder::kBlock + ((row & 1u) ? AlphaCoder::kBlock - 1 - col : col);
}

struct SerpentineOrder {
    uint8_t at[kPixels];
};
constexpr SerpentineOrder MakeSerpentineOrder() {
    SerpentineOrder order{};
    for (uint32_t k = 0; k < kPixels; ++k) order.at[k] = static_cast<uint8_t>(Serpentine(k));
    return order;
}
constexpr SerpentineOrder kSerpentine = MakeSerpentineOrder();

// The first-unit field: the Exp-Golomb code of v, left-aligned in 32 bits; false when it
// needs more than 32 bits.
bool FirstUnitField(uint32_t v, uint32_t* field) {
    const uint64_t codeNum = static_cast<uint64_t>(v) + 1;
    const uint32_t bits = 64 - static_cast<uint32_t>(std::countl_zero(codeNum));  // bits of v + 1
    const uint32_t length = 2 * bits - 1;
    if (length > 32) return false;
    *field = static_cast<uint32_t>(codeNum << (32 - length));
    return true;
}

// A block's flags as ORed differences, so the loops are branch-free and vectorise: the flag
// holds where its word is 0.
struct TemporalFlags {
    uint32_t opaquePixels = 0;  // any alpha of 2 or more
    uint32_t changes = 0;       // any residual other than 128
    uint32_t departures = 0;    // any halved value other than the first's
};
// Kept out of line: inlined into the block analysis, the compiler no longer vectorises it.
__attribute__((noinline)) TemporalFlags TemporalResiduals(const uint8_t* __restrict alpha,
                                                          const uint8_t* __restrict prediction,
                                                          uint8_t* __restrict residuals, uint32_t firstHalved) {
    // Locals, not the record's fields: the compiler vectorises reductions into locals only. All
    // in bytes, sixteen pixels to a vector: the residual (a - p + 256) / 2 is the rounding-up
    // average of a and 255 - p, the halved value 128 + a / 2.
    uint8_t opaquePixels = 0, changes = 0, departures = 0;
    const auto first = static_cast<uint8_t>(firstHalved);
    for (uint32_t i = 0; i < kPixels; ++i) {
        const uint8_t a = alpha[i];
        const auto average = static_cast<uint8_t>((a + (255u - prediction[i]) + 1u) >> 1);
        const uint8_t held = average < 254 ? average : uint8_t{254};
        const uint8_t residual = (a == 0) | (a == 255) ? a : held;
        residuals[i] = residual;
        opaquePixels |= static_cast<uint8_t>(a >> 1);
        changes |= static_cast<uint8_t>(residual ^ 128u);
        departures |= static_cast<uint8_t>((128u + (a >> 1)) ^ first);
    }
    return {opaquePixels, changes, departures};
}

struct SpatialFlags {
    uint32_t offTransparent = 0;  // any flag value other than 128
    uint32_t departures = 0;      // any flag value other than the first pixel's halved value
};
// Per pixel the halved value where it has a predictor, its stored residual where it has none.
// In bytes, sixteen pixels to a vector: a halved value, 128 + a / 2, fits one.
template <bool kPredicted>
__attribute__((noinline)) SpatialFlags SpatialFlagsOf(const uint8_t* __restrict alpha, uint32_t r0) {
    uint8_t offTransparent = 0, departures = 0;
    const auto first = static_cast<uint8_t>(r0);
    for (uint32_t i = 0; i < kPixels; ++i) {
        const uint8_t flagValue =
            kPredicted ? static_cast<uint8_t>(128u + (alpha[i] >> 1)) : UnpredictedResidual(alpha[i]);
        offTransparent |= static_cast<uint8_t>(flagValue ^ 128u);
        departures |= static_cast<uint8_t>(flagValue ^ first);
    }
    return {offTransparent, departures};
}

// Runs of equal residuals along the serpentine scan, counted without walking it: one run more
// than the neighbours along the scan that differ. Neighbours along a row are the same in either
// direction, and each row after the first goes on beside where the one before ended (column 15
// after an even row, column 0 after an odd one). Runs cut at their longest add entries, never
// remove them. Sixteen pixels to a vector, counting the equal neighbours in byte lanes.
uint32_t RunStarts(const uint8_t* residual) {
    const __m128i alongRow = _mm_srli_si128(_mm_set1_epi8(-1), 1);  // columns 0-14 against the next
    const __m128i lastColumn = _mm_slli_si128(_mm_cvtsi32_si128(0xFF), 15);
    const __m128i firstColumn = _mm_cvtsi32_si128(0xFF);
    __m128i equal = _mm_setzero_si128();  // each lane counts to at most 31
    __m128i above = _mm_setzero_si128();
    for (uint32_t r = 0; r < AlphaCoder::kBlock; ++r) {
        const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(residual + r * AlphaCoder::kBlock));
        equal = _mm_sub_epi8(equal, _mm_and_si128(_mm_cmpeq_epi8(row, _mm_srli_si128(row, 1)), alongRow));
        if (r != 0) {
            const __m128i turn = (r & 1u) ? lastColumn : firstColumn;
            equal = _mm_sub_epi8(equal, _mm_and_si128(_mm_cmpeq_epi8(row, above), turn));
        }
        above = row;
    }
    const __m128i sums = _mm_sad_epu8(equal, _mm_setzero_si128());
    const auto equalPairs = static_cast<uint32_t>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    return kPixels - equalPairs;
}

}  // namespace

AlphaCoder::AlphaCoder(uint32_t width, uint32_t height, int32_t gop, unsigned threads)
    : width_(width), height_(height), blocksPerRow_((width + kBlock - 1) / kBlock), workers_(threads) {
    state_.gop = static_cast<uint16_t>(std::clamp(gop, 1, 65535));
    state_.rowsPerSlice = static_cast<uint16_t>(BlockRowsPerSlice(height, state_.sliceCount) * kBlock);
    slices_.resize(state_.sliceCount);
    const uint32_t rowWidth = blocksPerRow_ * kBlock;
    rowStride_ = kKeyRunLead + rowWidth + kKeyRunTrail;
    for (SliceWork& w : slices_) {
        // What lies past either end of a row is never used, but read: zero once, kept so.
        w.rows.assign(kBlock * rowStride_, 0);
        w.residualRows.assign(kBlock * rowStride_, 0);
        w.above.assign(1 + rowWidth + kKeyRunTrail, 0);
        w.below.assign(1 + rowWidth + kKeyRunTrail, 0);
        w.blocks.resize(blocksPerRow_);
        w.blockAlpha.resize(static_cast<size_t>(blocksPerRow_) * kPixels);
        w.blockResidual.resize(static_cast<size_t>(blocksPerRow_) * kPixels);
        w.steps.resize(rowWidth ? KeyRunStepBytes(0, rowWidth - 1) : 0);
    }
    if (workers_.Threads() > 1)
        for (SliceWork& w : slices_) w.bytes.resize(WorstCaseBytes(width, height) / state_.sliceCount);
}

AlphaCoder::~AlphaCoder() = default;

uint32_t AlphaCoder::BlockRowsPerSlice(uint32_t height, uint32_t sliceCount) {
    const uint32_t blockRows = (height + kBlock - 1) / kBlock;
    return std::max(1u, (blockRows + sliceCount - 1) / sliceCount);
}

uint32_t AlphaCoder::SliceFirstBlockRow(uint32_t height, uint32_t sliceCount, uint32_t slice) {
    const uint32_t blockRows = (height + kBlock - 1) / kBlock;
    if (blockRows < sliceCount) return slice;
    const uint32_t share = blockRows / sliceCount, longer = blockRows % sliceCount;
    return slice * share + std::min(slice, longer);
}

size_t AlphaCoder::WorstCaseBytes(uint32_t width, uint32_t height, uint32_t sliceCount) {
    const size_t blocksPerSlice =
        static_cast<size_t>((width + kBlock - 1) / kBlock) * BlockRowsPerSlice(height, sliceCount);
    const size_t payload = 1 + (blocksPerSlice * kWorstBlockBits + 7) / 8;
    return sliceCount * (kSliceHeaderBytes + payload);
}

void AlphaCoder::LoadBlock(const uint8_t* plane, uint32_t rowPitch, uint32_t x0, uint32_t y0, uint8_t* out) const {
    if (x0 + kBlock <= width_ && y0 + kBlock <= height_) {
        for (uint32_t r = 0; r < kBlock; ++r)
            std::memcpy(out + r * kBlock, plane + static_cast<size_t>(y0 + r) * rowPitch + x0, kBlock);
        return;
    }
    for (uint32_t i = 0; i < kPixels; ++i) out[i] = Pixel(plane, rowPitch, x0 + i % kBlock, y0 + i / kBlock);
}

uint8_t AlphaCoder::Pixel(const uint8_t* plane, uint32_t rowPitch, uint32_t x, uint32_t y) const {
    // Blocks reach past the plane's right and bottom edges; what lies there is transparent.
    if (x >= width_ || y >= height_) return 0;
    return plane[static_cast<size_t>(y) * rowPitch + x];
}

CodedFrame AlphaCoder::Code(const uint8_t* current, uint32_t rowPitch, const uint8_t* reference, uint8_t* out,
                            size_t capacity, uint32_t* sliceOffsets) {
    CodedFrame frame;
    frame.key = reference == nullptr || state_.frameCounter % state_.gop == 0;
    const FrameInput in{frame.key, current, rowPitch, reference};
    size_t position = 0;
    if (workers_.Threads() > 1) {
        // Each slice into its own buffer, then one after the other into out.
        frameInput_ = in;
        workers_.RunShared(
            [](void* context, uint32_t s, uint32_t) {
                auto* self = static_cast<AlphaCoder*>(context);
                SliceWork& w = self->slices_[s];
                w.size = self->CodeWholeSlice(s, self->frameInput_, w.bytes.data(), w.bytes.size(), w);
            },
            this, state_.sliceCount);
        for (uint32_t s = 0; s < state_.sliceCount; ++s) {
            const SliceWork& w = slices_[s];
            if (w.size == 0 || w.size > capacity - position) break;
            std::memcpy(out + position, w.bytes.data(), w.size);
            sliceOffsets[s] = static_cast<uint32_t>(position);
            position += w.size;
            frame.slices = s + 1;
        }
    } else {
        for (uint32_t s = 0; s < state_.sliceCount; ++s) {
            const size_t size = CodeWholeSlice(s, in, out + position, capacity - position, slices_[s]);
            if (size == 0) break;
            sliceOffsets[s] = static_cast<uint32_t>(position);
            position += size;
            frame.slices = s + 1;
        }
    }
    frame.ok = frame.slices == state_.sliceCount;
    frame.bytes = frame.ok ? position : 0;
    if (!frame.ok) {
        // The headset's picture no longer matches ours: start again from a key frame.
        state_.frameCounter = 0;
        return frame;
    }
    if (frame.key) state_.frameCounter = 0;
    state_.frameCounter += 1;
    return frame;
}

size_t AlphaCoder::CodeWholeSlice(uint32_t s, const FrameInput& in, uint8_t* out, size_t capacity, SliceWork& w) {
    uint32_t firstUnit = 0;
    if (!FirstUnitField(FirstUnit(s), &firstUnit)) return 0;
    AlphaBitWriter writer(out, capacity, 0);
    if (s == 0) writer.Put(0, 8);
    writer.Put(0x000001, 24);
    writer.Put(in.key ? 5 : 1, 8);
    writer.Put(firstUnit, 32);
    const size_t lengthAt = writer.Finish();
    writer.Put(0, 24);
    const size_t payloadStart = writer.Finish();
    if (!CodeSlice(writer, s, in, w)) return 0;
    const size_t end = writer.Finish();
    const size_t length = end - payloadStart;
    if (writer.Overflow() || length > kMaxPayloadBytes) return 0;
    out[lengthAt] = static_cast<uint8_t>(length >> 16);
    out[lengthAt + 1] = static_cast<uint8_t>(length >> 8);
    out[lengthAt + 2] = static_cast<uint8_t>(length);
    return end;
}

bool AlphaCoder::CodeSlice(AlphaBitWriter& writer, uint32_t slice, const FrameInput& in, SliceWork& w) {
    const bool key = in.key;
    const uint8_t* current = in.current;
    const uint32_t rowPitch = in.rowPitch;
    const uint8_t* reference = in.reference;
    const size_t payloadStart = writer.Finish();
    writer.Put(0b111, 3);
    writer.Put(static_cast<uint32_t>(SliceMode::Blocks), 2);
    bool allTransparent = true;
    bool allUnchanged = true;
    bool allUniform = true;
    uint32_t uniformValue = 0;
    bool first = true;
    const uint32_t firstBlockRow = SliceFirstBlockRow(height_, state_.sliceCount, slice);
    const uint32_t endBlockRow = SliceFirstBlockRow(height_, state_.sliceCount, slice + 1);
    for (uint32_t by = firstBlockRow; by < endBlockRow; ++by) {
        if (key) AnalyseKeyBlockRow(by * kBlock, by == firstBlockRow, current, rowPitch, w);
        for (uint32_t bx = 0; bx < blocksPerRow_; ++bx) {
            BlockResult block;
            if (key) {
                block = w.blocks[bx];
                WriteBlock(writer, block, &w.blockAlpha[bx * kPixels], &w.blockResidual[bx * kPixels], w);
            } else {
                block = AnalyseTemporal(bx * kBlock, by * kBlock, current, rowPitch, reference, w);
                WriteBlock(writer, block, w.alpha, w.residual, w);
            }
            const bool transparent = !block.coded && !block.uniform;
            const bool uniform = !block.coded && block.uniform;
            allTransparent = allTransparent && transparent;
            allUnchanged = allUnchanged && block.coded && block.uniform;
            allUniform = allUniform && uniform && (first || block.value == uniformValue);
            if (first) uniformValue = block.value;
            first = false;
        }
        if (key) std::swap(w.above, w.below);
    }
    if (writer.Overflow()) return false;
    const auto shortForm = [&](SliceMode mode) {
        writer.Rewind(payloadStart);
        writer.Put(0b111, 3);
        writer.Put(static_cast<uint32_t>(mode), 2);
        if (mode == SliceMode::Uniform) writer.Put(uniformValue, 8);
    };
    if (key) {
        if (allTransparent)
            shortForm(SliceMode::Transparent);
        else if (allUniform)
            shortForm(SliceMode::Uniform);
    } else {
        if (allUnchanged)
            shortForm(SliceMode::Unchanged);
        else if (allUniform)
            shortForm(SliceMode::Uniform);
        else if (allTransparent)
            shortForm(SliceMode::Transparent);
    }
    return !writer.Overflow();
}

void AlphaCoder::AnalyseKeyBlockRow(uint32_t y0, bool sliceTop, const uint8_t* current, uint32_t rowPitch,
                                    SliceWork& w) {
    const uint32_t rowWidth = blocksPerRow_ * kBlock;
    for (uint32_t r = 0; r < kBlock; ++r) {
        // Rows and columns past the plane's edges are transparent.
        uint8_t* row = &w.rows[kKeyRunLead + r * rowStride_];
        const uint32_t inside = y0 + r < height_ ? width_ : 0;
        if (inside) std::memcpy(row, current + static_cast<size_t>(y0 + r) * rowPitch, inside);
        std::memset(row + inside, 0, rowWidth - inside);
    }
    // Flags and unpredicted blocks first; then the prediction, over each run of neighbouring
    // predicted blocks at once.
    for (uint32_t bx = 0; bx < blocksPerRow_; ++bx) w.blocks[bx] = AnalyseSpatial(bx, sliceTop, w);
    const auto predicted = [&](uint32_t bx) { return !sliceTop && bx != 0 && w.blocks[bx].coded; };
    for (uint32_t bx = 1; bx < blocksPerRow_;) {
        if (!predicted(bx)) {
            ++bx;
            continue;
        }
        uint32_t last = bx;
        while (last + 1 < blocksPerRow_ && predicted(last + 1)) ++last;
        PredictRun(bx, last, w);
        bx = last + 1;
    }
}

AlphaCoder::BlockResult AlphaCoder::AnalyseSpatial(uint32_t bx, bool sliceTop, SliceWork& w) {
    const uint32_t x0 = bx * kBlock;
    uint8_t* alpha = &w.blockAlpha[bx * kPixels];
    uint8_t* residual = &w.blockResidual[bx * kPixels];
    for (uint32_t r = 0; r < kBlock; ++r)
        std::memcpy(alpha + r * kBlock, &w.rows[kKeyRunLead + r * rowStride_ + x0], kBlock);
    const bool predicted = x0 != 0 && !sliceTop;
    const uint32_t r0 = HalvedValue(alpha[0]);
    // The flags depend on the alpha values alone (the halved value of a predicted pixel, the
    // residual of an unpredicted one): one pass the compiler can vectorise.
    const SpatialFlags flags = predicted ? SpatialFlagsOf<true>(alpha, r0) : SpatialFlagsOf<false>(alpha, r0);
    const bool transparent = flags.offTransparent == 0, uniform = flags.departures == 0;
    BlockResult block;
    if (transparent) {
        block = {false, false, 0};
    } else if (uniform) {
        block = {false, true, r0};
    } else {
        block = {true, false, 0};
    }
    // A transparent or uniform block is rebuilt from its flags alone: its residuals are never
    // sent, so only a coded block is predicted (by the caller, once the row's flags are known).
    if (block.coded && predicted) return block;
    if (block.coded)
        for (uint32_t i = 0; i < kPixels; ++i) residual[i] = UnpredictedResidual(alpha[i]);
    uint8_t* bottom = &w.below[1 + x0];
    for (uint32_t c = 0; c < kBlock; ++c)
        bottom[c] = RebuiltUnpredicted(block, alpha, residual, (kBlock - 1) * kBlock + c);
    return block;
}

uint8_t AlphaCoder::RebuiltUnpredicted(const BlockResult& block, const uint8_t* alpha, const uint8_t* residual,
                                       uint32_t i) {
    if (block.coded) return UnpredictedReconstruction(alpha[i], residual[i]);
    return block.uniform ? UniformAlpha(block.value) : 0;
}

void AlphaCoder::PredictRun(uint32_t first, uint32_t last, SliceWork& w) {
    // The block before the run is not predicted: its last column is rebuilt from its own values.
    const uint32_t before = first - 1;
    for (uint32_t r = 0; r < kBlock; ++r)
        w.leftColumn[r] = RebuiltUnpredicted(w.blocks[before], &w.blockAlpha[before * kPixels],
                                             &w.blockResidual[before * kPixels], r * kBlock + kBlock - 1);
    if (state_.spatialGain != 1.0f) {
        for (uint32_t bx = first; bx <= last; ++bx) PredictBlock(bx, w);
        return;
    }
    KeyRun run;
    run.rows = &w.rows[kKeyRunLead];
    run.stride = rowStride_;
    run.x0 = first * kBlock;
    run.xEnd = last * kBlock + kBlock - 1;
    run.above = w.above.data();
    run.left = w.leftColumn;
    run.residualRows = &w.residualRows[kKeyRunLead];
    run.bottom = &w.below[1];
    run.steps = w.steps.data();
    PredictKeyRun(run);
    for (uint32_t bx = first; bx <= last; ++bx)
        for (uint32_t r = 0; r < kBlock; ++r)
            std::memcpy(&w.blockResidual[bx * kPixels + r * kBlock], &run.residualRows[r * rowStride_ + bx * kBlock],
                        kBlock);
}

void AlphaCoder::PredictBlock(uint32_t bx, SliceWork& w) {
    const uint32_t x0 = bx * kBlock;
    const float gain = state_.spatialGain * 0.25f;
    const uint8_t* alpha = &w.blockAlpha[bx * kPixels];
    uint8_t* residual = &w.blockResidual[bx * kPixels];
    // The rebuilt row above the block's row, from the column before the block to its last.
    uint8_t up[kBlock + 1];
    std::memcpy(up, &w.above[x0], kBlock + 1);
    for (uint32_t r = 0; r < kBlock; ++r) {
        const uint8_t* a = alpha + r * kBlock;
        uint8_t rec[kBlock];
        uint32_t left = w.leftColumn[r];
        const uint8_t upLeftOfNextRow = w.leftColumn[r];
        for (uint32_t c = 0; c < kBlock; ++c) {
            // up[c] lies above column c - 1.
            const uint32_t sum = c < kBlock - 1 ? left + up[c] + up[c + 1] + up[c + 2] : up[c] + 2u * left + up[c + 1];
            const uint32_t p = static_cast<uint32_t>(static_cast<int32_t>(gain * static_cast<float>(sum))) & 255u;
            residual[r * kBlock + c] = PredictedResidual(a[c], p);
            rec[c] = PredictedReconstruction(a[c], p);
            left = rec[c];
        }
        w.leftColumn[r] = rec[kBlock - 1];
        up[0] = upLeftOfNextRow;
        std::memcpy(up + 1, rec, kBlock);
    }
    std::memcpy(&w.below[1 + x0], up + 1, kBlock);
}

AlphaCoder::BlockResult AlphaCoder::AnalyseTemporal(uint32_t x0, uint32_t y0, const uint8_t* current, uint32_t rowPitch,
                                                    const uint8_t* reference, SliceWork& w) {
    LoadBlock(current, rowPitch, x0, y0, w.alpha);
    LoadBlock(reference, rowPitch, x0, y0, w.reference);
    const uint32_t firstHalved = HalvedValue(w.alpha[0]);
    const uint8_t* prediction = w.reference;
    if (state_.temporalGain != 1.0f) {
        // With the gain at 1 the prediction is the reference itself (the multiply is exact);
        // otherwise its low byte, which is all the residual takes of it.
        for (uint32_t i = 0; i < kPixels; ++i)
            w.prediction[i] =
                static_cast<uint8_t>(static_cast<int32_t>(state_.temporalGain * static_cast<float>(w.reference[i])));
        prediction = w.prediction;
    }
    const TemporalFlags flags = TemporalResiduals(w.alpha, prediction, w.residual, firstHalved);
    const bool transparent = flags.opaquePixels == 0, unchanged = flags.changes == 0, uniform = flags.departures == 0;
    BlockResult block;
    if (transparent) {
        block = {false, false, 0};
    } else if (unchanged) {
        block = {true, true, 0};
    } else if (uniform) {
        block = {false, true, firstHalved};
    } else {
        block = {true, false, 0};
    }
    // Frames between key frames predict from the previous source plane, so nothing of the
    // rebuilt picture is kept for them: the next key frame rebuilds it from scratch.
    return block;
}

void AlphaCoder::WriteBlock(AlphaBitWriter& writer, const BlockResult& block, const uint8_t* alpha,
                            const uint8_t* residuals, SliceWork& w) {
    writer.PutBit(block.coded ? 1 : 0);
    writer.PutBit(block.uniform ? 1 : 0);
    if (!block.coded) {
        if (block.uniform) writer.Put(block.value, 8);
        return;
    }
    if (block.uniform) return;
    // Every run takes at least two bytes of the list: a block of 128 runs or more is sent raw
    // without building its list (noise, where the list would give up half way through).
    if (RunStarts(residuals) >= (255 + 1) / 2) {
        writer.PutBit(0);
        writer.PutBytes(residuals, kPixels);
        return;
    }
    // Read in scan order through the table: a noisy block gives up on its run list after about
    // half its pixels, so the rest are never visited.
    const uint8_t* order = kSerpentine.at;
    uint32_t length = 0;
    for (uint32_t k = 0; k < kPixels && length < 255;) {
        const uint8_t residual = residuals[order[k]];
        uint32_t run = 1;
        while (k + run < kPixels && run < kMaxRun && residuals[order[k + run]] == residual) ++run;
        const uint8_t a = alpha[order[k]];
        if (a == 0 || a == 255) {
            w.runList[length++] = 0xFF;
            w.runList[length++] = static_cast<uint8_t>(run - 1);
            w.runList[length++] = a == 0 ? 0 : 1;
        } else {
            w.runList[length++] = static_cast<uint8_t>(run - 1);
            w.runList[length++] = residual;
        }
        k += run;
    }
    if (length < 255) {
        writer.PutBit(1);
        writer.PutBytes(w.runList, length);
    } else {
        writer.PutBit(0);
        writer.PutBytes(residuals, kPixels);
    }
}

}  // namespace HLX::alpha
