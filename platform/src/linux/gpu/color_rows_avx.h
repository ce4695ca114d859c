#pragma once
// The 8-bit forms (I420 and NV12, BT.709 or YCoCg, with or without alpha) in
// explicit AVX2 and AVX-512 code. The plain loops, as the compiler vectorises
// them, widen every sample to 32 bits and multiply there, and read the rows
// twice (luma, then chroma); these weigh the bytes with byte and word
// multiply-adds and take luma, alpha and chroma on one read of the two rows.
// The arithmetic is the plain loops' exactly: every level gives the same bytes.
// GCC 12's AVX-512 header leaves its "undefined" vectors uninitialised on
// purpose, which its own flow warning then reports wherever they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <cstdint>

#include "color_rows.h"

namespace plat::gpu::color_rows {

#pragma GCC push_options
#pragma GCC target("arch=x86-64-v3")
namespace avx2 {

using V = __m256i;
inline constexpr uint32_t kVectorPixels = 8;

inline V load(const uint32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const V*>(p));
}
inline void store(uint8_t* p, V v) {
    _mm256_storeu_si256(reinterpret_cast<V*>(p), v);
}
inline V dwords(int32_t d) {
    return _mm256_set1_epi32(d);
}
inline V qwords(int64_t q) {
    return _mm256_set1_epi64x(q);
}
inline V lanes(uint64_t low, uint64_t high) {
    return _mm256_broadcastsi128_si256(_mm_set_epi64x(int64_t(high), int64_t(low)));
}
inline V add16(V a, V b) {
    return _mm256_add_epi16(a, b);
}
inline V add32(V a, V b) {
    return _mm256_add_epi32(a, b);
}
inline V bit_xor(V a, V b) {
    return _mm256_xor_si256(a, b);
}
inline V shift_right(V a, int bits) {
    return _mm256_sra_epi32(a, _mm_cvtsi32_si128(bits));
}
inline V alpha_of(V pixels) {
    return _mm256_srli_epi32(pixels, 24);
}
// Unsigned bytes of a times signed bytes of b, adjacent products summed to 16 bits.
inline V maddubs(V a, V b) {
    return _mm256_maddubs_epi16(a, b);
}
inline V madd16(V a, V b) {
    return _mm256_madd_epi16(a, b);
}
inline V shuffle_bytes(V a, V order) {
    return _mm256_shuffle_epi8(a, order);
}
inline V swap_pairs(V a) {
    return _mm256_shuffle_epi32(a, 0xb1);
}
inline V odd_from(V even, V odd) {
    return _mm256_blend_epi32(even, odd, 0xaa);
}
// Four vectors of 32-bit values in 0..255 to one vector of bytes in order.
inline V pack4(V a, V b, V c, V d) {
    const V packed = _mm256_packus_epi16(_mm256_packus_epi32(a, b), _mm256_packus_epi32(c, d));
    return _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}
// Interleaved U/V bytes to the two planes of I420.
inline void store_planar(uint8_t* u, uint8_t* v, V uv) {
    const V split = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(uv, lanes(0x0e0c0a0806040200ull, 0x0f0d0b0907050301ull)),
                                             0xd8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(u), _mm256_castsi256_si128(split));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v), _mm256_extracti128_si256(split, 1));
}

#include "color_rows_vector.inc"

}  // namespace avx2
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("arch=x86-64-v4")
namespace avx512 {

using V = __m512i;
inline constexpr uint32_t kVectorPixels = 16;

inline V load(const uint32_t* p) {
    return _mm512_loadu_si512(p);
}
inline void store(uint8_t* p, V v) {
    _mm512_storeu_si512(p, v);
}
inline V dwords(int32_t d) {
    return _mm512_set1_epi32(d);
}
inline V qwords(int64_t q) {
    return _mm512_set1_epi64(q);
}
inline V lanes(uint64_t low, uint64_t high) {
    return _mm512_broadcast_i32x4(_mm_set_epi64x(int64_t(high), int64_t(low)));
}
inline V add16(V a, V b) {
    return _mm512_add_epi16(a, b);
}
inline V add32(V a, V b) {
    return _mm512_add_epi32(a, b);
}
inline V bit_xor(V a, V b) {
    return _mm512_xor_si512(a, b);
}
inline V shift_right(V a, int bits) {
    return _mm512_sra_epi32(a, _mm_cvtsi32_si128(bits));
}
inline V alpha_of(V pixels) {
    return _mm512_srli_epi32(pixels, 24);
}
inline V maddubs(V a, V b) {
    return _mm512_maddubs_epi16(a, b);
}
inline V madd16(V a, V b) {
    return _mm512_madd_epi16(a, b);
}
inline V shuffle_bytes(V a, V order) {
    return _mm512_shuffle_epi8(a, order);
}
inline V swap_pairs(V a) {
    return _mm512_shuffle_epi32(a, _MM_PERM_CDAB);
}
inline V odd_from(V even, V odd) {
    return _mm512_mask_blend_epi32(0xaaaa, even, odd);
}
inline V pack4(V a, V b, V c, V d) {
    const V packed = _mm512_packus_epi16(_mm512_packus_epi32(a, b), _mm512_packus_epi32(c, d));
    return _mm512_permutexvar_epi32(_mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15), packed);
}
inline void store_planar(uint8_t* u, uint8_t* v, V uv) {
    const V split = _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7),
                                             _mm512_shuffle_epi8(uv, lanes(0x0e0c0a0806040200ull, 0x0f0d0b0907050301ull)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(u), _mm512_castsi512_si256(split));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(v), _mm512_extracti64x4_epi64(split, 1));
}

#include "color_rows_vector.inc"

}  // namespace avx512
#pragma GCC pop_options

}  // namespace plat::gpu::color_rows
