#pragma once
// Helpers of the GPU pass tests: a device, RGB textures with chosen pixels,
// and reading pixels back.
#include <cstdint>
#include <functional>

#include "plat/gpu/device.h"

namespace gpupass {

plat::gpu::Ref<plat::gpu::Device> make_device();
plat::gpu::Ref<plat::gpu::DeviceContext> context_of(plat::gpu::Device& device);

// An input texture of the host: shader resource and render target binding.
// colour(x, y) gives the pixel as (r, g, b, a) in the low-to-high bytes of
// the result, whatever the texture's channel order.
plat::gpu::Ref<plat::gpu::Texture2D> make_rgb(plat::gpu::Device& device, uint32_t width, uint32_t height,
                                              plat::gpu::PixelFormat format,
                                              const std::function<uint32_t(uint32_t, uint32_t)>& colour);

// The pixel at (x, y) of an RGBA/BGRA texture as (r, g, b, a) low to high.
uint32_t rgba_at(const plat::gpu::Texture2D& texture, uint32_t x, uint32_t y);

inline uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) {
    return r | g << 8 | b << 16 | a << 24;
}

// A smooth test picture with a coloured block in each corner, so orientation
// and channel order show.
uint32_t test_picture(uint32_t x, uint32_t y, uint32_t width, uint32_t height);

}  // namespace gpupass
