#include "gpu/BilinearSpan.h"

#include <immintrin.h>

#include <algorithm>

// GCC 12 takes the deliberately undefined vectors inside its own AVX-512
// intrinsics for uninitialised values.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace HLX {
namespace {

using plat::gpu::KernelLevel;

// The scalar form every level matches: a sample's 1/256 texel coordinate is
// (s + 2^15) >> 16, its four texels are read as words and blended in place.
void span_baseline(const PixelPlane& input, bool swap, uint32_t* out, uint32_t count, int64_t s, int64_t s_step,
                   int64_t t, int64_t t_step) {
    for (uint32_t i = 0; i < count; ++i, s += s_step, t += t_step) {
        const uint32_t sx = uint32_t((s + 32768) >> 16), sy = uint32_t((t + 32768) >> 16);
        const auto* r0 = reinterpret_cast<const uint32_t*>(input.data + uint64_t(sy >> 8) * input.row_pitch);
        const auto* r1 = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(r0) + input.row_pitch);
        const uint32_t x0 = sx >> 8, fx = sx & 0xFF, fy = sy & 0xFF;
        const uint32_t texel = lerp_pixel(lerp_pixel(r0[x0], r0[x0 + 1], fx), lerp_pixel(r1[x0], r1[x0 + 1], fx), fy);
        out[i] = swap ? swap_red_blue(texel) : texel;
    }
}

// A coordinate of 1/2^24 texel held per lane as whole 1/256 texels and the
// remainder in 1/2^16 of those: 32-bit lanes that add up exactly what the
// 64-bit sum would, the carry moved from the remainder each step.
struct SplitCoordinate {
    int32_t whole;
    uint32_t rest;  // below 2^16
};
SplitCoordinate split(int64_t fixed) {
    return {int32_t(fixed >> 16), uint32_t(fixed & 0xFFFF)};
}

// The vector forms read a group's texels row by row when its samples lie at
// most this many rows apart, with gathers when further: gathers cost about
// as much as reading this many rows.
constexpr uint32_t kMostRowsApart = 4;

// Whether the vector forms may run: they index texels as 32-bit word offsets.
bool vector_indexable(const PixelPlane& input) {
    return input.row_pitch % 4 == 0 && uint64_t(input.row_pitch / 4) * input.height < (uint64_t(1) << 31);
}

// lerp_pixel on eight pixels: each channel sits in a 16-bit lane with room
// for its product (at most 255 * 256 + 128), so 16-bit multiplies give the
// scalar form's numbers.
__attribute__((target("arch=x86-64-v3"))) inline __m256i lerp8(__m256i a, __m256i b, __m256i t) {
    const __m256i low = _mm256_set1_epi32(0x00FF00FF), half = _mm256_set1_epi32(0x00800080);
    const __m256i rest = _mm256_sub_epi16(_mm256_set1_epi16(256), t);
    const __m256i rb = _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(a, low), rest),
                                                         _mm256_mullo_epi16(_mm256_and_si256(b, low), t)),
                                        half);
    const __m256i ag =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi32(a, 8), low), rest),
                                          _mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi32(b, 8), low), t)),
                         half);
    return _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(rb, 8), low),
                           _mm256_and_si256(ag, _mm256_set1_epi32(int(0xFF00FF00u))));
}

// Lane j starts at fixed + j * step: whole parts and remainders added apart,
// the remainders' carry moved over (j times a remainder stays far below 2^32).
__attribute__((target("arch=x86-64-v3"))) inline void start_lanes8(int64_t fixed, int64_t step, __m256i* whole,
                                                                   __m256i* rest) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const SplitCoordinate at = split(fixed + 32768), by = split(step);
    const __m256i sum =
        _mm256_add_epi32(_mm256_set1_epi32(int(at.rest)), _mm256_mullo_epi32(lane, _mm256_set1_epi32(int(by.rest))));
    *whole = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_set1_epi32(at.whole), _mm256_mullo_epi32(lane, _mm256_set1_epi32(by.whole))),
        _mm256_srli_epi32(sum, 16));
    *rest = _mm256_and_si256(sum, _mm256_set1_epi32(0xFFFF));
}

// The four texels of each of eight samples.
struct Texels8 {
    __m256i p00, p01, p10, p11;
};

