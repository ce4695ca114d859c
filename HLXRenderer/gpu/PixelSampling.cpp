#include "gpu/PixelSampling.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace HLX {
namespace {

const uint32_t* row(const PixelPlane& plane, uint32_t y) {
    return reinterpret_cast<const uint32_t*>(plane.data + uint64_t(y) * plane.row_pitch);
}

uint32_t mix(uint32_t a, uint32_t b, uint32_t c, uint32_t d, float fx, float fy) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float top = float((a >> shift) & 0xFF) * (1 - fx) + float((b >> shift) & 0xFF) * fx;
        const float bottom = float((c >> shift) & 0xFF) * (1 - fx) + float((d >> shift) & 0xFF) * fx;
        const float v = top * (1 - fy) + bottom * fy;
        out |= uint32_t(std::lround(std::clamp(v, 0.0f, 255.0f))) << shift;
    }
    return out;
}

}  // namespace

uint32_t sample_bilinear(const PixelPlane& plane, float x, float y) {
    const float max_x = float(plane.width - 1), max_y = float(plane.height - 1);
    // NaN fails both comparisons of clamp's contract: make it a clean 0 first.
    x = std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, max_x);
    y = std::isnan(y) ? 0.0f : std::clamp(y, 0.0f, max_y);
    const uint32_t x0 = uint32_t(x), y0 = uint32_t(y);
    const uint32_t x1 = std::min(x0 + 1, plane.width - 1), y1 = std::min(y0 + 1, plane.height - 1);
    const float fx = x - float(x0), fy = y - float(y0);
    const uint32_t* r0 = row(plane, y0);
    const uint32_t* r1 = row(plane, y1);
    if (fx == 0 && fy == 0) return r0[x0];
    return mix(r0[x0], r0[x1], r1[x0], r1[x1], fx, fy);
}

void resample_bilinear(const PixelPlane& plane, uint32_t* out, uint32_t width, uint32_t height) {
    if (plane.width == width && plane.height == height) {
        for (uint32_t y = 0; y < height; ++y) std::memcpy(out + size_t(y) * width, row(plane, y), size_t(width) * 4);
        return;
    }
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
                const uint32_t c = (((o >> shift) & 0xFF) * a + ((p >> shift) & 0xFF) * (255 - a) + 127) / 255;
                mixed |= c << shift;
            }
            out[x] = mixed;
        }
    }
}

}  // namespace HLX
