#pragma once
// The back-end for every other adapter: the AMF runtime's encoder component on
// the host's device. Each texture is copied into a surface and submitted; the
// component's output thread hands the buffers back here, and they go into the
// output slots for the eye's send thread.
#include <memory>

#include "AMFTextureEncoder.h"
#include "BitstreamDump.h"
#include "VideoEncoder.h"
#include "plat/gpu/amf/amf_kit.h"

namespace framecast {

class VideoEncoderVCE final : public VideoEncoder {
public:
    VideoEncoderVCE();
    ~VideoEncoderVCE() override;

    void Initialize(const EncoderInitParams& params) override;
    void Transmit(ID3D11Texture2D* texture, const QueuedFrameConfig& frame) override;
    void Flush() override;
    void Shutdown() override;
    bool IsNvenc() const override { return false; }

    // One encoded buffer from the component's output thread.
    void Receive(plat::gpu::amf::AMFData& data);
    std::string EncoderName() const;
    const AMFTextureEncoder* texture_encoder() const { return encoder_.get(); }

private:
    void ReleaseRuntime();

    EncoderInitParams params_{};
    BitstreamDump dump_;
    plat::gpu::amf::AMFContextPtr context_;
    std::unique_ptr<AMFTextureEncoder> encoder_;
    bool runtimeLoaded_ = false;
    bool shutDown_ = false;
};

}  // namespace framecast
