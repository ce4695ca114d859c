/*
 * Keeps a texture's planes in one heap block that the texture frees, and has views hold a counted
 * reference so their texture outlives them.
 */
#include "plat/gpu/texture.h"

#include <cstdlib>

namespace plat::gpu {

Texture2D::Texture2D(const TextureDesc& desc, uint32_t row_pitch, uint64_t size, uint8_t* memory)
    : desc_(desc), row_pitch_(row_pitch), size_(size), memory_(memory) {}

Texture2D::~Texture2D() {
    std::free(memory_);
}

uint8_t* Texture2D::plane_data(uint32_t plane) {
    if (plane >= planes()) return nullptr;
    // The second plane follows height rows of the first; the 64-bit product keeps large sizes from
    // wrapping.
    return memory_ + (plane == 0 ? 0 : uint64_t(row_pitch_) * desc_.height);
}

const uint8_t* Texture2D::plane_data(uint32_t plane) const {
    return const_cast<Texture2D*>(this)->plane_data(plane);
}

TextureView::TextureView(ViewKind kind, Texture2D* texture, PixelFormat format, uint32_t plane)
    : kind_(kind), texture_(texture), format_(format), plane_(plane) {
    texture_->AddRef();
}

TextureView::~TextureView() {
    texture_->Release();
}

}  // namespace plat::gpu
