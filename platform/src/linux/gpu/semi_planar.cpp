/*
 * Splits a frame held as one luma plane and one plane of interleaved chroma pairs into three
 * separate 8-bit planes on the CPU. split_semi_planar first has fits refuse images the loops can't
 * walk, then calls one of two builds of split_rows. The loops check nothing themselves, so they
 * depend on fits having run.
 */
#include "plat/gpu/semi_planar.h"

#include <cstddef>
#include <cstring>

namespace plat::gpu {

namespace {

const uint8_t* row(const uint8_t* plane, uint32_t pitch, uint32_t y) {
    return plane + static_cast<size_t>(pitch) * y;
}

// The pitch is signed because YuvImage holds int pitches; fits has already refused negative ones
// by the time this runs.
uint8_t* row(uint8_t* plane, int pitch, uint32_t y) {
    return plane + static_cast<ptrdiff_t>(pitch) * y;
}

bool fits(const SemiPlanarImage& src, const YuvImage& dst) {
    if (!src.luma || !src.chroma || (src.sample_bytes != 1 && src.sample_bytes != 2)) return false;
    // Chroma has half the width and half the height, so both must be even; the OR has its lowest
    // bit set when either is odd.
    if (src.width == 0 || src.height == 0 || (src.width | src.height) & 1u) return false;
    if (src.width != dst.width || src.height != dst.height) return false;
    // Multiplied in 64 bits, since a 32-bit product could wrap and let a short pitch pass.
    if (static_cast<uint64_t>(src.pitch) < static_cast<uint64_t>(src.width) * src.sample_bytes) return false;
    for (int p = 0; p < 3; ++p) {
        const uint32_t needed = p == 0 ? dst.width : dst.width / 2;
        if (!dst.planes[p] || dst.pitches[p] < static_cast<int>(needed)) return false;
    }
    return true;
}

// Plain loops the compiler vectorises (the file is built with -O3), built for the baseline and
// for AVX2 with the level picked once at run time. Both give the same bytes. (No target_clones:
// its load-time resolvers run before a sanitizer runtime is ready.)
__attribute__((always_inline)) inline void split_rows(const SemiPlanarImage& src, const YuvImage& dst) {
    const uint32_t half = src.width / 2;
    for (uint32_t y = 0; y < src.height; ++y) {
        const uint8_t* in = row(src.luma, src.pitch, y);
        uint8_t* out = row(dst.planes[0], dst.pitches[0], y);
        if (src.sample_bytes == 1) {
            std::memcpy(out, in, src.width);
        } else {
            const auto* in16 = reinterpret_cast<const uint16_t*>(in);
            // The high byte of each 16-bit sample is kept, without rounding: 0x80C0 becomes 0x80.
            for (uint32_t x = 0; x < src.width; ++x) out[x] = static_cast<uint8_t>(in16[x] >> 8);
        }
    }
    for (uint32_t y = 0; y < src.height / 2; ++y) {
        // A chroma row holds width / 2 pairs, as many bytes as a luma row, so one pitch serves
        // both planes.
        const uint8_t* in = row(src.chroma, src.pitch, y);
        uint8_t* u = row(dst.planes[1], dst.pitches[1], y);
        uint8_t* v = row(dst.planes[2], dst.pitches[2], y);
        if (src.sample_bytes == 1) {
            for (uint32_t x = 0; x < half; ++x) {
                u[x] = in[2 * x];
                v[x] = in[2 * x + 1];
            }
        } else {
            const auto* in16 = reinterpret_cast<const uint16_t*>(in);
            for (uint32_t x = 0; x < half; ++x) {
                u[x] = static_cast<uint8_t>(in16[2 * x] >> 8);
                v[x] = static_cast<uint8_t>(in16[2 * x + 1] >> 8);
            }
        }
    }
}

void split_baseline(const SemiPlanarImage& src, const YuvImage& dst) {
    split_rows(src, dst);
}

__attribute__((target("arch=x86-64-v3"))) void split_avx2(const SemiPlanarImage& src, const YuvImage& dst) {
    split_rows(src, dst);
}

using SplitFn = void (*)(const SemiPlanarImage&, const YuvImage&);

SplitFn best_split() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? split_avx2 : split_baseline;
}

}  // namespace

bool split_semi_planar(const SemiPlanarImage& src, const YuvImage& dst) {
    if (!fits(src, dst)) return false;
    static const SplitFn split = best_split();
    split(src, dst);
    return true;
}

}  // namespace plat::gpu
