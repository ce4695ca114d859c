#pragma once
// Reading four-channel 8-bit pictures the way the graphics passes sample them:
// bilinear filtering with edge clamping at texel centres, and alpha blending
// of an overlay. Pixels stay 32-bit words in their texture's channel order.
#include <algorithm>
#include <cstdint>

namespace HLX {

struct PixelPlane {
    const uint8_t* data = nullptr;
    uint32_t row_pitch = 0;  // bytes
    uint32_t width = 0;
    uint32_t height = 0;
};

// The pixel at texel coordinates (x, y), where (0, 0) is the centre of the
// first texel: filtered between the four nearest texels, clamped at the edges.
uint32_t sample_bilinear(const PixelPlane& plane, float x, float y);

// Scales plane to width x height into out (tightly packed). The same size is a
// plain copy, so the picture passes through unchanged.
void resample_bilinear(const PixelPlane& plane, uint32_t* out, uint32_t width, uint32_t height);

// Blends overlay (scaled to fit) over picture with the overlay's alpha; the
// result's alpha is the larger of the two, so overlay text stays visible on
// transparent content. swap_red_blue when the overlay's channel order differs.
void blend_over(uint32_t* picture, uint32_t width, uint32_t height, const PixelPlane& overlay, bool swap_red_blue);

// Blends two pixels, t/256 of the way from a to b, all four channels at once:
// red/blue and green/alpha each sit in two 16-bit lanes with room for the product.
inline uint32_t lerp_pixel(uint32_t a, uint32_t b, uint32_t t) {
    const uint32_t rb = (((a & 0x00FF00FFu) * (256 - t) + (b & 0x00FF00FFu) * t + 0x00800080u) >> 8) & 0x00FF00FFu;
    const uint32_t ag =
        (((a >> 8) & 0x00FF00FFu) * (256 - t) + ((b >> 8) & 0x00FF00FFu) * t + 0x00800080u) & 0xFF00FF00u;
    return rb | ag;
}

// The same as sample_bilinear with coordinates in 1/256 texel (the filter's
// precision); inline, as the scaling pass calls it for every pixel.
inline uint32_t sample_bilinear_fixed(const PixelPlane& plane, int32_t x, int32_t y) {
    x = std::clamp(x, 0, int32_t(plane.width - 1) << 8);
    y = std::clamp(y, 0, int32_t(plane.height - 1) << 8);
    const uint32_t x0 = uint32_t(x) >> 8, y0 = uint32_t(y) >> 8;
    const uint32_t fx = uint32_t(x) & 0xFF, fy = uint32_t(y) & 0xFF;
    const auto* r0 = reinterpret_cast<const uint32_t*>(plane.data + uint64_t(y0) * plane.row_pitch);
    // At a texel centre (the same-size case) no neighbour is read at all.
    if (fx == 0 && fy == 0) return r0[x0];
    const uint32_t x1 = std::min(x0 + 1, plane.width - 1);
    const auto* r1 =
        reinterpret_cast<const uint32_t*>(plane.data + uint64_t(std::min(y0 + 1, plane.height - 1)) * plane.row_pitch);
    return lerp_pixel(lerp_pixel(r0[x0], r0[x1], fx), lerp_pixel(r1[x0], r1[x1], fx), fy);
}

// Exchanges the bytes 0 and 2 of a pixel (RGBA <-> BGRA).
inline uint32_t swap_red_blue(uint32_t p) {
    return (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
}

}  // namespace HLX
