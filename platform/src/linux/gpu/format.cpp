/*
 * Answers layout questions about pixel formats: how many planes, how many bytes in a row and how
 * many rows. The functions are pure lookups without state, and is_planar() is the base for the
 * plane count, the even-size rule and the chroma height.
 */
#include "plat/gpu/format.h"

namespace plat::gpu {

// Unknown also reports one plane, but its row bytes and rows are both 0.
uint32_t plane_count(PixelFormat format) {
    return is_planar(format) ? 2 : 1;
}

bool is_planar(PixelFormat format) {
    return format == PixelFormat::NV12 || format == PixelFormat::P010 || format == PixelFormat::P016;
}

// Two-plane formats share one chroma pair among 2x2 pixels, so odd sizes would lose a column or
// row.
bool needs_even_size(PixelFormat format) {
    return is_planar(format);
}

uint32_t plane_row_bytes(PixelFormat format, uint32_t plane, uint32_t width) {
    switch (format) {
        case PixelFormat::R8G8B8A8_UNORM:
        case PixelFormat::B8G8R8A8_UNORM:
        case PixelFormat::R16G16_UNORM:
            return plane == 0 ? width * 4 : 0;
        case PixelFormat::R8_UNORM:
            return plane == 0 ? width : 0;
        case PixelFormat::R16_UNORM:
        case PixelFormat::R8G8_UNORM:
            return plane == 0 ? width * 2 : 0;
        case PixelFormat::NV12:
            // The chroma plane holds width/2 U/V pairs of two bytes: as wide as luma.
            return plane < 2 ? width : 0;
        case PixelFormat::P010:
        // Samples take two bytes in both formats, so a width of 1920 gives 3840 bytes for luma and
        // chroma alike.
        case PixelFormat::P016:
            return plane < 2 ? width * 2 : 0;
        case PixelFormat::Unknown:
            break;
    }
    return 0;
}

// A height of 1080 gives 540 chroma rows. Planes that do not exist have 0 rows.
uint32_t plane_rows(PixelFormat format, uint32_t plane, uint32_t height) {
    if (plane == 0) return format == PixelFormat::Unknown ? 0 : height;
    if (plane == 1 && is_planar(format)) return height / 2;
    return 0;
}

// Never null: values without a case fall through to "Unknown".
const char* format_name(PixelFormat format) {
    switch (format) {
        case PixelFormat::R8G8B8A8_UNORM:
            return "R8G8B8A8_UNORM";
        case PixelFormat::B8G8R8A8_UNORM:
            return "B8G8R8A8_UNORM";
        case PixelFormat::R8_UNORM:
            return "R8_UNORM";
        case PixelFormat::R16_UNORM:
            return "R16_UNORM";
        case PixelFormat::R8G8_UNORM:
            return "R8G8_UNORM";
        case PixelFormat::R16G16_UNORM:
            return "R16G16_UNORM";
        case PixelFormat::NV12:
            return "NV12";
        case PixelFormat::P010:
            return "P010";
        case PixelFormat::P016:
            return "P016";
        case PixelFormat::Unknown:
            break;
    }
    return "Unknown";
}

}  // namespace plat::gpu
