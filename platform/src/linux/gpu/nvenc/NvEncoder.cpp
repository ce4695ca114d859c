/*
 * Offers an NVENC-style encoder interface on top of EncodePipeline. CreateEncoder() translates the
 * NVENC records into an EncoderConfig, allocates a ring of input textures and starts the pipeline.
 * The caller then fills the texture from GetNextInputFrame(), submits it with EncodeFrame() and
 * collects output with GetEncodedPacketOnce(), or with EndEncode() at the end. The pipeline's
 * submitted count modulo the buffer count picks the ring slot, so the first two calls agree on the
 * texture. Most failures are thrown as NvEncoderException, and process-wide controls behind one
 * mutex steer all encoders.
 */
#include "plat/gpu/nvenc/NvEncoder.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "plat/log_capture.h"

namespace plat::gpu {
namespace {

std::mutex g_controls_mutex;

// Hands out a reference without locking, so callers must hold g_controls_mutex.
// nvenc_kit_controls() takes that mutex itself and must not be called while it is held.
NvEncKitControls& controls_store() {
    static NvEncKitControls controls;
    return controls;
}

bool offered(NvGuid codec) {
    const auto controls = nvenc_kit_controls();
    return std::find(controls.offered_codecs.begin(), controls.offered_codecs.end(), codec) !=
           controls.offered_codecs.end();
}

// Reads and clears the status under one lock, so an injected status reaches exactly one
// EncodeFrame() call, from whichever encoder comes first.
NVENCSTATUS take_injected_status() {
    std::lock_guard lock(g_controls_mutex);
    return std::exchange(controls_store().next_encode_status, NV_ENC_SUCCESS);
}

// NVENC names list the channels from the high byte of a word to the low one, so ABGR has R first
// in memory. The constructor rejects formats that give Unknown.
PixelFormat texture_format(NV_ENC_BUFFER_FORMAT format) {
    switch (format) {
        case NV_ENC_BUFFER_FORMAT_ABGR:
            return PixelFormat::R8G8B8A8_UNORM;
        case NV_ENC_BUFFER_FORMAT_ARGB:
            return PixelFormat::B8G8R8A8_UNORM;
        default:
            return PixelFormat::Unknown;
    }
}

// Modes not listed, including the variable ones, are treated as VBR.
RateControl rate_control_of(NV_ENC_PARAMS_RC_MODE mode) {
    switch (mode) {
        case NV_ENC_PARAMS_RC_CONSTQP:
            return RateControl::ConstQP;
        case NV_ENC_PARAMS_RC_CBR:
        case NV_ENC_PARAMS_RC_CBR_LOWDELAY_HQ:
        case NV_ENC_PARAMS_RC_CBR_HQ:
            return RateControl::CBR;
        default:
            return RateControl::VBR;
    }
}

// Maps preset GUIDs to x264 and x265 preset names; unlisted GUIDs get the fastest one.
const char* preset_of(NvGuid preset) {
    if (preset == NV_ENC_PRESET_LOW_LATENCY_HQ_GUID) return "superfast";
    if (preset == NV_ENC_PRESET_DEFAULT_GUID) return "veryfast";
    return "ultrafast";
}

[[noreturn]] void raise(const char* message, NVENCSTATUS code) {
    throw NvEncoderException(message, code);
}

}  // namespace

void set_nvenc_kit_controls(const NvEncKitControls& controls) {
    std::lock_guard lock(g_controls_mutex);
    controls_store() = controls;
}

NvEncKitControls nvenc_kit_controls() {
    std::lock_guard lock(g_controls_mutex);
    return controls_store();
}

// Checks arguments but allocates no textures; CreateEncoder() does that. An extraOutputDelay of 3
// gives a ring of 4 buffers.
NvEncoder::NvEncoder(Device* device, uint32_t width, uint32_t height, NV_ENC_BUFFER_FORMAT format,
                     uint32_t extraOutputDelay)
    : device_(Ref<Device>::share(device)),
      width_(width),
      height_(height),
      format_(format),
      buffer_count_(extraOutputDelay + 1) {
    if (!device) raise("Encoder device not found", NV_ENC_ERR_NO_ENCODE_DEVICE);
    if (nvenc_kit_controls().no_encoder) raise("No encoder on this device", NV_ENC_ERR_UNSUPPORTED_DEVICE);
    if (width == 0 || height == 0 || width % 2 || height % 2) raise("Invalid encoder size", NV_ENC_ERR_INVALID_PARAM);
    if (texture_format(format) == PixelFormat::Unknown) raise("Unsupported input format", NV_ENC_ERR_UNSUPPORTED_PARAM);
    if (buffer_count_ > 64) raise("Too many encoder buffers", NV_ENC_ERR_INVALID_PARAM);
}

NvEncoder::~NvEncoder() {
    DestroyEncoder();
}

// *count receives the number of GUIDs written, not the number offered: a capacity of 1 with two
// codecs offered gives 1. Null guids are accepted when capacity is 0.
NVENCSTATUS NvEncoder::GetEncodeGUIDs(NvGuid* guids, uint32_t capacity, uint32_t* count) const {
    if (!count || (!guids && capacity)) return NV_ENC_ERR_INVALID_PARAM;
    const auto controls = nvenc_kit_controls();
    const uint32_t n = std::min<uint32_t>(capacity, static_cast<uint32_t>(controls.offered_codecs.size()));
    for (uint32_t i = 0; i < n; ++i) guids[i] = controls.offered_codecs[i];
    *count = n;
    return NV_ENC_SUCCESS;
}

void NvEncoder::CreateDefaultEncoderParams(NV_ENC_INITIALIZE_PARAMS* init, NvGuid codec, NvGuid preset) {
    if (!init) raise("Invalid parameter", NV_ENC_ERR_INVALID_PARAM);
    // Fetched before *init is cleared, which would lose the caller's pointer. Without one,
    // default_config_ is used, and a later call of that kind overwrites it.
    NV_ENC_CONFIG* config = init->encodeConfig ? init->encodeConfig : &default_config_;
    *init = NV_ENC_INITIALIZE_PARAMS{};
    *config = NV_ENC_CONFIG{};
    init->encodeConfig = config;
    init->encodeGUID = codec;
    init->presetGUID = preset;
    init->encodeWidth = init->maxEncodeWidth = init->darWidth = width_;
    init->encodeHeight = init->maxEncodeHeight = init->darHeight = height_;
    init->bufferFormat = format_;
    config->rcParams.averageBitRate = 5'000'000;
}

// Argument checks come before the allocation, so a rejected call leaves no buffers behind.
// pipeline_ is assigned last, once the start has succeeded.
void NvEncoder::CreateEncoder(const NV_ENC_INITIALIZE_PARAMS* init) {
    if (!init || !init->encodeConfig) raise("Invalid parameter", NV_ENC_ERR_INVALID_PARAM);
    if (IsHWEncoderInitialized()) raise("Encoder already created", NV_ENC_ERR_INVALID_PARAM);
    if (!offered(init->encodeGUID)) raise("Codec not supported", NV_ENC_ERR_UNSUPPORTED_PARAM);
    if (init->encodeWidth != width_ || init->encodeHeight != height_)
        raise("Encode size differs from the input buffers", NV_ENC_ERR_INVALID_PARAM);
    const NV_ENC_CONFIG& c = *init->encodeConfig;
    const bool h264 = init->encodeGUID == NV_ENC_CODEC_H264_GUID;
    // The codec settings have separate H.264 and HEVC records, so the codec decides which one is
    // read.
    const uint32_t slice_mode =
        h264 ? c.encodeCodecConfig.h264Config.sliceMode : c.encodeCodecConfig.hevcConfig.sliceMode;
    const uint32_t slice_data =
        h264 ? c.encodeCodecConfig.h264Config.sliceModeData : c.encodeCodecConfig.hevcConfig.sliceModeData;
    const auto controls = nvenc_kit_controls();

    EncoderConfig config;
    config.codec = h264 ? VideoCodec::H264 : VideoCodec::HEVC;
    config.width = width_;
    config.height = height_;
    config.fps_num = init->frameRateNum ? init->frameRateNum : 30;
    config.fps_den = init->frameRateDen ? init->frameRateDen : 1;
    config.rate_control = rate_control_of(c.rcParams.rateControlMode);
    config.bitrate = c.rcParams.averageBitRate ? c.rcParams.averageBitRate : 5'000'000;
    config.max_bitrate = c.rcParams.maxBitRate;
    // One QP serves all picture types here; the inter-P value is taken and 60, for example,
    // becomes 51.
    config.qp = std::min<uint32_t>(c.rcParams.constQP.qpInterP, 51);
    // In mode 3 the data field is the number of slices: 4 stays 4 and 40 becomes 32. Other modes
    // give one slice.
    config.slices = slice_mode == 3 && slice_data > 1 ? std::min<uint32_t>(slice_data, 32) : 1;
    // The kit's records carry only the H.264 level; NVENC's level numbers are the bitstream's.
    if (h264) config.level_idc = c.encodeCodecConfig.h264Config.level;
    config.emit_aud = (h264 ? c.encodeCodecConfig.h264Config.outputAUD : c.encodeCodecConfig.hevcConfig.outputAUD) != 0;
    config.backend = controls.backend;
    config.threads = std::max<uint32_t>(controls.software_threads, 1);
    config.preset = preset_of(init->presetGUID);

    AllocateInputBuffers();
    auto pipeline = std::make_unique<EncodePipeline>();
    std::string error;
    if (!pipeline->start(config, buffer_count_, &error)) {
        ReleaseInputBuffers();
        raise(("nvEncInitializeEncoder API failed: " + error).c_str(), NV_ENC_ERR_GENERIC);
    }
    pipeline_ = std::move(pipeline);
}

// The three lists grow together, so one index means the same buffer in each.
void NvEncoder::AllocateInputBuffers() {
    ReleaseInputBuffers();
    TextureDesc desc;
    desc.width = width_;
    desc.height = height_;
    desc.format = texture_format(format_);
    desc.bind_flags = kBindRenderTarget;
    for (uint32_t i = 0; i < buffer_count_; ++i) {
        Ref<Texture2D> texture;
        if (failed(device_->CreateTexture2D(desc, texture.put())))
            raise("Failed to create input buffers", NV_ENC_ERR_GENERIC);
        // The frame record holds a raw pointer; the reference moved into input_textures_ below
        // keeps the texture alive.
        input_frames_.push_back(NvEncInputFrame{texture.get(), texture->row_pitch(), format_});
        // The host's picture is converted as it is copied in, so the buffer's
        // own memory (a raw RGBA picture) is never written.
        staged_.push_back(std::make_unique<StagedPicture>(*texture));
        input_textures_.push_back(std::move(texture));
    }
}

// Staged pictures and raw pointers refer to the textures, so they go before the references do.
void NvEncoder::ReleaseInputBuffers() {
    staged_.clear();
    input_frames_.clear();
    input_textures_.clear();
}

// The pipeline is stopped before the textures it was fed from are released. Calling this again
// does nothing more, and the destructor relies on that.
void NvEncoder::DestroyEncoder() {
    if (pipeline_) pipeline_->stop();
    pipeline_.reset();
    ReleaseInputBuffers();
}

// Returns the same buffer until EncodeFrame() submits it. With 4 buffers, picture 5 uses buffer 1.
// The pointer is valid until the buffers are released.
const NvEncInputFrame* NvEncoder::GetNextInputFrame() {
    if (!IsHWEncoderInitialized()) raise("Encoder device not found", NV_ENC_ERR_ENCODER_NOT_INITIALIZED);
    return &input_frames_[pipeline_->submitted() % buffer_count_];
}

NVENCSTATUS NvEncoder::EncodeFrame(NV_ENC_PIC_PARAMS* picParams) {
    if (!IsHWEncoderInitialized()) raise("Encoder device not found", NV_ENC_ERR_NO_ENCODE_DEVICE);
    if (!picParams) raise("nvEncEncodePicture API failed", NV_ENC_ERR_INVALID_PARAM);
    const NVENCSTATUS injected = take_injected_status();
    // An injected failure throws before anything is submitted. NEED_MORE_INPUT is different: the
    // picture is still encoded and only the returned status changes.
    if (injected != NV_ENC_SUCCESS && injected != NV_ENC_ERR_NEED_MORE_INPUT)
        raise("nvEncEncodePicture API failed", injected);
    const uint64_t sequence = pipeline_->submitted();
    const NvEncInputFrame& input = input_frames_[sequence % buffer_count_];
    picParams->inputWidth = width_;
    picParams->inputHeight = height_;
    picParams->inputPitch = input.pitch;
    picParams->inputBuffer = input.inputPtr;
    picParams->bufferFmt = format_;
    const bool idr = picParams->encodePicFlags & (NV_ENC_PIC_FLAG_FORCEIDR | NV_ENC_PIC_FLAG_FORCEINTRA);
    StagedPicture& staged = *staged_[sequence % buffer_count_];
    const bool converted = staged.fresh();
    // A picture already converted while it was copied in is submitted as it is; otherwise the
    // pipeline gets the texture itself.
    const auto result = converted
                            ? pipeline_->submit_picture(staged.picture(), picParams->inputTimeStamp, idr, false, true)
                            : pipeline_->submit(*input.inputPtr, picParams->inputTimeStamp, idr, false, true);
    if (converted && result == EncodePipeline::Result::Ok) {
        staged.taken();
        // The picture the pipeline handed back is the warm one: the next copy converts into it.
        StagedPicture& next = *staged_[(sequence + 1) % buffer_count_];
        // With a single buffer, next is the same slot and there is nothing to swap. A fresh next
        // slot holds a picture waiting to be encoded and must keep it.
        if (&next != &staged && !next.fresh()) std::swap(next.picture(), staged.picture());
    }
    if (result == EncodePipeline::Result::Cancelled) raise("nvEncEncodePicture API failed", NV_ENC_ERR_ENCODER_BUSY);
    if (result != EncodePipeline::Result::Ok) raise("nvEncEncodePicture API failed", NV_ENC_ERR_GENERIC);
    if (injected == NV_ENC_ERR_NEED_MORE_INPUT) return injected;
    // An encoder with frame delay holds its first pictures until more arrive.
    return sequence < pipeline_->core().pipeline_delay() ? NV_ENC_ERR_NEED_MORE_INPUT : NV_ENC_SUCCESS;
}

// Returns the packet's size, 0 if the fetch was cancelled, or -1 if the packet did not fit. size
// is 0 unless bytes were copied, and timeStamp changes only then.
int NvEncoder::GetEncodedPacketOnce(uint8_t* buffer, uint32_t& size, uint64_t& timeStamp, uint32_t capacity) {
    size = 0;
    if (!IsHWEncoderInitialized()) raise("Encoder device not found", NV_ENC_ERR_NO_ENCODE_DEVICE);
    if (pipeline_->submitted() < pipeline_->fetched()) return 0;
    PipelinePacket packet;
    const auto result = pipeline_->fetch(true, &packet);
    if (result == EncodePipeline::Result::Cancelled) return 0;
    if (result != EncodePipeline::Result::Ok) raise("nvEncLockBitstream API failed", NV_ENC_ERR_GENERIC);
    int answer;
    if (packet.size > capacity || (packet.size && !buffer)) {
        plat_log(3, "encoder kit: a packet of " + std::to_string(packet.size) + " bytes does not fit " +
                        std::to_string(capacity) + " bytes; dropped");
        answer = -1;
    } else {
        if (packet.size) std::memcpy(buffer, packet.data, packet.size);
        size = static_cast<uint32_t>(packet.size);
        timeStamp = packet.tag;
        answer = static_cast<int>(packet.size);
    }
    // Comes after the copy, since packet.data belongs to the pipeline. A packet that did not fit
    // is released too, so a retry with a larger buffer gets the next one.
    pipeline_->release();
    return answer;
}

// Appends to packets without clearing it, and skips empty packets. Packets collected before a
// failure stay in the list when it throws.
void NvEncoder::EndEncode(std::vector<std::vector<uint8_t>>& packets) {
    if (!IsHWEncoderInitialized()) raise("Encoder device not initialized", NV_ENC_ERR_ENCODER_NOT_INITIALIZED);
    const bool ok = pipeline_->drain_and_collect([&](const PipelinePacket& packet) {
        if (packet.size) packets.emplace_back(packet.data, packet.data + packet.size);
    });
    if (!ok) raise("nvEncEncodePicture API failed", NV_ENC_ERR_GENERIC);
}

// A fetch that ends as cancelled makes GetEncodedPacketOnce() return 0 instead of throwing.
void NvEncoder::InterruptFetch() {
    if (pipeline_) pipeline_->cancel();
}

// This and the getters below may be called without a pipeline and then give 0 or an empty name.
// DestroyEncoder() drops the pipeline and its counts with it.
uint64_t NvEncoder::GetFramesSent() const {
    return pipeline_ ? pipeline_->submitted() : 0;
}
uint64_t NvEncoder::GetFramesFetched() const {
    return pipeline_ ? pipeline_->fetched() : 0;
}
uint64_t NvEncoder::GetPeakFramesInFlight() const {
    return pipeline_ ? pipeline_->peak_in_flight() : 0;
}
std::string NvEncoder::GetEncoderName() const {
    return pipeline_ ? pipeline_->core().encoder_name() : "";
}

NvEncoderD3D11::NvEncoderD3D11(Device* device, uint32_t width, uint32_t height, NV_ENC_BUFFER_FORMAT format,
                               uint32_t extraOutputDelay)
    : NvEncoder(device, width, height, format, extraOutputDelay) {}

// Call it after CreateDefaultEncoderParams(), which resets the whole record and would undo both
// values. CreateEncoder() reads the preset but takes the pixel format from the constructor.
void NvEncoderOptions::SetInitParams(NV_ENC_INITIALIZE_PARAMS* init, NV_ENC_BUFFER_FORMAT format) const {
    if (!init) return;
    init->presetGUID = preset_;
    init->bufferFormat = format;
}

}  // namespace plat::gpu
