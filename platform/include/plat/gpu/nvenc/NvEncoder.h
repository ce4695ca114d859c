#pragma once
// NVIDIA-style encoder kit: NvEncoder (the encoder session) and NvEncoderD3D11
// (a session on a graphics device with texture input buffers).
//
// Use, in the order of the NVENC back-end:
//   NvEncoderD3D11 enc(device, width, height, NV_ENC_BUFFER_FORMAT_ABGR);
//   enc.GetEncodeGUIDs(guids, 10, &count);              // offered codecs
//   NV_ENC_INITIALIZE_PARAMS init; NV_ENC_CONFIG config; init.encodeConfig = &config;
//   enc.CreateDefaultEncoderParams(&init, codec, options.GetPresetGUID());
//   ... set frame rate, rate control, slices on init / config ...
//   options.SetInitParams(&init, NV_ENC_BUFFER_FORMAT_ABGR);
//   enc.CreateEncoder(&init);
//   per frame (host thread):
//     context->CopyResource(enc.GetNextInputFrame()->inputPtr, texture);
//     NV_ENC_PIC_PARAMS pic{}; pic.inputTimeStamp = tag; pic.encodePicFlags = ...;
//     enc.EncodeFrame(&pic);                            // submits only
//   output thread:
//     int n = enc.GetEncodedPacketOnce(slot, size, timeStamp);  // waits for the next packet
//   stop: enc.InterruptFetch() wakes a waiting fetch (it returns 0), then
//     enc.DestroyEncoder().
//
// The session has N input buffers (extraOutputDelay + 1). A buffer is in flight
// from EncodeFrame until GetEncodedPacketOnce has taken its packet; EncodeFrame
// waits while all N are in flight, so never more than N are. Failing calls raise
// NvEncoderException with the call's text.
//
// Threads: EncodeFrame/EndEncode on one thread and GetEncodedPacketOnce on
// another is the intended use; a packet goes to exactly one of EndEncode and a
// concurrent fetch. CreateEncoder and DestroyEncoder must not overlap any other
// call: end the output thread's fetch with InterruptFetch (or let that thread
// destroy the encoder itself when it leaves).
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "plat/gpu/device.h"
#include "plat/gpu/encode_pipeline.h"
#include "plat/gpu/nvenc/nvenc_types.h"
#include "plat/gpu/staged_picture.h"

namespace plat::gpu {

// What every packet buffer of the program holds; larger packets are dropped.
inline constexpr uint32_t kNvEncDefaultPacketCapacity = 6291456;

class NvEncoderException : public std::exception {
public:
    NvEncoderException(std::string message, NVENCSTATUS code) : message_(std::move(message)), code_(code) {}
    const char* what() const noexcept override { return message_.c_str(); }
    NVENCSTATUS getErrorCode() const { return code_; }

private:
    std::string message_;
    NVENCSTATUS code_;
};

// One input buffer: a texture of the session's size and input format.
struct NvEncInputFrame {
    Texture2D* inputPtr = nullptr;
    uint32_t pitch = 0;
    NV_ENC_BUFFER_FORMAT bufferFormat = NV_ENC_BUFFER_FORMAT_UNDEFINED;
};

class NvEncoder {
public:
    virtual ~NvEncoder();
    NvEncoder(const NvEncoder&) = delete;
    NvEncoder& operator=(const NvEncoder&) = delete;

    // The codecs the encoder offers (at most capacity of them).
    NVENCSTATUS GetEncodeGUIDs(NvGuid* guids, uint32_t capacity, uint32_t* count) const;
    // The kit's defaults for a codec and preset; init->encodeConfig, when set,
    // receives the default configuration, else the session's own is used.
    void CreateDefaultEncoderParams(NV_ENC_INITIALIZE_PARAMS* init, NvGuid codec, NvGuid preset);
    // Opens the encoder; raises NvEncoderException when the codec is not
    // offered, the size differs from the session's, or the encoder cannot open.
    void CreateEncoder(const NV_ENC_INITIALIZE_PARAMS* init);
    void DestroyEncoder();
    bool IsHWEncoderInitialized() const { return pipeline_ && pipeline_->running(); }

    // The input buffer the next EncodeFrame submits (frames sent mod N).
    const NvEncInputFrame* GetNextInputFrame();
    uint32_t GetEncoderBufferCount() const { return buffer_count_; }
    uint32_t GetEncodeWidth() const { return width_; }
    uint32_t GetEncodeHeight() const { return height_; }

