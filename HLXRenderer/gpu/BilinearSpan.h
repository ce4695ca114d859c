#pragma once
// The inner loop of the foveated scaling pass: a run of output pixels whose
// texel coordinates step by a constant, every sample with its four texels
// inside the source. Built for three instruction-set levels (the colour
// kernel's levels, and its switch picks one); every level gives the same
// bytes, as the arithmetic is integer throughout.
#include <cstdint>

#include "gpu/PixelSampling.h"
#include "plat/gpu/color_convert.h"

namespace HLX {

// Coordinates in 1/2^24 texel: pixel i samples at (s + i * s_step, t + i * t_step),
// rounded to the filter's 1/256 texel. The caller checks that every sample lies
// at least one texel inside the right and bottom edges and not left of or above
// the first texel. swap exchanges red and blue.
void draw_bilinear_span(const PixelPlane& input, bool swap, uint32_t* out, uint32_t count, int64_t s, int64_t s_step,
                        int64_t t, int64_t t_step, plat::gpu::KernelLevel level);

// One such run: count pixels from out on.
struct BilinearRun {
    uint32_t* out;
    uint32_t count;
    int64_t s, s_step, t, t_step;
};

// Draws run a, and run b with it where that saves work (returns whether it
// drew b): a row's runs between the mesh's edges are often a few pixels
// long, and two side by side fill the vector lanes better. The pixels are
// those of two draw_bilinear_span calls, a's first.
bool draw_bilinear_runs(const PixelPlane& input, bool swap, const BilinearRun& a, const BilinearRun& b,
                        plat::gpu::KernelLevel level);

}  // namespace HLX
