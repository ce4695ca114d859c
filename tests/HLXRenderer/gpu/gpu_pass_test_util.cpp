/*
 * Makes a device and small RGB textures for the pass tests, and reads pixels back as one 32-bit
 * colour with red in the low byte. Writing and reading both swap red and blue for B8G8R8A8, so
 * tests compare colours without regard to the stored order. Rows are found through the texture's
 * own pitch, which may exceed width * 4.
 */
#include "gpu_pass_test_util.h"

using namespace plat::gpu;

namespace gpupass {

Ref<Device> make_device() {
    AdapterDesc adapter{};
    Ref<Device> device;
    create_device(&adapter, device.put());
    return device;
}

Ref<DeviceContext> context_of(Device& device) {
    Ref<DeviceContext> context;
    device.GetImmediateContext(context.put());
    return context;
}

Ref<Texture2D> make_rgb(Device& device, uint32_t width, uint32_t height, PixelFormat format,
                        const std::function<uint32_t(uint32_t, uint32_t)>& colour) {
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = format;
    desc.bind_flags = kBindShaderResource | kBindRenderTarget;
    Ref<Texture2D> texture;
    device.CreateTexture2D(desc, texture.put());
    // A failed creation returns the empty Ref before any pixel is touched.
    if (!texture) return texture;
    const bool bgra = format == PixelFormat::B8G8R8A8_UNORM;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = texture->plane_data(0) + uint64_t(y) * texture->row_pitch();
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t c = colour(x, y);
            // For B8G8R8A8, rgba(230, 30, 200) stores 200, 30, 230, 255; otherwise 230, 30, 200,
            // 255.
            row[4 * x + 0] = uint8_t(bgra ? c >> 16 : c);
            row[4 * x + 1] = uint8_t(c >> 8);
            row[4 * x + 2] = uint8_t(bgra ? c : c >> 16);
            row[4 * x + 3] = uint8_t(c >> 24);
        }
    }
    return texture;
}

uint32_t rgba_at(const Texture2D& texture, uint32_t x, uint32_t y) {
    const uint8_t* p = texture.plane_data(0) + uint64_t(y) * texture.row_pitch() + 4 * x;
    const bool bgra = texture.desc().format == PixelFormat::B8G8R8A8_UNORM;
    return rgba(bgra ? p[2] : p[0], p[1], bgra ? p[0] : p[2], p[3]);
}

uint32_t test_picture(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    const uint32_t bw = width / 4, bh = height / 4;
    if (x < bw && y < bh) return rgba(230, 30, 30, 255);                    // red, top left
    if (x >= width - bw && y < bh) return rgba(30, 200, 40, 200);           // green, top right
    if (x < bw && y >= height - bh) return rgba(40, 40, 220, 100);          // blue, bottom left
    if (x >= width - bw && y >= height - bh) return rgba(240, 220, 40, 0);  // yellow, bottom right
    // Red grows to the right and green downwards, both below 255; blue stays within 60 to 186, and
    // alpha wraps at 256.
    return rgba(x * 255 / width, y * 255 / height, (x + y) * 127 / (width + height) + 60, (x * 7 + y) & 0xFF);
}

}  // namespace gpupass
