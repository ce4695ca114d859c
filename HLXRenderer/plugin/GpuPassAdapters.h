#pragma once
// The plug-in's views of its graphics passes (colour conversion, foveated scaling, the overlay
// text) over their real classes. The host's graphics pointers are the platform's CPU device
// objects (HostGraphics.h).
#include "gpu/DebugText.h"
#include "gpu/HLXColorConvert.h"
#include "gpu/HLXFoveatedScaling.h"
#include "plugin/HostGraphics.h"
#include "plugin/StreamObjects.h"

namespace HLX {

// One eye's converter: its output is the encoder's YUV texture, its alpha output the alpha
// encoder's plane.
class ColorConvertAdapter : public IColorConvert {
public:
    ColorConvertAdapter(const PluginSettings* settings, const CodecSettings* codec, bool enableYCoCg,
                        ID3D11Device* device, ID3D11DeviceContext* context)
        : converter_(settings, codec, enableYCoCg, AsGpuDevice(device), AsGpuContext(context)) {}
    plat::HRESULT Initialize() override { return converter_.InitializeShaderResources(); }
    void Uninitialize() override { converter_.Release(); }
    plat::HRESULT Convert(ID3D11Texture2D* source, ID3D11Texture2D* overlay) override {
        return converter_.Convert(AsGpuTexture(source), AsGpuTexture(overlay));
    }
    ID3D11Texture2D* Output() const override { return AsHostTexture(converter_.GetYUVTexture()); }
    ID3D11Texture2D* AlphaOutput() const override { return AsHostTexture(converter_.GetAlphaTexture()); }

private:
    HLXColorConvert converter_;
};

// One eye's foveated scaler.
class FoveatedScalingAdapter : public IFoveatedScaling {
public:
    FoveatedScalingAdapter(ID3D11Device* device, ID3D11DeviceContext* context, uint32_t width, uint32_t height)
        : scaling_(AsGpuDevice(device), AsGpuContext(context), width, height) {}
    plat::HRESULT Init() override { return scaling_.Init(); }
    plat::HRESULT Render(ID3D11Texture2D* source) override { return scaling_.Process(AsGpuTexture(source)); }
    ID3D11Texture2D* Output() const override { return AsHostTexture(scaling_.GetOutputTexture()); }

private:
    HLXFoveatedScaling scaling_;
};

// The overlay text texture the converter blends over each eye.
class DebugTextAdapter : public IDebugText {
public:
    plat::HRESULT CreateResources(ID3D11Device* device, uint32_t width, uint32_t height) override {
        return text_.CreateResources(AsGpuDevice(device), width, height);
    }
    void Draw(const char* text, int left, int top, int right, int bottom, uint32_t colour) override {
        text_.DrawDebugText(text, -1, colour, TextRect{left, top, right, bottom});
    }
    ID3D11Texture2D* Texture() const override { return AsHostTexture(text_.GetTexture()); }

private:
    DebugText text_;
};

}  // namespace HLX