__attribute__((target("arch=x86-64-v3"))) inline Texels8 gather8(const int* base, __m256i index, __m256i pitch,
                                                               __m256i live) {
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1);
    const __m256i below = _mm256_add_epi32(index, pitch);
    return {_mm256_mask_i32gather_epi32(zero, base, index, live, 4),
            _mm256_mask_i32gather_epi32(zero, base, _mm256_add_epi32(index, one), live, 4),
            _mm256_mask_i32gather_epi32(zero, base, below, live, 4),
            _mm256_mask_i32gather_epi32(zero, base, _mm256_add_epi32(below, one), live, 4)};
}

// A source row's 16 texels from first on, those at or past the row's end left out.
struct RowRun16 {
    __m256i low, high;
};
__attribute__((target("arch=x86-64-v3"))) inline RowRun16 load_run16(const int* first, __m256i in_low,
                                                                     __m256i in_high) {
    return {_mm256_maskload_epi32(first, in_low), _mm256_maskload_epi32(first + 8, in_high)};
}
// Texel at of the run for each lane; high: the lanes whose at is 8 or more.
__attribute__((target("arch=x86-64-v3"))) inline __m256i pick_in_run16(const RowRun16& run, __m256i at, __m256i high) {
    return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(run.low, at), _mm256_permutevar8x32_epi32(run.high, at),
                              high);
}

// read_near16 of the AVX-512 build for eight samples: texels from at most 16
// neighbouring columns of a few neighbouring rows, read with plain loads.
// False (nothing read) when the samples spread wider.
__attribute__((target("arch=x86-64-v3"))) inline bool read_near8(const int* words, uint32_t pitch, uint32_t width,
                                                            __m256i x0, __m256i y0, __m256i live, __m256i last_live,
                                                            Texels8* texels) {
    const __m256i one = _mm256_set1_epi32(1), last_column = _mm256_set1_epi32(14);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), seven = _mm256_set1_epi32(7);
    // Coordinates are affine in the lane: the first and the last live lane have the extremes.
    const __m256i x_last = _mm256_permutevar8x32_epi32(x0, last_live), y_last = _mm256_permutevar8x32_epi32(y0, last_live);
    const __m256i x_first = _mm256_broadcastd_epi32(_mm256_castsi256_si128(x0));
    const __m256i y_first = _mm256_broadcastd_epi32(_mm256_castsi256_si128(y0));
    const __m256i left_column = _mm256_min_epu32(x_first, x_last);
    const __m256i column = _mm256_sub_epi32(x0, left_column);
    const __m256i near = _mm256_cmpeq_epi32(_mm256_max_epu32(column, last_column), last_column);
    const int live_bits = _mm256_movemask_ps(_mm256_castsi256_ps(live));
    if ((_mm256_movemask_ps(_mm256_castsi256_ps(near)) & live_bits) != live_bits) return false;
    const uint32_t first_x = uint32_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(left_column)));
    const uint32_t top = uint32_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(_mm256_min_epu32(y_first, y_last))));
    const uint32_t bottom = uint32_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(_mm256_max_epu32(y_first, y_last))));
    if (bottom - top > kMostRowsApart) return false;
    // As in the AVX-512 build, only texels nobody reads are left out.
    const int in_row_count = int(width - first_x);
    const __m256i in_low = _mm256_cmpgt_epi32(_mm256_set1_epi32(in_row_count), lane);
    const __m256i in_high = _mm256_cmpgt_epi32(_mm256_set1_epi32(in_row_count - 8), lane);
    const __m256i right_column = _mm256_add_epi32(column, one);
    const __m256i high = _mm256_cmpgt_epi32(column, seven), right_high = _mm256_cmpgt_epi32(right_column, seven);
    const int* row_start = words + uint64_t(top) * pitch + first_x;
    Texels8 p{};
    __m256i above = _mm256_setzero_si256();  // the samples whose upper row is the one before
    for (uint32_t y = top; y <= bottom + 1; ++y, row_start += pitch) {
        const __m256i here = _mm256_and_si256(_mm256_cmpeq_epi32(y0, _mm256_set1_epi32(int(y))), live);
        const RowRun16 run = load_run16(row_start, in_low, in_high);
        const __m256i left = pick_in_run16(run, column, high), right = pick_in_run16(run, right_column, right_high);
        p.p00 = _mm256_blendv_epi8(p.p00, left, here);
        p.p01 = _mm256_blendv_epi8(p.p01, right, here);
        p.p10 = _mm256_blendv_epi8(p.p10, left, above);
        p.p11 = _mm256_blendv_epi8(p.p11, right, above);
        above = here;
    }
    *texels = p;
    return true;
}

