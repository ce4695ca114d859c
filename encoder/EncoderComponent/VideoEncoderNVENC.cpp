/*
 * Encodes eye textures with NVENC and publishes the packets to output slots. Initialize opens the
 * encoder and starts the output thread; Transmit copies a texture into an input frame, submits it
 * and sets work_, which wakes that thread to fetch the packet. Frames sent and fetched are
 * compared to see whether a packet is owed. Fetching and Flush share fetchMutex_, and Shutdown
 * must join the thread before the encoder and the dump file go away.
 */
#include "VideoEncoderNVENC.h"

#include <exception>
#include <new>
#include <string>

#include "DebugFlags.h"
#include "FramecastLog.h"
#include "GraphicsObjects.h"
#include "PoseCache.h"
#include "StreamCodec.h"
#include "plat/gpu/texture_file.h"
#include "plat/thread.h"

namespace framecast {

using namespace plat::gpu;

namespace {

// Room for the codec GUIDs the encoder reports; OpenEncoder passes it as the array's limit.
constexpr uint32_t kMaxCodecs = 10;
// How long the output thread sleeps when no packet is owed before it looks again.
constexpr uint32_t kIdleWaitMs = 20;

}  // namespace

VideoEncoderNVENC::VideoEncoderNVENC() = default;

VideoEncoderNVENC::~VideoEncoderNVENC() {
    Shutdown();
}

std::string VideoEncoderNVENC::EncoderName() const {
    return encoder_ ? encoder_->GetEncoderName() : "";
}

// The eye is set before the dump opens because it decides the file name. If the scratch buffer or
// the encoder fails, the back-end stays uninitialised, and Transmit and Flush then return at once.
void VideoEncoderNVENC::Initialize(const EncoderInitParams& params) {
    params_ = params;
    LogText(6, "Initializing VideoEncoderNVENC.");
    dump_.SetEye(eye_index());
    if (settings().outfile == 1) dump_.Open();
    scratch_.reset(new (std::nothrow) uint8_t[kSlotBytes]);
    if (!scratch_ || !OpenEncoder()) return;
    StartOutputThread();
}

// Picks a codec from those the adapter offers, fills in the kit's defaults, overrides them from
// params_ and the settings, and creates the encoder. Errors thrown by the kit end in the one
// handler below, which drops the half-open encoder.
bool VideoEncoderNVENC::OpenEncoder() {
    Device* device = AsDevice(params_.device);
    try {
        // Thrown rather than returned, so a missing device is logged and cleaned up like any kit
        // error.
        if (device == nullptr) throw NvEncoderException("Encoder device not found", NV_ENC_ERR_NO_ENCODE_DEVICE);
        device->GetImmediateContext(context_.put());
        encoder_ = std::make_unique<NvEncoderD3D11>(device, params_.width, params_.height, NV_ENC_BUFFER_FORMAT_ABGR);

        NvGuid guids[kMaxCodecs];
        uint32_t count = 0;
        encoder_->GetEncodeGUIDs(guids, kMaxCodecs, &count);
        bool hevcOffered = false, h264Offered = false;
        for (uint32_t i = 0; i < count; ++i) {
            hevcOffered |= guids[i] == NV_ENC_CODEC_HEVC_GUID;
            h264Offered |= guids[i] == NV_ENC_CODEC_H264_GUID;
        }
        NvGuid codec;
        // HEVC is preferred when both are offered; a hevc setting of 0 overrides the pick further
        // down.
        if (hevcOffered) {
            codec = NV_ENC_CODEC_HEVC_GUID;
            LogText(6, "hevc encoder exist");
        } else if (h264Offered) {
            codec = NV_ENC_CODEC_H264_GUID;
            LogText(6, "h264 encoder exist");
        } else {
            LogText(6, "cuda encoder only");
            encoder_.reset();
            return false;
        }
        if (settings().hevc == 0) {
            codec = NV_ENC_CODEC_H264_GUID;
            LogText(6, "force h264 encoder");
        }
        const bool hevc = codec == NV_ENC_CODEC_HEVC_GUID;

        NV_ENC_INITIALIZE_PARAMS init{};
        NV_ENC_CONFIG config{};
        // The defaults are written through this pointer, so it is set before the call. Both
        // structs must live until CreateEncoder has read them.
        init.encodeConfig = &config;
        encoder_->CreateDefaultEncoderParams(&init, codec, options_.GetPresetGUID());
        init.frameRateNum = params_.fps;
        init.frameRateDen = 1;
        LogText(6, "gopsize:" + std::to_string(GopState().load()));
        // Any non-zero setting asks for 10 slices per picture; zero leaves both fields at 0.
        const uint32_t sliceMode = settings().slices != 0 ? 3 : 0;
        const uint32_t sliceCount = settings().slices != 0 ? 10 : 0;
        ChosenCodec().Choose(hevc);
        set_hevc(hevc);
        if (!hevc) {
            auto& h264 = config.encodeCodecConfig.h264Config;
            // With an infinite IDR period no IDR comes on a schedule, so recovery relies on
            // Transmit forcing one. Repeated parameter sets let a decoder start at such a picture.
            h264.enableIntraRefresh = 1;
            h264.repeatSPSPPS = 1;
            h264.level = params_.level;
            h264.sliceMode = sliceMode;
            h264.sliceModeData = sliceCount;
            h264.idrPeriod = NV_ENC_INFINITE_GOPLENGTH;
            LogText(6, "h264 end CreateDefaultEncoderParams.");
        } else {
            auto& h265 = config.encodeCodecConfig.hevcConfig;
            h265.enableIntraRefresh = 1;
            h265.repeatSPSPPS = 1;
            h265.sliceMode = sliceMode;
            h265.sliceModeData = sliceCount;
            h265.idrPeriod = NV_ENC_INFINITE_GOPLENGTH;
            LogText(6, "hevc end CreateDefaultEncoderParams.");
        }
        auto& rc = config.rcParams;
        rc.rateControlMode = static_cast<NV_ENC_PARAMS_RC_MODE>(settings().coderatecontrol);
        // Asks for output without reordering delay, as a live picture cannot wait for later ones.
        rc.zeroReorderDelay = 1;
        rc.minQP = NV_ENC_QP{0, 0, 0};
        rc.maxQP = NV_ENC_QP{51, 51, 51};
        LogText(6, "rateControlMode:" + std::to_string(settings().coderatecontrol) + ":" +
                       std::to_string(params_.minIQP) + ":" + std::to_string(params_.maxPQP));
        rc.maxBitRate = params_.maxBitrate;
        rc.averageBitRate = params_.bitrate;
        rc.enableAQ = 1;
        config.gopLength = NV_ENC_INFINITE_GOPLENGTH;
        init.enableEncodeAsync = 1;
        // The encoder decides picture types itself, which is what lets Transmit request an IDR
        // with a flag alone.
        init.enablePTD = 1;
        LogText(6, "frameIntervalP:" + std::to_string(config.frameIntervalP));
        LogText(6, "enableLTR:" + std::to_string(hevc ? config.encodeCodecConfig.hevcConfig.enableLTR
                                                      : config.encodeCodecConfig.h264Config.enableLTR));
        LogText(6, "NV_ENC_BUFFER_FORMAT_ABGR:");
        options_.SetInitParams(&init, NV_ENC_BUFFER_FORMAT_ABGR);
        encoder_->CreateEncoder(&init);
    } catch (const std::exception& e) {
        LogText(6, std::string("error error!!!!!!!") + e.what());
        encoder_.reset();
        return false;
    }
    return true;
}

// A two-way handshake: wait until the thread has its name and priority, then let it pass
// createEvent_. The back-end is marked initialised last, so Transmit does nothing before the
// thread is ready.
void VideoEncoderNVENC::StartOutputThread() {
    outputThread_ = std::thread([this] { OutputThread(); });
    started_.wait();
    LogText(6, " NVVCE CreateEncoder.");
    createEvent_.set();
    LogText(6, " SetEvent(mHEncoderCreateEvent).");
    set_initialised(true);
}

void VideoEncoderNVENC::OutputThread() {
    plat::set_current_thread_name(eye_index() == 0 ? "NvencOutLeft" : "NvencOutRight");
    plat::set_current_thread_time_critical();
    started_.set();
    createEvent_.wait();
    LogText(6, " WaitForSingleObject(mHEncoderCreateEvent).");
    // Tested before the first fetch, because Shutdown also sets createEvent_ to free a thread that
    // is still waiting there.
    while (running()) {
        // After a fetch it looks again at once, so a backlog is cleared without sleeping. The
        // timeout bounds the wait when no signal comes.
        if (!FetchOnce()) work_.wait(kIdleWaitMs);
    }
}

bool VideoEncoderNVENC::FetchOnce() {
    OutputSlot* slot = nullptr;
    uint32_t size = 0;
    uint64_t sequence = 0;
    int result = 0;
    {
        std::lock_guard lock(fetchMutex_);
        // Fetch only a packet that is owed, so the wait inside the kit is short
        // and a Flush never waits behind a fetch that nothing will end.
        if (!running() || encoder_->GetFramesSent() <= encoder_->GetFramesFetched()) return false;
        // The slot is chosen before the fetch so the packet lands in it without a copy. With no
        // slot free the packet still has to be taken, or it would stay owed and hold up those
        // behind it.
        slot = NextFreeSlot();
        uint8_t* target = slot != nullptr ? slot->data : scratch_.get();
        try {
            result = encoder_->GetEncodedPacketOnce(target, size, sequence, kSlotBytes);
        } catch (const std::exception& e) {
            LogText(6, std::string("GetEncodedPacketOnce failed  ") + e.what());
            return false;
        }
    }
    // Positive means a packet, negative one that exceeds kSlotBytes. Zero is logged only while
    // running, since Shutdown interrupts a waiting fetch on purpose.
    if (result > 0) {
        const uint8_t* data = slot != nullptr ? slot->data : scratch_.get();
        const bool key = IsKeyPacket(data, size);
        // Written before the drop decisions, so the file can hold packets that were never
        // published.
        if (settings().outfile == 1 || Debug().gSaveVideo.load()) dump_.Write(data, size, key, true);
        if (slot == nullptr)
            DropPacket("no free output slot", size);
        else if (PassesAfterDrop(key, size))
            PublishSlot(*slot, size, sequence, key);
    } else if (result < 0) {
        DropPacket("larger than an output slot", kSlotBytes);
    } else if (running()) {
        LogText(6, "GetEncodedPacketOnce failed  " + std::to_string(result));
    }
    return true;
}

void VideoEncoderNVENC::Transmit(ID3D11Texture2D* hostTexture, const QueuedFrameConfig& frame) {
    if (!initialised()) return;
    Texture2D* texture = AsTexture(hostTexture);
    if (!TextureFits(texture, params_)) return;
    bool idr = false;
    try {
        // The texture is copied on the GPU into the encoder's own input frame; the pixels do not
        // pass through system memory.
        const NvEncInputFrame* input = encoder_->GetNextInputFrame();
        context_->CopyResource(input->inputPtr, texture);
        if (Debug().gSavePicture.load())
            SaveTextureToFile(context_.get(), texture, ImageFileFormat::Jpg,
                              debug_dump_path(eye_index() == 0 ? "left.jpg" : "right.jpg"));
        NV_ENC_PIC_PARAMS picture{};
        // The packet carries the newest cached pose's sequence number.
        picture.inputTimeStamp = PoseCache::Process().counter() - 1;
        // Decided only after the steps above have succeeded: if one of them throws, idr is still
        // false and no decision has been used up.
        idr = DecidePicture(frame).idr;
        if (idr) picture.encodePicFlags = NV_ENC_PIC_FLAG_FORCEIDR | NV_ENC_PIC_FLAG_OUTPUT_SPSPPS;
        encoder_->EncodeFrame(&picture);
    } catch (const std::exception& e) {
        LogText(6, std::string("EncodeFrame failed: ") + e.what());
        // The IDR asked for must come with a later picture, or a headset waiting for one waits for good.
        if (idr) RequestIdr();
    }
    // Set even after a failed submit; the thread then finds nothing owed and goes back to waiting.
    work_.set();
}

// Ends the stream and throws away the packets still inside. The lock keeps the output thread from
// fetching the same packets meanwhile.
void VideoEncoderNVENC::Flush() {
    if (!initialised()) return;
    std::lock_guard lock(fetchMutex_);
    try {
        std::vector<std::vector<uint8_t>> discarded;
        encoder_->EndEncode(discarded);
    } catch (const std::exception& e) {
        LogText(6, std::string("flush failed: ") + e.what());
    }
}

// Running is cleared first, so FetchOnce starts no new fetch once the current one is interrupted.
// Both events are then set to wake the thread wherever it waits. The encoder and the dump are
// released after the join because the thread uses both. The flag makes the destructor's call
// harmless after an explicit one.
void VideoEncoderNVENC::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    set_running(false);
    if (send_thread() != 0) plat::post_thread_message(send_thread(), kStopMessage);
    if (encoder_) encoder_->InterruptFetch();
    // The output thread may still wait for the encoder to open.
    createEvent_.set();
    work_.set();
    if (outputThread_.joinable()) outputThread_.join();
    DestroyEncoder();
    dump_.Close();
}

void VideoEncoderNVENC::DestroyEncoder() {
    LogText(6, "delete encoder ");
    if (!encoder_) return;
    // Caught here because this also runs from the destructor, where an escaping exception would
    // end the process.
    try {
        encoder_->DestroyEncoder();
        LogText(6, "delete encoder ok");
    } catch (const std::exception&) {
        LogText(6, "delete encoder error");
    }
    encoder_.reset();
    context_.reset();
    set_initialised(false);
}

}  // namespace framecast
