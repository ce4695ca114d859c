#include "alpha/AlphaKeyWavefront.h"

#include <emmintrin.h>

namespace HLX::alpha {

namespace {

constexpr uint32_t kRows = 16;
// Row r lags 2 r columns behind row 0: the last row reaches a column 30 steps after the first.
constexpr uint32_t kLag = 2 * (kRows - 1);

// Sixteen 16-bit lanes, one per row of the block row: rows 0-7 low, 8-15 high.
struct Lanes {
    __m128i lo, hi;
};

inline Lanes Widen(__m128i bytes) {
    const __m128i zero = _mm_setzero_si128();
    return {_mm_unpacklo_epi8(bytes, zero), _mm_unpackhi_epi8(bytes, zero)};
}
inline __m128i Narrow(const Lanes& v) {
    return _mm_packus_epi16(v.lo, v.hi);
}
inline Lanes Add(const Lanes& a, const Lanes& b) {
    return {_mm_add_epi16(a.lo, b.lo), _mm_add_epi16(a.hi, b.hi)};
}
// Where mask, a; else b.
inline Lanes Select(const Lanes& mask, const Lanes& a, const Lanes& b) {
    return {_mm_or_si128(_mm_and_si128(mask.lo, a.lo), _mm_andnot_si128(mask.lo, b.lo)),
            _mm_or_si128(_mm_and_si128(mask.hi, a.hi), _mm_andnot_si128(mask.hi, b.hi))};
}
// Each row takes the value of the row above it; row 0 takes `first` (from the row above the
// block row).
inline Lanes FromRowAbove(const Lanes& v, uint8_t first) {
    return {_mm_insert_epi16(_mm_slli_si128(v.lo, 2), first, 0),
            _mm_or_si128(_mm_slli_si128(v.hi, 2), _mm_srli_si128(v.lo, 14))};
}

// A 16 x 16 byte transpose: four perfect shuffles, each rotating the bits of (row, column) by one.
// Unrolled whole: as loops, every round went through arrays on the stack.
inline void Transpose(__m128i m[16]) {
#pragma GCC unroll 4
    for (int round = 0; round < 4; ++round) {
        __m128i t[16];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            t[2 * i] = _mm_unpacklo_epi8(m[i], m[i + 8]);
            t[2 * i + 1] = _mm_unpackhi_epi8(m[i], m[i + 8]);
        }
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i) m[i] = t[i];
    }
}

struct Constants {
    Lanes lastColumn[16];  // by step mod 16: the rows at column 15 of a block
    Lanes twiceRow;        // 2 r
};
Lanes LanesOf(const uint16_t (&v)[kRows]) {
    return {_mm_setr_epi16(static_cast<int16_t>(v[0]), static_cast<int16_t>(v[1]), static_cast<int16_t>(v[2]),
                           static_cast<int16_t>(v[3]), static_cast<int16_t>(v[4]), static_cast<int16_t>(v[5]),
                           static_cast<int16_t>(v[6]), static_cast<int16_t>(v[7])),
            _mm_setr_epi16(static_cast<int16_t>(v[8]), static_cast<int16_t>(v[9]), static_cast<int16_t>(v[10]),
                           static_cast<int16_t>(v[11]), static_cast<int16_t>(v[12]), static_cast<int16_t>(v[13]),
                           static_cast<int16_t>(v[14]), static_cast<int16_t>(v[15]))};
}
Constants MakeConstants() {
    Constants k{};
    for (uint32_t step = 0; step < 16; ++step) {
        uint16_t mask[kRows];
        for (uint32_t r = 0; r < kRows; ++r) mask[r] = ((step - 2 * r) & 15u) == 15u ? 0xFFFF : 0;
        k.lastColumn[step] = LanesOf(mask);
    }
    uint16_t twice[kRows];
    for (uint32_t r = 0; r < kRows; ++r) twice[r] = static_cast<uint16_t>(2 * r);
    k.twiceRow = LanesOf(twice);
    return k;
}
const Constants kConstants = MakeConstants();