// The filter's weight of a coordinate in whole 1/256 texels, its low byte, in
// both 16-bit halves of the lane.
__attribute__((target("arch=x86-64-v3"))) inline __m256i weight8(__m256i whole) {
    const __m256i low_byte_twice = _mm256_setr_epi8(0, -1, 0, -1, 4, -1, 4, -1, 8, -1, 8, -1, 12, -1, 12, -1, 0, -1, 0,
                                                    -1, 4, -1, 4, -1, 8, -1, 8, -1, 12, -1, 12, -1);
    return _mm256_shuffle_epi8(whole, low_byte_twice);
}

// Eight samples at whole 1/256 texel coordinates (s_whole, t_whole), the
// first left of them live (the rest read nothing).
__attribute__((target("arch=x86-64-v3"))) inline __m256i sample8(const int* words, uint32_t pitch, uint32_t width,
                                                               __m256i s_whole, __m256i t_whole, uint32_t left) {
    constexpr uint32_t kLanes = 8;
    const __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(int(left)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i last_live = _mm256_set1_epi32(int(std::min(left, kLanes) - 1));
    const __m256i x0 = _mm256_srli_epi32(s_whole, 8), y0 = _mm256_srli_epi32(t_whole, 8);
    Texels8 p;
    if (!read_near8(words, pitch, width, x0, y0, live, last_live, &p)) {
        const __m256i row_words = _mm256_set1_epi32(int(pitch));
        p = gather8(words, _mm256_add_epi32(_mm256_mullo_epi32(y0, row_words), x0), row_words, live);
    }
    const __m256i fx = weight8(s_whole);
    return lerp8(lerp8(p.p00, p.p01, fx), lerp8(p.p10, p.p11, fx), weight8(t_whole));
}

// Bytes 2 1 0 3 of each pixel: red and blue exchanged.
__attribute__((target("arch=x86-64-v3"))) inline __m256i swap_order8() {
    return _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11,
                            14, 13, 12, 15);
}

__attribute__((target("arch=x86-64-v3"))) void span_avx2(const PixelPlane& input, bool swap, uint32_t* out,
                                                         uint32_t count, int64_t s, int64_t s_step, int64_t t,
                                                         int64_t t_step) {
    if (!vector_indexable(input)) return span_baseline(input, swap, out, count, s, s_step, t, t_step);
    constexpr uint32_t kLanes = 8;
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i rest_mask = _mm256_set1_epi32(0xFFFF);
    __m256i s_whole, s_rest, t_whole, t_rest;
    start_lanes8(s, s_step, &s_whole, &s_rest);
    start_lanes8(t, t_step, &t_whole, &t_rest);
    const SplitCoordinate ds = split(s_step * kLanes), dt = split(t_step * kLanes);
    const __m256i ds_whole = _mm256_set1_epi32(ds.whole), ds_rest = _mm256_set1_epi32(int(ds.rest));
    const __m256i dt_whole = _mm256_set1_epi32(dt.whole), dt_rest = _mm256_set1_epi32(int(dt.rest));
    const uint32_t pitch_words = input.row_pitch / 4;
    const auto* words = reinterpret_cast<const int*>(input.data);
    for (uint32_t done = 0; done < count; done += kLanes) {
        __m256i texel = sample8(words, pitch_words, input.width, s_whole, t_whole, count - done);
        if (swap) texel = _mm256_shuffle_epi8(texel, swap_order8());
        // The last group's lanes past the span write nothing.
        const __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(int(count - done)), lane);
        _mm256_maskstore_epi32(reinterpret_cast<int*>(out + done), live, texel);
        s_rest = _mm256_add_epi32(s_rest, ds_rest);
        s_whole = _mm256_add_epi32(_mm256_add_epi32(s_whole, ds_whole), _mm256_srli_epi32(s_rest, 16));
        s_rest = _mm256_and_si256(s_rest, rest_mask);
        t_rest = _mm256_add_epi32(t_rest, dt_rest);
        t_whole = _mm256_add_epi32(_mm256_add_epi32(t_whole, dt_whole), _mm256_srli_epi32(t_rest, 16));
        t_rest = _mm256_and_si256(t_rest, rest_mask);
    }
}

