/*
 * Runs one AMF encoder component from creation to release. Init creates it and sets its
 * properties, StartOutputThread then starts Receiver, and Submit feeds surfaces from the caller's
 * thread while Receiver polls for finished data and passes it to the callback. The component
 * pointer is shared without a lock: it must be set before the thread starts and is reset only
 * after Stop has joined it. The atomic stop flag is what ends the thread.
 */
#include "AMFTextureEncoder.h"

#include <string>

#include "FramecastLog.h"
#include "StreamCodec.h"
#include "plat/clock.h"
#include "plat/thread.h"

namespace framecast {

using namespace plat::gpu::amf;

// The line is built once because Receiver logs it after every output; the object's address in
// front tells two encoders apart in the log.
AMFTextureEncoder::AMFTextureEncoder(AMFContextPtr context, OutputCallback onOutput)
    : context_(std::move(context)),
      onOutput_(std::move(onOutput)),
      receiverEndLine_(std::to_string(reinterpret_cast<uintptr_t>(this)) + " VideoEncoderVCE::Receiver end.") {}

AMFTextureEncoder::~AMFTextureEncoder() {
    Stop();
}

bool AMFTextureEncoder::Init(const EncoderInitParams& params, const EncoderSettings& s) {
    // Only the value 1 selects HEVC; any other setting gives H.264.
    hevc_ = s.hevc == 1;
    const char* id = hevc_ ? AMFVideoEncoderHW_HEVC : AMFVideoEncoderVCE_AVC;
    LogText(6, "m_amfEncoder avgBitRateIn: " + std::to_string(s.bitrate));
    auto* factory = amf_factory_loader().GetFactory();
    // On failure the pointer is reset, which makes Submit and Flush answer AMF_NOT_INITIALIZED and
    // StartOutputThread do nothing.
    if (factory == nullptr || factory->CreateComponent(context_, id, &encoder_) != AMF_OK || !encoder_) {
        LogText(6, "CreateComponent failed.");
        encoder_.reset();
        return false;
    }
    ChosenCodec().Choose(hevc_);
    // The peak is a tenth above the target, in 32-bit arithmetic as the setting is.
    const int32_t peak = static_cast<int32_t>(static_cast<uint32_t>(s.bitrate) + static_cast<uint32_t>(s.bitrate / 10));
    const AMFSize frameSize{static_cast<int32_t>(params.width), static_cast<int32_t>(params.height)};
    const AMFRate frameRate{params.fps, 1};
    AMFComponent& c = *encoder_;
    // The two codecs use different property names, so each has its own table. Both get the same
    // target and peak: a bitrate of 30000000 gives a peak of 33000000.
    if (!hevc_) {
        c.SetProperty("LowLatencyInternal", true);
        c.SetProperty("Usage", 2);
        c.SetProperty("BPicturesPattern", 0);
        c.SetProperty("QualityPreset", 1);
        c.SetProperty("LowLatencyInternal", true);
        c.SetProperty("TargetBitrate", s.bitrate);
        c.SetProperty("PeakBitrate", peak);
        c.SetProperty("FrameSize", frameSize);
        c.SetProperty("FrameRate", frameRate);
        c.SetProperty("CABACEnable", 1);
        c.SetProperty("Profile", 77);
        c.SetProperty("ProfileLevel", 42);
        c.SetProperty("IDRPeriod", 0);
        if (s.slices == 1) c.SetProperty("SlicesPerFrame", 6);
    } else {
        c.SetProperty("HevcUsage", 2);
        c.SetProperty("HevcFrameSize", frameSize);
        c.SetProperty("HevcFrameRate", frameRate);
        c.SetProperty("HevcQualityPreset", 10);
        c.SetProperty("HevcRateControlSkipFrameEnable", false);
        c.SetProperty("HevcTargetBitrate", s.bitrate);
        c.SetProperty("HevcPeakBitrate", peak);
        c.SetProperty("HevcGOPSize", 0);
        if (s.slices > 0) c.SetProperty("HevcSlicesPerFrame", 6);
    }
    // Comes after the properties, so the component starts with the whole table in place.
    const AMF_RESULT result =
        c.Init(AMF_SURFACE_RGBA, static_cast<int32_t>(params.width), static_cast<int32_t>(params.height));
    if (result != AMF_OK) {
        LogText(6, "Init failed. res: " + std::to_string(result));
        encoder_.reset();
        return false;
    }
    LogText(6, "Initialized AMFTextureEncoder.");
    return true;
}

AMF_RESULT AMFTextureEncoder::Submit(const AMFSurfacePtr& surface) {
    return encoder_ ? encoder_->SubmitInput(surface) : AMF_NOT_INITIALIZED;
}

AMF_RESULT AMFTextureEncoder::Flush() {
    return encoder_ ? encoder_->Flush() : AMF_NOT_INITIALIZED;
}

void AMFTextureEncoder::StartOutputThread() {
    // Assigning to a std::thread that is still joinable ends the process, so a second call must
    // return here.
    if (outputThread_.joinable() || !encoder_) return;
    stop_ = false;
    outputThread_ = std::thread([this] { Receiver(); });
}

void AMFTextureEncoder::Receiver() {
    plat::set_current_thread_name("AmfOutput");
    // Every finished frame waits for this thread, as on the NVENC path.
    plat::set_current_thread_time_critical();
    LogText(1, "Start AMFTextureEncoder thread.");
    AMFDataPtr data;
    // An error does not end this loop; only Stop does. Polling goes on after a failed query or an
    // end of stream.
    while (!stop_.load(std::memory_order_acquire)) {
        const AMF_RESULT result = encoder_->QueryOutput(&data);
        // No output is ready yet; the short sleep keeps this time-critical thread from taking a
        // whole core.
        if (result == AMF_REPEAT) {
            plat::sleep_ms(1);
            continue;
        }
        if (result != AMF_OK) {
            // A drained stream answers end-of-stream once; anything else is logged.
            if (result != AMF_EOF)
                LogText(6, " AMFTextureEncoder exit, QueryOutput returns error: " + std::to_string(result));
            plat::sleep_ms(1);
            continue;
        }
        if (!data) {
            plat::sleep_ms(1);
            continue;
        }
        // An exception that left the thread function would end the process, so a failing callback
        // costs only this one output.
        try {
            onOutput_(*data);
        } catch (const std::exception& e) {
            LogText(6, std::string("output failed: ") + e.what());
        }
        // Gives the buffer back before the next query, instead of holding it through the sleeps.
        data.reset();
        LogText(1, receiverEndLine_);
    }
    LogText(1, "Quit AMFTextureEncoder thread.");
}

// The join must come before Drain and reset, since Receiver uses the component without a null
// check. Output still inside the component is not delivered. A second call finds nothing to join
// or release.
void AMFTextureEncoder::Stop() {
    stop_.store(true, std::memory_order_release);
    if (outputThread_.joinable()) outputThread_.join();
    if (encoder_) {
        encoder_->Drain();
        encoder_->Terminate();
        encoder_.reset();
    }
}

}  // namespace framecast
