#include "plat/gpu/semi_planar.h"

#include <cstddef>
#include <cstring>

namespace plat::gpu {

namespace {

// Plain loops the compiler vectorises (the file is built with -O3); an AVX2
// clone beside the baseline is picked at load time. Every clone gives the same bytes.
__attribute__((target_clones("default", "arch=x86-64-v3"))) void split_row8(const uint8_t* uv, uint8_t* u, uint8_t* v,
                                                                            uint32_t n) {
    for (uint32_t x = 0; x < n; ++x) {
        u[x] = uv[2 * x];
        v[x] = uv[2 * x + 1];
    }
}

__attribute__((target_clones("default", "arch=x86-64-v3"))) void top_bytes_row16(const uint16_t* src, uint8_t* dst,
                                                                                 uint32_t n) {
    for (uint32_t x = 0; x < n; ++x) dst[x] = static_cast<uint8_t>(src[x] >> 8);
}

__attribute__((target_clones("default", "arch=x86-64-v3"))) void split_row16(const uint16_t* uv, uint8_t* u,
                                                                             uint8_t* v, uint32_t n) {
    for (uint32_t x = 0; x < n; ++x) {
        u[x] = static_cast<uint8_t>(uv[2 * x] >> 8);
        v[x] = static_cast<uint8_t>(uv[2 * x + 1] >> 8);
    }
}

const uint8_t* row(const uint8_t* plane, uint32_t pitch, uint32_t y) {
    return plane + static_cast<size_t>(pitch) * y;
}

uint8_t* row(uint8_t* plane, int pitch, uint32_t y) {
    return plane + static_cast<ptrdiff_t>(pitch) * y;
}

bool fits(const SemiPlanarImage& src, const YuvImage& dst) {
    if (!src.luma || !src.chroma || (src.sample_bytes != 1 && src.sample_bytes != 2)) return false;
    if (src.width == 0 || src.height == 0 || (src.width | src.height) & 1u) return false;
    if (src.width != dst.width || src.height != dst.height) return false;
    if (static_cast<uint64_t>(src.pitch) < static_cast<uint64_t>(src.width) * src.sample_bytes) return false;
    for (int p = 0; p < 3; ++p) {
        const uint32_t needed = p == 0 ? dst.width : dst.width / 2;
        if (!dst.planes[p] || dst.pitches[p] < static_cast<int>(needed)) return false;
    }
    return true;
}

}  // namespace

bool split_semi_planar(const SemiPlanarImage& src, const YuvImage& dst) {
    if (!fits(src, dst)) return false;
    const uint32_t half = src.width / 2;
    for (uint32_t y = 0; y < src.height; ++y) {
        const uint8_t* in = row(src.luma, src.pitch, y);
        uint8_t* out = row(dst.planes[0], dst.pitches[0], y);
        if (src.sample_bytes == 1)
            std::memcpy(out, in, src.width);
        else
            top_bytes_row16(reinterpret_cast<const uint16_t*>(in), out, src.width);
    }
    for (uint32_t y = 0; y < src.height / 2; ++y) {
        const uint8_t* in = row(src.chroma, src.pitch, y);
        uint8_t* u = row(dst.planes[1], dst.pitches[1], y);
        uint8_t* v = row(dst.planes[2], dst.pitches[2], y);
        if (src.sample_bytes == 1)
            split_row8(in, u, v, half);
        else
            split_row16(reinterpret_cast<const uint16_t*>(in), u, v, half);
    }
    return true;
}

}  // namespace plat::gpu
