#pragma once
// Two-plane YUV 4:2:0 pictures (NV12, P010, P016: a luma plane, then one plane
// of interleaved U/V pairs at half resolution) into planar 8-bit I420, the form
// the software encoders take: luma rows copied, chroma pairs split, 16-bit
// samples cut to their top byte. Streams that already hold converted pictures
// (the streaming plug-in's colour pass) hand them over this way, so no colour
// conversion happens twice.
#include <cstdint>

#include "plat/gpu/color_convert.h"

namespace plat::gpu {

struct SemiPlanarImage {
    const uint8_t* luma = nullptr;
    const uint8_t* chroma = nullptr;  // U/V pairs, half the rows
    uint32_t pitch = 0;               // bytes per row, both planes
    uint32_t width = 0;               // even
    uint32_t height = 0;              // even
    uint32_t sample_bytes = 1;        // 1 (NV12) or 2 (P010, P016)
};

// Copies the source into a planar picture of the same size. False, and nothing
// written, for a size mismatch, an odd size, a missing plane, a pitch shorter
// than a row, or a sample size other than 1 or 2.
bool split_semi_planar(const SemiPlanarImage& src, const YuvImage& dst);

}  // namespace plat::gpu
