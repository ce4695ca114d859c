#pragma once
// What every row kernel of the colour conversion shares: the rows one call
// works on and the fixed-point weights of the 8-bit forms.
#include <cstdint>

#include "plat/gpu/color_convert.h"

namespace plat::gpu::color_rows {

// BT.709 limited range for 8-bit output in 8.8 fixed point (the encoders'
// numbers since the first kernel; kept so their pictures do not change).
inline constexpr int kYr = 47, kYg = 157, kYb = 16;
inline constexpr int kUr = -26, kUg = -87, kUb = 112;
inline constexpr int kVr = 112, kVg = -102, kVb = -10;

// Everything one call of the row kernel works on: two input rows, the two luma
// rows and the chroma row(s) they make, and optionally two alpha rows.
struct RowPair {
    const uint32_t* in0;
    const uint32_t* in1;
    uint8_t* y0;
    uint8_t* y1;
    uint8_t* c0;  // U (I420) or interleaved UV
    uint8_t* c1;  // V (I420 only)
    uint8_t* a0;  // null: no alpha
    uint8_t* a1;
    uint32_t width;
};

constexpr bool is_wide(YuvLayout layout) {
    return layout == YuvLayout::P010 || layout == YuvLayout::P016;
}

// An 8-bit form as weighted sums over the bytes of a pixel, in the order the
// bytes lie in memory (red at byte RShift / 8, blue opposite it, green at 1,
// alpha at 3 with weight 0):
//   luma   = (sum luma[i] * byte[i] + luma_round) >> luma_shift, plus luma_offset
//   chroma = (sum u[i] * sum4[i] + chroma_bias) >> chroma_shift, over the
//            sums of the four samples of a 2x2 block (v likewise).
// YCoCg's Co is doubled with its shift one larger, which rounds the same, so
// both chroma samples of a form share one shift.
struct Form8 {
    uint8_t luma[4];
    int32_t luma_round, luma_shift, luma_offset;
    int16_t u[4], v[4];
    int32_t chroma_bias, chroma_shift;
};

template <int RShift, YuvMatrix M>
constexpr Form8 form8() {
    const int r = RShift / 8, b = 2 - r;
    Form8 f{};
    if constexpr (M == YuvMatrix::Bt709Limited) {
        f.luma[r] = kYr, f.luma[1] = kYg, f.luma[b] = kYb;
        f.luma_round = 128, f.luma_shift = 8, f.luma_offset = 16;
        f.u[r] = kUr, f.u[1] = kUg, f.u[b] = kUb;
        f.v[r] = kVr, f.v[1] = kVg, f.v[b] = kVb;
        // The offset keeps the sum positive so the shift rounds the same way for every sign.
        f.chroma_bias = (128 << 10) + 512, f.chroma_shift = 10;
    } else {
        f.luma[r] = 1, f.luma[1] = 2, f.luma[b] = 1;
        f.luma_round = 2, f.luma_shift = 2, f.luma_offset = 0;
        f.u[r] = 2, f.u[b] = -2;
        f.v[r] = -1, f.v[1] = 2, f.v[b] = -1;
        f.chroma_bias = 2048, f.chroma_shift = 4;
    }
    return f;
}

}  // namespace plat::gpu::color_rows