__attribute__((target("arch=x86-64-v4"))) inline __m512i lerp16(__m512i a, __m512i b, __m512i t) {
    const __m512i low = _mm512_set1_epi32(0x00FF00FF), half = _mm512_set1_epi32(0x00800080);
    const __m512i rest = _mm512_sub_epi16(_mm512_set1_epi16(256), t);
    const __m512i rb = _mm512_add_epi16(_mm512_add_epi16(_mm512_mullo_epi16(_mm512_and_si512(a, low), rest),
                                                         _mm512_mullo_epi16(_mm512_and_si512(b, low), t)),
                                        half);
    const __m512i ag =
        _mm512_add_epi16(_mm512_add_epi16(_mm512_mullo_epi16(_mm512_and_si512(_mm512_srli_epi32(a, 8), low), rest),
                                          _mm512_mullo_epi16(_mm512_and_si512(_mm512_srli_epi32(b, 8), low), t)),
                         half);
    return _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(rb, 8), low),
                           _mm512_and_si512(ag, _mm512_set1_epi32(int(0xFF00FF00u))));
}

__attribute__((target("arch=x86-64-v4"))) inline void start_lanes16(int64_t fixed, int64_t step, __m512i* whole,
                                                                    __m512i* rest) {
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const SplitCoordinate at = split(fixed + 32768), by = split(step);
    const __m512i sum =
        _mm512_add_epi32(_mm512_set1_epi32(int(at.rest)), _mm512_mullo_epi32(lane, _mm512_set1_epi32(int(by.rest))));
    *whole = _mm512_add_epi32(
        _mm512_add_epi32(_mm512_set1_epi32(at.whole), _mm512_mullo_epi32(lane, _mm512_set1_epi32(by.whole))),
        _mm512_srli_epi32(sum, 16));
    *rest = _mm512_and_si512(sum, _mm512_set1_epi32(0xFFFF));
}

// The four texels of each of sixteen samples.
struct Texels16 {
    __m512i p00, p01, p10, p11;
};

// Sixteen samples read with gathers: any texels of the source. A sample's two
// texels of a row are neighbours, so one 64-bit read takes both, half the
// elements four 32-bit gathers would fetch.
__attribute__((target("arch=x86-64-v4"))) inline Texels16 gather16(const void* base, __m512i index, __m512i pitch,
                                                                 __mmask16 live) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odd = _mm512_add_epi32(even, _mm512_set1_epi32(1));
    const __m512i below = _mm512_add_epi32(index, pitch);
    const __mmask8 live_low = __mmask8(live), live_high = __mmask8(live >> 8);
    const __m512i row0_low = _mm512_mask_i32gather_epi64(zero, live_low, _mm512_castsi512_si256(index), base, 4);
    const __m512i row0_high =
        _mm512_mask_i32gather_epi64(zero, live_high, _mm512_extracti64x4_epi64(index, 1), base, 4);
    const __m512i row1_low = _mm512_mask_i32gather_epi64(zero, live_low, _mm512_castsi512_si256(below), base, 4);
    const __m512i row1_high =
        _mm512_mask_i32gather_epi64(zero, live_high, _mm512_extracti64x4_epi64(below, 1), base, 4);
    return {_mm512_permutex2var_epi32(row0_low, even, row0_high), _mm512_permutex2var_epi32(row0_low, odd, row0_high),
            _mm512_permutex2var_epi32(row1_low, even, row1_high), _mm512_permutex2var_epi32(row1_low, odd, row1_high)};
}

// A source row's 32 texels from first on, those at or past the row's end left out.
struct RowRun32 {
    __m512i low, high;
};
__attribute__((target("arch=x86-64-v4"))) inline RowRun32 load_run32(const int32_t* first, __mmask32 in_row) {
    if (in_row == ~__mmask32(0)) return {_mm512_loadu_si512(first), _mm512_loadu_si512(first + 16)};
    return {_mm512_maskz_loadu_epi32(__mmask16(in_row), first),
            _mm512_maskz_loadu_epi32(__mmask16(in_row >> 16), first + 16)};
}
__attribute__((target("arch=x86-64-v4"))) inline __m512i pick_in_run32(const RowRun32& run, __m512i at) {
    return _mm512_permutex2var_epi32(run.low, at, run.high);
}

