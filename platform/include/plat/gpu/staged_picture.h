#pragma once
// An encoder input texture's content as the encoder takes it: a whole copy of
// an RGBA/BGRA picture into the texture is converted straight into a YUV
// picture, and the texture's own memory is left alone. The kit then hands the
// picture to its encode ring without converting (or copying) again.
//
// The picture is fresh from a taken copy until the kit takes it, the texture
// is handed out again (forget_copy) or another write reaches the texture; a
// kit that finds it stale converts the texture's memory as before.
#include <cstdint>
#include <memory>

#include "plat/gpu/color_convert.h"
#include "plat/gpu/encoder_core.h"
#include "plat/gpu/texture.h"

namespace plat::gpu {

class StagedPicture final : public CopySink {
public:
    // Becomes the texture's sink until destroyed.
    explicit StagedPicture(Texture2D& texture);
    ~StagedPicture() override;
    StagedPicture(const StagedPicture&) = delete;
    StagedPicture& operator=(const StagedPicture&) = delete;

    bool take_copy(const Texture2D& source) override;
    void forget_copy() override { fresh_ = false; }

    bool fresh() const { return fresh_; }
    // The converted picture; the kit may swap it for another of the same size
    // and then says so with taken(), which ends its freshness. A submit that
    // was refused (a full ring) leaves it fresh for the next try.
    std::unique_ptr<InputPicture>& picture() { return picture_; }
    void taken() { fresh_ = false; }

private:
    Ref<Texture2D> texture_;
    ColorConverter converter_;
    std::unique_ptr<InputPicture> picture_;  // made at the first copy
    bool fresh_ = false;
};

}  // namespace plat::gpu
