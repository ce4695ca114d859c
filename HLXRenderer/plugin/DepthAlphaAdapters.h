#pragma once
// The plug-in's views of the two depth estimators and of the alpha encoder, over their real
// classes. The host's graphics pointers are the platform's CPU device objects (HostGraphics.h).
#include <string>

#include "alpha/HLXAlphaEncoder.h"
#include "depth/DFS.h"
#include "depth/DepthAnalyzer.h"
#include "plugin/HostGraphics.h"
#include "plugin/StreamObjects.h"

namespace HLX {

// The depth-texture analyzer: fed by the host's depth texture of the left eye (export eye 1).
class DepthAnalyzerAdapter : public IDepthSource {
public:
    DepthAnalyzerAdapter(const PluginSettings* settings, const PluginPrivateSettings* privateSettings,
                         ID3D11Device* device, ID3D11DeviceContext* context)
        : analyzer_(settings, privateSettings, AsGpuDevice(device), AsGpuContext(context)) {}
    plat::HRESULT Initialize() override { return analyzer_.Init(); }
    void Uninitialize() override { analyzer_.Release(); }
    bool SetDepthTexture(int eye, ID3D11Texture2D* depth) override {
        return plat::succeeded(analyzer_.SetDepthTexture(eye == 1, AsGpuTexture(depth)));
    }
    void Estimate(ID3D11Texture2D*, ID3D11Texture2D*) override {}
    void Collect() override { analyzer_.ReadBeforeLeftEye(); }
    float Depth(uint32_t eye) const override { return eye == 0 ? analyzer_.DepthLeft() : analyzer_.DepthRight(); }

private:
    DepthAnalyzer analyzer_;
};

// Depth from the stereo pair: fed by the frame path's copies of both eyes after each frame pair.
class StereoDepthAdapter : public IDepthSource {
public:
    StereoDepthAdapter(const PluginSettings* settings, ID3D11Device* device, ID3D11DeviceContext* context)
        : dfs_(settings, AsGpuDevice(device), AsGpuContext(context)) {}
    plat::HRESULT Initialize() override { return dfs_.Init(); }
    void Uninitialize() override { dfs_.Release(); }
    bool SetDepthTexture(int, ID3D11Texture2D*) override { return false; }
    void Estimate(ID3D11Texture2D* left, ID3D11Texture2D* right) override {
        if (left && right) dfs_.Process(AsGpuTexture(left), AsGpuTexture(right));
    }
    void Collect() override { dfs_.ReadBeforeLeftEye(); }
    float Depth(uint32_t eye) const override { return eye == 0 ? dfs_.DepthLeft() : dfs_.DepthRight(); }

private:
    DFS dfs_;
};

// One eye's alpha encoder. It copies on the device's immediate context, the one the frame path
// renders with.
class AlphaEncoderAdapter : public IAlphaEncoder {
public:
    AlphaEncoderAdapter(uint32_t streamIndex, const std::string& address, uint32_t port, uint32_t width,
                        uint32_t height, ID3D11Device* device, bool dumpFramebuffer, bool dumpBitstream, int32_t gop)
        : encoder_(streamIndex, address.c_str(), port, width, height, AsGpuDevice(device), dumpFramebuffer,
                   dumpBitstream, gop) {
        if (device) AsGpuDevice(device)->GetImmediateContext(context_.put());
    }
    void StageTexture(ID3D11Texture2D* alpha) override { encoder_.StageTexture(context_.get(), AsGpuTexture(alpha)); }
    void EnqueueTexture(ID3D11Texture2D* alpha, FrameConfig* cfg) override {
        encoder_.EnqueueTexture(AsGpuTexture(alpha), cfg);
    }

private:
    plat::gpu::Ref<plat::gpu::DeviceContext> context_;
    HLXAlphaEncoder encoder_;
};

}  // namespace HLX