// The smallest and largest texel coordinates of a group's samples.
struct Extent16 {
    __m512i left;          // the leftmost column in every lane
    uint32_t top, bottom;  // the rows
};

// The extent of one run's samples: coordinates are affine in the lane, so the
// first and the last live lane have the extremes.
__attribute__((target("arch=x86-64-v4"))) inline Extent16 run_extent16(__m512i x0, __m512i y0, __m512i last_live) {
    const __m512i y_first = _mm512_broadcastd_epi32(_mm512_castsi512_si128(y0));
    const __m512i y_last = _mm512_permutexvar_epi32(last_live, y0);
    return {_mm512_min_epu32(_mm512_broadcastd_epi32(_mm512_castsi512_si128(x0)), _mm512_permutexvar_epi32(last_live, x0)),
            uint32_t(_mm_cvtsi128_si32(_mm512_castsi512_si128(_mm512_min_epu32(y_first, y_last)))),
            uint32_t(_mm_cvtsi128_si32(_mm512_castsi512_si128(_mm512_max_epu32(y_first, y_last))))};
}

// The extent of two runs' samples side by side in the lanes: ends names, in
// each group of four lanes, the four lanes where the two runs begin and end.
// Every lane: the least and the most of its group of four lanes.
__attribute__((target("arch=x86-64-v4"))) inline __m512i least_of_four(__m512i v) {
    v = _mm512_min_epu32(v, _mm512_shuffle_epi32(v, _MM_PERM_BADC));
    return _mm512_min_epu32(v, _mm512_shuffle_epi32(v, _MM_PERM_CDAB));
}
__attribute__((target("arch=x86-64-v4"))) inline __m512i most_of_four(__m512i v) {
    v = _mm512_max_epu32(v, _mm512_shuffle_epi32(v, _MM_PERM_BADC));
    return _mm512_max_epu32(v, _mm512_shuffle_epi32(v, _MM_PERM_CDAB));
}

__attribute__((target("arch=x86-64-v4"))) inline Extent16 pair_extent16(__m512i x0, __m512i y0, __m512i ends) {
    const __m512i y_ends = _mm512_permutexvar_epi32(ends, y0);
    return {least_of_four(_mm512_permutexvar_epi32(ends, x0)),
            uint32_t(_mm_cvtsi128_si32(_mm512_castsi512_si128(least_of_four(y_ends)))),
            uint32_t(_mm_cvtsi128_si32(_mm512_castsi512_si128(most_of_four(y_ends))))};
}

// Where the mesh is smooth, sixteen neighbouring samples read texels from at
// most 32 neighbouring columns of a few neighbouring rows: each of those rows
// is read with plain loads and the samples' texels picked out of it, cheaper
// than gathers on processors whose gathers are slow. False (nothing read)
// when the samples spread wider.
__attribute__((target("arch=x86-64-v4"))) inline bool read_near16(const int32_t* words, uint32_t pitch, uint32_t width,
                                                             __m512i x0, __m512i y0, __mmask16 live,
                                                             const Extent16& extent, Texels16* texels) {
    const __m512i column = _mm512_sub_epi32(x0, extent.left);
    if (_mm512_mask_cmple_epu32_mask(live, column, _mm512_set1_epi32(30)) != live) return false;
    if (extent.bottom - extent.top > kMostRowsApart) return false;
    // Every live sample's right texel lies inside its row (the caller
    // checked), so the loads leave out only texels nobody reads.
    const uint32_t first_x = uint32_t(_mm_cvtsi128_si32(_mm512_castsi512_si128(extent.left)));
    const uint32_t in_row_count = width - first_x;
    const __mmask32 in_row = in_row_count >= 32 ? ~__mmask32(0) : __mmask32((1u << in_row_count) - 1);
    const __m512i right_column = _mm512_add_epi32(column, _mm512_set1_epi32(1));
    const int32_t* row_start = words + uint64_t(extent.top) * pitch + first_x;
    Texels16 p{};
    __mmask16 above = 0;  // the samples whose upper row is the one before
    for (uint32_t y = extent.top; y <= extent.bottom + 1; ++y, row_start += pitch) {
        const __mmask16 here = _mm512_mask_cmpeq_epi32_mask(live, y0, _mm512_set1_epi32(int(y)));
        const RowRun32 run = load_run32(row_start, in_row);
        const __m512i left = pick_in_run32(run, column), right = pick_in_run32(run, right_column);
        p.p00 = _mm512_mask_mov_epi32(p.p00, here, left);
        p.p01 = _mm512_mask_mov_epi32(p.p01, here, right);
        p.p10 = _mm512_mask_mov_epi32(p.p10, above, left);
        p.p11 = _mm512_mask_mov_epi32(p.p11, above, right);
        above = here;
    }
    *texels = p;
    return true;
}

