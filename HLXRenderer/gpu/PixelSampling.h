#pragma once
// Reading four-channel 8-bit pictures the way the graphics passes sample them:
// bilinear filtering with edge clamping at texel centres, and alpha blending
// of an overlay. Pixels stay 32-bit words in their texture's channel order.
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
// The same with coordinates in 1/256 texel (the filter's precision).
uint32_t sample_bilinear_fixed(const PixelPlane& plane, int32_t x, int32_t y);

// Scales plane to width x height into out (tightly packed). The same size is a
// plain copy, so the picture passes through unchanged.
void resample_bilinear(const PixelPlane& plane, uint32_t* out, uint32_t width, uint32_t height);

// Blends overlay (scaled to fit) over picture with the overlay's alpha; the
// result's alpha is the larger of the two, so overlay text stays visible on
// transparent content. swap_red_blue when the overlay's channel order differs.
void blend_over(uint32_t* picture, uint32_t width, uint32_t height, const PixelPlane& overlay, bool swap_red_blue);

// Exchanges the bytes 0 and 2 of a pixel (RGBA <-> BGRA).
inline uint32_t swap_red_blue(uint32_t p) {
    return (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
}

}  // namespace HLX
