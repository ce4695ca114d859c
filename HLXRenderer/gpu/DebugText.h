#pragma once
// The debug overlay: a texture of the eye's size holding one block of text,
// drawn with the plug-in's own bitmap font, which the colour converter blends
// over the eye picture.
#include <cstdint>

#include "plat/gpu/device.h"
#include "plat/hresult.h"

namespace HLX {

// Left, top, right, bottom in pixels; right and bottom are exclusive.
struct TextRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

class DebugText {
public:
    DebugText() = default;
    virtual ~DebugText();
    DebugText(const DebugText&) = delete;
    DebugText& operator=(const DebugText&) = delete;

    // The texture (width x height, B8G8R8A8) and its target view.
    plat::HRESULT CreateResources(plat::gpu::Device* device, uint32_t width, uint32_t height);

    // Clears the texture to (0, 0, 0, 0) and draws text (length bytes; a
    // negative length means up to the terminating zero) in color (0x00BBGGRR)
    // with full alpha: each line starts at rect's top, one line height apart,
    // centred horizontally in rect; whatever falls outside rect is clipped.
    void DrawDebugText(const char* text, int length, uint32_t color, const TextRect& rect);

    plat::gpu::Texture2D* GetTexture() const { return texture_.get(); }

private:
    void draw_line(const char* text, int length, uint32_t pixel, int64_t left, int32_t top, const TextRect& clip);

    plat::gpu::Ref<plat::gpu::Device> device_;
    plat::gpu::Ref<plat::gpu::DeviceContext> context_;
    plat::gpu::Ref<plat::gpu::Texture2D> texture_;
    plat::gpu::Ref<plat::gpu::TextureView> targetView_;
};

}  // namespace HLX
