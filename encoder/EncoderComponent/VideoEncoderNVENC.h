#pragma once
// The back-end for NVIDIA adapters: the NVENC kit's D3D11 encoder, fed by a GPU
// copy of each eye texture, and an output thread that moves every finished
// packet into an output slot for the eye's send thread.
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "BitstreamDump.h"
#include "VideoEncoder.h"
#include "plat/event.h"
#include "plat/gpu/device.h"
#include "plat/gpu/nvenc/NvEncoder.h"

namespace framecast {

class VideoEncoderNVENC final : public VideoEncoder {
public:
    VideoEncoderNVENC();
    ~VideoEncoderNVENC() override;

    void Initialize(const EncoderInitParams& params) override;
    void Transmit(ID3D11Texture2D* texture, const QueuedFrameConfig& frame) override;
    void Flush() override;
    void Shutdown() override;
    bool IsNvenc() const override { return true; }

    // The encoder behind the kit ("libx264", ...), empty when none is open.
    std::string EncoderName() const;

private:
    // Steps that talk to the kit; false (logged) when the encoder cannot be opened.
    bool OpenEncoder();
    void StartOutputThread();
    void OutputThread();
    // Takes the next packet once one is owed; false when the thread should look again later.
    bool FetchOnce();
    void DestroyEncoder();

    EncoderInitParams params_{};
    plat::Event createEvent_{plat::Event::Reset::Manual};
    plat::Event started_{plat::Event::Reset::Auto};
    // Wakes the output thread when a picture was submitted or the back-end stops.
    plat::Event work_{plat::Event::Reset::Auto};
    BitstreamDump dump_;
    plat::gpu::Ref<plat::gpu::DeviceContext> context_;
    std::unique_ptr<plat::gpu::NvEncoderD3D11> encoder_;
    plat::gpu::NvEncoderOptions options_;
    // Flush and the output thread never take packets at the same time.
    std::mutex fetchMutex_;
    // Where a packet goes that finds no free slot; it is then dropped.
    std::unique_ptr<uint8_t[]> scratch_;
    std::thread outputThread_;
    bool shutDown_ = false;
};

}  // namespace framecast
