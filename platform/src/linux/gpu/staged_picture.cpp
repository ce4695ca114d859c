/*
 * Registers as a texture's copy sink while it lives and converts the RGBA or BGRA source handed to
 * take_copy into its own picture.
 */
#include "plat/gpu/staged_picture.h"

namespace plat::gpu {

StagedPicture::StagedPicture(Texture2D& texture) {
    texture.AddRef();
    texture_ = Ref<Texture2D>::adopt(&texture);
    texture.set_copy_sink(this);
}

StagedPicture::~StagedPicture() {
    // Whoever still holds the texture copies into its memory from now on.
    texture_->set_copy_sink(nullptr);
}

bool StagedPicture::take_copy(const Texture2D& source) {
    // Cleared first, so a refused or failed copy never leaves an earlier picture marked as fresh.
    fresh_ = false;
    const TextureDesc& desc = source.desc();
    if (desc.format != PixelFormat::R8G8B8A8_UNORM && desc.format != PixelFormat::B8G8R8A8_UNORM) return false;
    // The first picture created fixes the size; sources of another size are refused.
    if (!picture_) picture_ = InputPicture::create(desc.width, desc.height);
    if (!picture_ || picture_->width() != desc.width || picture_->height() != desc.height) return false;
    const RgbImage image{source.plane_data(0), source.row_pitch(), desc.width, desc.height, desc.format};
    fresh_ = picture_->convert_from(image, converter_);
    return fresh_;
}

}  // namespace plat::gpu
