#pragma once
// The AMF encoder component of one eye: created with the back-end's property
// table, fed with surfaces, and an output thread that hands every encoded
// buffer to the back-end.
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "EncoderSettings.h"
#include "Framecast/EncoderInitParams.h"
#include "plat/gpu/amf/amf_kit.h"

namespace framecast {

class AMFTextureEncoder {
public:
    using OutputCallback = std::function<void(plat::gpu::amf::AMFData&)>;

    AMFTextureEncoder(plat::gpu::amf::AMFContextPtr context, OutputCallback onOutput);
    ~AMFTextureEncoder();
    AMFTextureEncoder(const AMFTextureEncoder&) = delete;
    AMFTextureEncoder& operator=(const AMFTextureEncoder&) = delete;

    // Creates and initialises the component; false (logged) on failure.
    bool Init(const EncoderInitParams& params, const EncoderSettings& settings);
    plat::gpu::amf::AMF_RESULT Submit(const plat::gpu::amf::AMFSurfacePtr& surface);
    plat::gpu::amf::AMF_RESULT Flush();
    void StartOutputThread();
    // Stops the output thread, drains and releases the component.
    void Stop();
    bool hevc() const { return hevc_; }
    plat::gpu::amf::AMFComponent* component() const { return encoder_.get(); }

private:
    void Receiver();

    plat::gpu::amf::AMFContextPtr context_;
    plat::gpu::amf::AMFComponentPtr encoder_;
    OutputCallback onOutput_;
    std::atomic<bool> stop_{false};
    std::thread outputThread_;
    bool hevc_ = false;
    const std::string receiverEndLine_;
};

}  // namespace framecast
