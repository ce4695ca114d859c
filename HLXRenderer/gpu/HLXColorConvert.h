#pragma once
// Turns each eye's RGB texture into the YUV texture the encoder takes (NV12,
// P010 or P016 by codec/format) and, on the same pass, the eye's alpha into a
// one-channel texture for the alpha encoder; an optional overlay texture (the
// debug text) is blended in first.
//
// The work runs on the CPU over the platform's textures with the shared
// conversion kernel; the output textures, their per-plane views and the input
// views are made as a graphics device would make them, so the plug-in drives
// this class as it would drive a GPU pass.
#include <cstdint>
#include <vector>

#include "plat/gpu/color_convert.h"
#include "plat/gpu/device.h"
#include "plat/hresult.h"
#include "settings/PluginPrivateSettings.h"
#include "settings/PluginSettings.h"

namespace HLX {

class HLXColorConvert {
public:
    // settings gives eyeWidth and eyeHeight, codec gives codec/format (2 P010,
    // 3 P016, anything else NV12); both are read when the targets are made.
    HLXColorConvert(const PluginSettings* settings, const CodecSettings* codec, bool enableYCoCg,
                    plat::gpu::Device* device, plat::gpu::DeviceContext* context);
    ~HLXColorConvert();
    HLXColorConvert(const HLXColorConvert&) = delete;
    HLXColorConvert& operator=(const HLXColorConvert&) = delete;

    // Makes everything Convert needs; stops at the first failure, logs it and returns it.
    plat::HRESULT InitializeShaderResources();
    plat::HRESULT InitRenderTarget();
    plat::HRESULT CreateResources();
    plat::HRESULT CreateRGBTextureSRV(plat::gpu::Texture2D* texture);
    plat::HRESULT CreateDebugTextureSRV(plat::gpu::Texture2D* texture);

    // Converts rgbTexture (R8G8B8A8 or B8G8R8A8, read in its own channel order)
    // with overlayTexture (may be null) blended over it. E_FAIL for a null input
    // or when the targets were never made.
    plat::HRESULT Convert(plat::gpu::Texture2D* rgbTexture, plat::gpu::Texture2D* overlayTexture);
    void Release();

    // The results of the last Convert; owned by the converter.
    plat::gpu::Texture2D* GetYUVTexture() const { return yuvTexture_.get(); }
    plat::gpu::Texture2D* GetAlphaTexture() const { return alphaTexture_.get(); }

private:
    plat::HRESULT make_targets();
    void release_targets();
    // The input as the kernel reads it: the texture itself when it already has
    // the output size and no overlay, else the staging picture.
    const uint8_t* prepare_source(plat::gpu::TextureView& rgb, plat::gpu::TextureView* overlay, uint32_t* pitch);

    const PluginSettings* settings_;
    const CodecSettings* codec_;
    // First word: the YCoCg flag; the rest zero. The form the pass reads it in.
    uint32_t constants_[4] = {0, 0, 0, 0};
    plat::gpu::Ref<plat::gpu::Device> device_;
    plat::gpu::Ref<plat::gpu::DeviceContext> context_;
    plat::gpu::Ref<plat::gpu::TextureView> rgbView_, overlayView_;
    plat::gpu::Texture2D* rgbSource_ = nullptr;      // identity only: what rgbView_ was made for
    plat::gpu::Texture2D* overlaySource_ = nullptr;  // likewise
    plat::gpu::Ref<plat::gpu::Texture2D> yuvTexture_, alphaTexture_;
    plat::gpu::Ref<plat::gpu::TextureView> yTarget_, alphaTarget_, uvTarget_;
    plat::gpu::Ref<plat::gpu::TextureView> yView_, alphaView_, uvView_;
    uint32_t width_ = 0, height_ = 0;
    plat::gpu::YuvLayout layout_ = plat::gpu::YuvLayout::NV12;
    // Blend/resample buffer of width x height pixels, made once on first need.
    std::vector<uint32_t> staging_;
};

}  // namespace HLX