// One pixel of each of eight rows: its residual, and its rebuilt value in `rec`. The same steps as
// PredictedResidual and PredictedReconstruction, in lanes.
inline __m128i PredictHalf(__m128i a, __m128i left, __m128i upLeft, __m128i up, __m128i upRight, __m128i lastColumn,
                           __m128i* rec) {
    const __m128i one = _mm_set1_epi16(1), two = _mm_set1_epi16(2);
    // Column 15 weighs its left neighbour twice in place of the one above-right it lacks.
    const __m128i fourth = _mm_or_si128(_mm_and_si128(lastColumn, left), _mm_andnot_si128(lastColumn, upRight));
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(left, upLeft), _mm_add_epi16(up, fourth));
    const __m128i p = _mm_srli_epi16(sum, 2);
    const __m128i raw = _mm_or_si128(_mm_cmpeq_epi16(a, _mm_setzero_si128()), _mm_cmpeq_epi16(a, _mm_set1_epi16(255)));
    const __m128i held = _mm_and_si128(
        _mm_and_si128(_mm_cmpeq_epi16(a, _mm_set1_epi16(254)), _mm_cmpeq_epi16(p, _mm_setzero_si128())), two);
    const __m128i lost = _mm_add_epi16(_mm_andnot_si128(raw, _mm_and_si128(_mm_xor_si128(a, p), one)), held);
    *rec = _mm_sub_epi16(a, lost);
    const __m128i halved =
        _mm_min_epi16(_mm_srli_epi16(_mm_sub_epi16(_mm_add_epi16(a, _mm_set1_epi16(256)), p), 1), _mm_set1_epi16(254));
    return _mm_or_si128(_mm_and_si128(raw, a), _mm_andnot_si128(raw, halved));
}

}  // namespace

void PredictKeyRun(const KeyRun& run) {
    const Constants& k = kConstants;
    const uint32_t steps = run.xEnd - run.x0 + 1 + kLag;
    const uint32_t groups = (steps + 15) / 16;
    uint16_t leftValues[kRows];
    for (uint32_t r = 0; r < kRows; ++r) leftValues[r] = run.left[r];
    const Lanes left = LanesOf(leftValues);
    // Before its first column a row holds the rebuilt column left of the run; the steps before
    // the first are as if every row were there.
    Lanes previous = left;
    // What lies above each row's pixel of the next step, and above-left of it: pixels of the row
    // above at steps before (for row 0, of the rebuilt row above the block row).
    Lanes up = FromRowAbove(left, run.above[run.x0 + 1]);
    Lanes upLeft = FromRowAbove(left, run.above[run.x0]);
    for (uint32_t g = 0; g < groups; ++g) {
        const uint32_t t0 = run.x0 + 16 * g;
        __m128i alpha[16];
        for (uint32_t r = 0; r < kRows; ++r)
            alpha[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run.rows + r * run.stride + t0 - 2 * r));
        Transpose(alpha);  // alpha[i]: each row's pixel at step t0 + i
        for (uint32_t i = 0; i < 16; ++i) {
            const uint32_t t = t0 + i;
            const Lanes a = Widen(alpha[i]);
            const Lanes upRight = FromRowAbove(previous, run.above[t + 2]);
            const Lanes& lastColumn = k.lastColumn[t & 15u];
            Lanes rec, residual;
            residual.lo = PredictHalf(a.lo, previous.lo, upLeft.lo, up.lo, upRight.lo, lastColumn.lo, &rec.lo);
            residual.hi = PredictHalf(a.hi, previous.hi, upLeft.hi, up.hi, upRight.hi, lastColumn.hi, &rec.hi);
            const uint32_t since = t - run.x0;
            if (since < kLag) {
                // Rows not yet at the run (column t - 2 r < x0) keep the column left of it.
                const __m128i d = _mm_set1_epi16(static_cast<int16_t>(since));
                const Lanes before = {_mm_cmpgt_epi16(k.twiceRow.lo, d), _mm_cmpgt_epi16(k.twiceRow.hi, d)};
                rec = Select(before, left, rec);
            } else if (since < steps) {
                run.bottom[t - kLag] = static_cast<uint8_t>(_mm_extract_epi16(rec.hi, 7));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(run.steps + (16 * g + i) * 16), Narrow(residual));
            // One step on, what lay above-right of a row's pixel lies above it, and what lay above
            // lies above-left.
            upLeft = up;
            up = upRight;
            previous = rec;
        }
    }
    for (uint32_t g = 0; g < groups; ++g) {
        const uint32_t t0 = run.x0 + 16 * g;
        __m128i residual[16];
        for (uint32_t i = 0; i < 16; ++i)
            residual[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run.steps + (16 * g + i) * 16));
        Transpose(residual);  // residual[r]: row r from column t0 - 2 r
        for (uint32_t r = 0; r < kRows; ++r)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(run.residualRows + r * run.stride + t0 - 2 * r), residual[r]);
    }
}

}  // namespace HLX::alpha
