#pragma once
// Pixel formats of the CPU textures and the layout rules that go with them.
#include <cstdint>

namespace plat::gpu {

enum class PixelFormat : uint32_t {
    Unknown = 0,
    R8G8B8A8_UNORM,  // 8-bit R, G, B, A in memory order
    B8G8R8A8_UNORM,  // 8-bit B, G, R, A in memory order
    R8_UNORM,
    R16_UNORM,
    R8G8_UNORM,
    R16G16_UNORM,
    NV12,  // 8-bit luma plane, then one interleaved U/V plane at half resolution
    P010,  // as NV12 with 16-bit samples (10 significant bits at the top)
    P016,  // as NV12 with 16-bit samples, all 16 bits significant
};

// Planes of a format: 1, or 2 for NV12, P010 and P016.
uint32_t plane_count(PixelFormat format);
bool is_planar(PixelFormat format);
// Bytes that one row of the given plane needs at this width (no padding).
uint32_t plane_row_bytes(PixelFormat format, uint32_t plane, uint32_t width);
// Rows of the given plane at this height.
uint32_t plane_rows(PixelFormat format, uint32_t plane, uint32_t height);
// Planar formats need even sizes and even copy positions.
bool needs_even_size(PixelFormat format);
const char* format_name(PixelFormat format);

}  // namespace plat::gpu
