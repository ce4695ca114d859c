#pragma once
// Fills a triangle list into a four-channel 8-bit target the way the graphics
// pipeline does with culling off: pixel centres, the top-left rule on shared
// edges, grid coordinates interpolated over each triangle and the source
// sampled bilinearly at them (clamped at its edges). Positions and grid
// coordinates are in [-1, 1], y and v up.
#include <cstddef>
#include <cstdint>

#include "gpu/FoveationMesh.h"
#include "gpu/PixelSampling.h"

namespace HLX {

struct RasterSource {
    PixelPlane plane;
    bool swap_red_blue = false;  // the source's channel order differs from the target's
};

struct RasterTarget {
    uint8_t* data = nullptr;
    uint32_t row_pitch = 0;  // bytes
    uint32_t width = 0;
    uint32_t height = 0;
};

// Draws vertices [0, count) as triangles, only their parts in rows
// [firstRow, endRow). Any finite coordinates are safe: what falls outside the
// target is cut off.
void draw_mesh(const MeshVertex* vertices, size_t count, const RasterSource& source, const RasterTarget& target,
               uint32_t firstRow, uint32_t endRow);

}  // namespace HLX