    // Submits the next input buffer with these picture parameters (the kit
    // fills buffer, size, pitch and event). Returns NV_ENC_SUCCESS or
    // NV_ENC_ERR_NEED_MORE_INPUT; raises "nvEncEncodePicture API failed" on any
    // other status and "Encoder device not found" without an open encoder.
    NVENCSTATUS EncodeFrame(NV_ENC_PIC_PARAMS* picParams);

    // Waits without limit for the next packet, copies it to buffer and returns
    // its size (size and timeStamp filled). Returns 0 when nothing was sent,
    // when InterruptFetch ended the wait, or when the encoder gave no packet for
    // the picture; -1 when the packet exceeds capacity (it is dropped).
    int GetEncodedPacketOnce(uint8_t* buffer, uint32_t& size, uint64_t& timeStamp,
                             uint32_t capacity = kNvEncDefaultPacketCapacity);

    // Ends the stream: the packets still held come out into packets (those not
    // taken by a concurrent fetch); then the encoder takes frames again.
    void EndEncode(std::vector<std::vector<uint8_t>>& packets);

    // Ends a waiting (or the next) fetch and EncodeFrame's wait for a free
    // buffer; from then on both return at once until the encoder is recreated.
    void InterruptFetch();

    uint64_t GetFramesSent() const;
    uint64_t GetFramesFetched() const;
    // The most buffers that were in flight at once.
    uint64_t GetPeakFramesInFlight() const;
    // The libavcodec encoder behind the session ("libx264", "h264_nvenc", ...).
    std::string GetEncoderName() const;

protected:
    NvEncoder(Device* device, uint32_t width, uint32_t height, NV_ENC_BUFFER_FORMAT format, uint32_t extraOutputDelay);

private:
    void AllocateInputBuffers();
    void ReleaseInputBuffers();

    Ref<Device> device_;
    uint32_t width_;
    uint32_t height_;
    NV_ENC_BUFFER_FORMAT format_;
    uint32_t buffer_count_;
    NV_ENC_CONFIG default_config_;
    std::vector<Ref<Texture2D>> input_textures_;
    // Per input buffer: a copy into it, already converted for the encoder.
    std::vector<std::unique_ptr<StagedPicture>> staged_;
    std::vector<NvEncInputFrame> input_frames_;
    std::unique_ptr<EncodePipeline> pipeline_;
};

class NvEncoderD3D11 : public NvEncoder {
public:
    // Raises NvEncoderException without a device, for a zero size or an input
    // format other than ABGR/ARGB, or when the kit is told the GPU has no encoder.
    NvEncoderD3D11(Device* device, uint32_t width, uint32_t height, NV_ENC_BUFFER_FORMAT format,
                   uint32_t extraOutputDelay = 3);
};

// The option object: the default preset and the format the input comes in.
class NvEncoderOptions {
public:
    NvGuid GetPresetGUID() const { return preset_; }
    void SetPresetGUID(NvGuid preset) { preset_ = preset; }
    // Applies the options to init parameters for the input format.
    void SetInitParams(NV_ENC_INITIALIZE_PARAMS* init, NV_ENC_BUFFER_FORMAT format) const;

private:
    NvGuid preset_ = NV_ENC_PRESET_LOW_LATENCY_HP_GUID;
};

// Test and machine controls of the kit, process-wide.
struct NvEncKitControls {
    // The codecs GetEncodeGUIDs reports, in order.
    std::vector<NvGuid> offered_codecs{NV_ENC_CODEC_HEVC_GUID, NV_ENC_CODEC_H264_GUID};
    // Session creation fails as on a GPU without an encoder.
    bool no_encoder = false;
    // The next EncodeFrame answers this status instead of encoding (0: off).
    NVENCSTATUS next_encode_status = NV_ENC_SUCCESS;
    EncoderBackend backend = EncoderBackend::Auto;
    // Frame threads of the software encoder (see EncoderConfig::threads).
    uint32_t software_threads = 1;
};
void set_nvenc_kit_controls(const NvEncKitControls& controls);
NvEncKitControls nvenc_kit_controls();

class ScopedNvEncKitControls {
public:
    explicit ScopedNvEncKitControls(const NvEncKitControls& controls) : saved_(nvenc_kit_controls()) {
        set_nvenc_kit_controls(controls);
    }
    ~ScopedNvEncKitControls() { set_nvenc_kit_controls(saved_); }
    ScopedNvEncKitControls(const ScopedNvEncKitControls&) = delete;
    ScopedNvEncKitControls& operator=(const ScopedNvEncKitControls&) = delete;

private:
    NvEncKitControls saved_;
};

}  // namespace plat::gpu
