/*
 * Scales and blends 32-bit pictures on the CPU. Float texel coordinates are turned into
 * 1/256-texel integers here and handed to the header's inline sampler, which clamps and filters;
 * the scaler goes through that path once per output pixel. The overlay blend does not filter: it
 * picks one overlay texel per picture pixel and writes the result in place.
 */
#include "gpu/PixelSampling.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace HLX {
namespace {

// Steps by row_pitch in bytes, since a row may be padded beyond width * 4.
const uint32_t* row(const PixelPlane& plane, uint32_t y) {
    return reinterpret_cast<const uint32_t*>(plane.data + uint64_t(y) * plane.row_pitch);
}

}  // namespace

uint32_t sample_bilinear(const PixelPlane& plane, float x, float y) {
    // NaN and huge values would make the conversion to fixed point undefined.
    auto fixed = [](float v, uint32_t size) {
        // Written as a negated test so that NaN, which fails every comparison, also lands on 0.
        if (!(v > 0)) return 0;
        // 1.5 becomes 384; anything from size upwards becomes size * 256, which the sampler then
        // clamps to the last texel.
        return v >= float(size) ? int32_t(size) << 8 : int32_t(std::lround(v * 256.0f));
    };
    return sample_bilinear_fixed(plane, fixed(x, plane.width), fixed(y, plane.height));
}

void resample_bilinear(const PixelPlane& plane, uint32_t* out, uint32_t width, uint32_t height) {
    if (plane.width == width && plane.height == height) {
        for (uint32_t y = 0; y < height; ++y) std::memcpy(out + size_t(y) * width, row(plane, y), size_t(width) * 4);
        return;
    }
    // The half-pixel shifts line up pixel centres: from 4 texels to 2 pixels sx is 2, so pixel 0
    // samples at 0.5 * 2 - 0.5 = 0.5, midway between texels 0 and 1.
    const float sx = float(plane.width) / float(width), sy = float(plane.height) / float(height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            out[size_t(y) * width + x] =
                sample_bilinear(plane, (float(x) + 0.5f) * sx - 0.5f, (float(y) + 0.5f) * sy - 0.5f);
}

void blend_over(uint32_t* picture, uint32_t width, uint32_t height, const PixelPlane& overlay, bool swap) {
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t oy = uint32_t(uint64_t(y) * overlay.height / height);
        const uint32_t* over = row(overlay, oy);
        uint32_t* out = picture + size_t(y) * width;
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t o = over[uint64_t(x) * overlay.width / width];
            const uint32_t a = o >> 24;
            if (a == 0) continue;  // the cleared background: the picture shows through
            if (swap) o = swap_red_blue(o);
            const uint32_t p = out[x];
            uint32_t mixed = std::max(a, p >> 24) << 24;
            for (int shift = 0; shift < 24; shift += 8) {
                // Adding 127 rounds to nearest: overlay 200 over 100 at alpha 128 gives (25600 +
                // 12700 + 127) / 255 = 150.
                const uint32_t c = (((o >> shift) & 0xFF) * a + ((p >> shift) & 0xFF) * (255 - a) + 127) / 255;
                mixed |= c << shift;
            }
            out[x] = mixed;
        }
    }
}

}  // namespace HLX