// Sixteen samples at whole 1/256 texel coordinates (s_whole, t_whole), the
// lanes in live sampling, filtered; extent holds their coordinates.
__attribute__((target("arch=x86-64-v4"), always_inline)) inline __m512i sample16(const int32_t* words, uint32_t pitch, uint32_t width,
                                                                __m512i s_whole, __m512i t_whole, __mmask16 live,
                                                                const Extent16& extent) {
    const __m512i x0 = _mm512_srli_epi32(s_whole, 8), y0 = _mm512_srli_epi32(t_whole, 8);
    Texels16 p;
    if (!read_near16(words, pitch, width, x0, y0, live, extent, &p)) {
        const __m512i row_words = _mm512_set1_epi32(int(pitch));
        p = gather16(words, _mm512_add_epi32(_mm512_mullo_epi32(y0, row_words), x0), row_words, live);
    }
    // The filter's weight, a coordinate's low byte, in both 16-bit halves of the lane.
    const __m512i low_byte_twice =
        _mm512_set4_epi32(int(0x800C800Cu), int(0x80088008u), int(0x80048004u), int(0x80008000u));
    const __m512i fx = _mm512_shuffle_epi8(s_whole, low_byte_twice);
    const __m512i fy = _mm512_shuffle_epi8(t_whole, low_byte_twice);
    return lerp16(lerp16(p.p00, p.p01, fx), lerp16(p.p10, p.p11, fx), fy);
}

// Bytes 2 1 0 3 of each pixel: red and blue exchanged.
__attribute__((target("arch=x86-64-v4"))) inline __m512i swap_order16() {
    return _mm512_set4_epi32(0x0F0C0D0E, 0x0B08090A, 0x07040506, 0x03000102);
}

__attribute__((target("arch=x86-64-v4"))) void span_avx512(const PixelPlane& input, bool swap, uint32_t* out,
                                                           uint32_t count, int64_t s, int64_t s_step, int64_t t,
                                                           int64_t t_step) {
    if (!vector_indexable(input)) return span_baseline(input, swap, out, count, s, s_step, t, t_step);
    constexpr uint32_t kLanes = 16;
    const __m512i rest_mask = _mm512_set1_epi32(0xFFFF);
    __m512i s_whole, s_rest, t_whole, t_rest;
    start_lanes16(s, s_step, &s_whole, &s_rest);
    start_lanes16(t, t_step, &t_whole, &t_rest);
    const SplitCoordinate ds = split(s_step * kLanes), dt = split(t_step * kLanes);
    const __m512i ds_whole = _mm512_set1_epi32(ds.whole), ds_rest = _mm512_set1_epi32(int(ds.rest));
    const __m512i dt_whole = _mm512_set1_epi32(dt.whole), dt_rest = _mm512_set1_epi32(int(dt.rest));
    const uint32_t pitch = input.row_pitch / 4;
    const auto* words = reinterpret_cast<const int32_t*>(input.data);
    for (uint32_t done = 0; done < count; done += kLanes) {
        const uint32_t left = count - done;
        // The last group's lanes past the span read nothing and write nothing.
        const __mmask16 live = left >= kLanes ? __mmask16(0xFFFF) : __mmask16((1u << left) - 1);
        const __m512i last_live = _mm512_set1_epi32(int(std::min(left, kLanes) - 1));
        const Extent16 extent =
            run_extent16(_mm512_srli_epi32(s_whole, 8), _mm512_srli_epi32(t_whole, 8), last_live);
        __m512i texel = sample16(words, pitch, input.width, s_whole, t_whole, live, extent);
        if (swap) texel = _mm512_shuffle_epi8(texel, swap_order16());
        _mm512_mask_storeu_epi32(out + done, live, texel);
        s_rest = _mm512_add_epi32(s_rest, ds_rest);
        s_whole = _mm512_add_epi32(_mm512_add_epi32(s_whole, ds_whole), _mm512_srli_epi32(s_rest, 16));
        s_rest = _mm512_and_si512(s_rest, rest_mask);
        t_rest = _mm512_add_epi32(t_rest, dt_rest);
        t_whole = _mm512_add_epi32(_mm512_add_epi32(t_whole, dt_whole), _mm512_srli_epi32(t_rest, 16));
        t_rest = _mm512_and_si512(t_rest, rest_mask);
    }
}

// Run a, and run b in the lanes left free by a's last group when it fits
// there: short runs side by side in one row then fill one group instead of
// two. Returns whether b was drawn.
__attribute__((target("arch=x86-64-v4"))) bool pair_avx512(const PixelPlane& input, bool swap, const BilinearRun& a,
                                                           const BilinearRun& b) {
    constexpr uint32_t kLanes = 16;
    const uint32_t a_last = a.count % kLanes ? a.count % kLanes : kLanes;  // a's samples in its last group
    const uint32_t a_full = a.count - a_last;
    if (!vector_indexable(input) || a_last + b.count > kLanes || a.count == 0 || b.count == 0) {
        span_avx512(input, swap, a.out, a.count, a.s, a.s_step, a.t, a.t_step);
        return false;
    }
    if (a_full) span_avx512(input, swap, a.out, a_full, a.s, a.s_step, a.t, a.t_step);
    // Lane j holds a's sample a_full + j below a_last, b's sample j - a_last from there.
    __m512i rest, a_s, a_t, b_s, b_t;
    start_lanes16(a.s + a.s_step * a_full, a.s_step, &a_s, &rest);
    start_lanes16(a.t + a.t_step * a_full, a.t_step, &a_t, &rest);
    start_lanes16(b.s - b.s_step * a_last, b.s_step, &b_s, &rest);
    start_lanes16(b.t - b.t_step * a_last, b.t_step, &b_t, &rest);
    const __mmask16 a_lanes = __mmask16((1u << a_last) - 1);
    const __mmask16 b_lanes = __mmask16(((1u << b.count) - 1) << a_last);
    const __m512i s_whole = _mm512_mask_blend_epi32(b_lanes, a_s, b_s);
    const __m512i t_whole = _mm512_mask_blend_epi32(b_lanes, a_t, b_t);
    // The extremes lie where each run begins and ends.
    const int first = 0, a_end = int(a_last - 1), b_first = int(a_last), b_end = int(a_last + b.count - 1);
    const __m512i ends = _mm512_set4_epi32(b_end, b_first, a_end, first);
    const Extent16 extent = pair_extent16(_mm512_srli_epi32(s_whole, 8), _mm512_srli_epi32(t_whole, 8), ends);
    __m512i texel = sample16(reinterpret_cast<const int32_t*>(input.data), input.row_pitch / 4, input.width, s_whole,
                             t_whole, __mmask16(a_lanes | b_lanes), extent);
    if (swap) texel = _mm512_shuffle_epi8(texel, swap_order16());
    _mm512_mask_storeu_epi32(a.out + a_full, a_lanes, texel);
    _mm512_mask_storeu_epi32(b.out, __mmask16((1u << b.count) - 1), _mm512_maskz_compress_epi32(b_lanes, texel));
    return true;
}

}  // namespace

void draw_bilinear_span(const PixelPlane& input, bool swap, uint32_t* out, uint32_t count, int64_t s, int64_t s_step,
                        int64_t t, int64_t t_step, KernelLevel level) {
    switch (level) {
        case KernelLevel::Avx512:
            return span_avx512(input, swap, out, count, s, s_step, t, t_step);
        case KernelLevel::Avx2:
            return span_avx2(input, swap, out, count, s, s_step, t, t_step);
        case KernelLevel::Baseline:
            break;
    }
    span_baseline(input, swap, out, count, s, s_step, t, t_step);
}

bool draw_bilinear_runs(const PixelPlane& input, bool swap, const BilinearRun& a, const BilinearRun& b,
                        KernelLevel level) {
    if (level == KernelLevel::Avx512) return pair_avx512(input, swap, a, b);
    draw_bilinear_span(input, swap, a.out, a.count, a.s, a.s_step, a.t, a.t_step, level);
    return false;
}

}  // namespace HLX
