/*
 * Encodes eye textures through AMF and publishes the results to output slots. Initialize loads the
 * runtime, creates the context and starts an AMFTextureEncoder; Transmit copies each texture into
 * a new surface and submits it. Finished data comes back through Receive on the encoder's output
 * thread, with the sequence number carried along as a surface property. Shutdown undoes this in
 * reverse: the output thread, the encoder, the context, then the runtime.
 */
#include "VideoEncoderVCE.h"

#include <cstring>
#include <string>

#include "DebugFlags.h"
#include "FramecastLog.h"
#include "GraphicsObjects.h"
#include "PoseCache.h"
#include "plat/gpu/texture_file.h"

namespace framecast {

using namespace plat::gpu;
using namespace plat::gpu::amf;

namespace {

// Unsupported by the AMF path (logged, then encoded as RGBA like every other format).
constexpr uint32_t kFormatP016 = 3;

bool BeginsWithStartCode(const uint8_t* d, size_t n) {
    return n >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 1;
}

// An access-unit delimiter alone: nothing to send.
bool IsLoneDelimiter(const uint8_t* d, size_t n, bool hevc) {
    // The whole packet must be the delimiter. After the 4-byte start code HEVC has a 2-byte header
    // and 1 byte of content, 7 in all, and 0x46 >> 1 is unit type 35. H.264 has a 1-byte header, 6
    // in all, and the low five bits of 0x09 are type 9.
    if (!BeginsWithStartCode(d, n)) return false;
    return hevc ? n == 7 && d[4] == 0x46 : n == 6 && d[4] == 0x09 && d[5] == 0x10;
}

}  // namespace

VideoEncoderVCE::VideoEncoderVCE() = default;

VideoEncoderVCE::~VideoEncoderVCE() {
    Shutdown();
}

std::string VideoEncoderVCE::EncoderName() const {
    return encoder_ && encoder_->component() ? encoder_->component()->GetEncoderName() : "";
}

// Each failed step returns with the back-end uninitialised, so Transmit and Flush do nothing. What
// was already created stays until Shutdown releases it.
void VideoEncoderVCE::Initialize(const EncoderInitParams& params) {
    LogText(1, "Initializing VideoEncoderVCE.");
    dump_.SetEye(eye_index());
    if (settings().outfile == 1) dump_.Open();
    params_ = params;
    params_.codec = settings().hevc == 1 ? 1 : 0;
    if (params_.format == kFormatP016) LogText(6, "P016 input is not supported; encoding as RGBA");

    if (amf_factory_loader().Init() != AMF_OK) {
        LogText(6, "AMFFactory.Init failed.");
        return;
    }
    // Remembers that the loader needs a matching Terminate, even if a later step fails.
    runtimeLoaded_ = true;
    // (The system timer resolution needs no raising here: sleeps are precise.)
    context_.reset();
    if (amf_factory_loader().GetFactory()->CreateContext(&context_) != AMF_OK || !context_) {
        LogText(6, "AMFFactory.CreateContext failed.");
        context_.reset();
        return;
    }
    if (context_->InitDX11(AsDevice(params_.device), AMF_DX11_1) != AMF_OK) {
        LogText(6, "InitDX11 failed.");
        return;
    }
    // The callback holds a bare this pointer, which stays valid because Shutdown stops the output
    // thread before the object goes.
    encoder_ = std::make_unique<AMFTextureEncoder>(context_, [this](AMFData& data) { Receive(data); });
    if (!encoder_->Init(params_, settings())) {
        LogText(6, "Failure initialized VideoEncoderVCE.");
        return;
    }
    // Set before the thread starts, since Receive reads hevc() to recognise delimiters.
    set_hevc(encoder_->hevc());
    encoder_->StartOutputThread();
    set_initialised(true);
}

void VideoEncoderVCE::Transmit(ID3D11Texture2D* hostTexture, const QueuedFrameConfig& frame) {
    if (!initialised()) return;
    LogText(1, "VideoEncoderVCE::Transmit.");
    Texture2D* texture = AsTexture(hostTexture);
    if (!TextureFits(texture, params_)) return;
    AMFSurfacePtr surface;
    if (context_->AllocSurface(AMF_MEMORY_DX11, AMF_SURFACE_RGBA, static_cast<int32_t>(params_.width),
                               static_cast<int32_t>(params_.height), &surface) != AMF_OK ||
        !surface) {
        LogText(5, "AMF AllocSurface Failed.");
        return;
    }
    context_->GetDeviceContext()->CopyResource(surface->GetPlaneAt(0)->GetNative(), texture);
    if (Debug().gSavePicture.load())
        SaveTextureToFile(context_->GetDeviceContext(), texture, ImageFileFormat::Jpg,
                          debug_dump_path(eye_index() == 0 ? "left.jpg" : "right.jpg"));
    surface->SetProperty("StartTimeProperty", amf_high_precision_clock());
    surface->SetProperty("VideoFrameConfigPointerProperty",
                         static_cast<int64_t>(reinterpret_cast<intptr_t>(frame.source)));
    // Receive reads this back as the packet's sequence number: a counter of 501 marks the frame as
    // 500, the newest cached pose.
    surface->SetProperty("FrameIndex", static_cast<int64_t>(PoseCache::Process().counter() - 1));
    const bool hevc = encoder_->hevc();
    const bool idr = DecidePicture(frame).idr;
    if (!idr) {
        surface->SetProperty("ForcePictureType", kPictureTypeP);
    } else if (hevc) {
        // The headers go out with the IDR, so a decoder can start at this picture without earlier
        // data.
        surface->SetProperty("HevcForcePictureType", kPictureTypeIdr);
        surface->SetProperty("HevcInsertHeader", true);
    } else {
        surface->SetProperty("ForcePictureType", kPictureTypeIdr);
        surface->SetProperty("InsertSPS", true);
        surface->SetProperty("InsertPPS", true);
    }
    surface->SetProperty(hevc ? "HevcInsertAUD" : "InsertAUD", false);
    const AMF_RESULT result = encoder_->Submit(surface);
    if (result != AMF_OK) {
        LogText(6, "m_amfEncoder->SubmitInput returns error: " + std::to_string(result));
        // A refused IDR (its input queue was full) would leave a headset that
        // waits for one, after a drop or on a new stream, waiting for good.
        if (idr) RequestIdr();
    }
}

// Tidies the packet, writes it to the dump if asked, then checks size, slot and drop state before
// copying. A packet that fails a check is not published.
void VideoEncoderVCE::Receive(AMFData& data) {
    AMFBuffer* buffer = data.AsBuffer();
    if (buffer == nullptr) return;
    AMFVariant index;
    data.GetProperty("FrameIndex", &index);
    const uint64_t sequence = static_cast<uint64_t>(index.ToInt64());
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer->GetNative());
    size_t size = buffer->GetSize();
    const bool hevc = this->hevc();
    if (IsLoneDelimiter(bytes, size, hevc)) {
        LogText(2, "adu len" + std::to_string(size));
        return;
    }
    // A leading HEVC delimiter goes; the headset expects the picture's own units first.
    if (hevc && size > 10 && BeginsWithStartCode(bytes, size) && bytes[4] == 0x46 &&
        BeginsWithStartCode(bytes + 7, size - 7)) {
        // Skips exactly one delimiter: a 5000-byte packet becomes 4993 bytes. The second start
        // code at offset 7 proves that another unit follows directly.
        bytes += 7;
        size -= 7;
    }
    const bool key = IsKeyPacket(bytes, size);
    // Unlike the NVENC path, the file does not wait for a key packet. It gets the packet without
    // its leading delimiter, even if the packet is dropped below.
    if (settings().outfile == 1 || Debug().gSaveVideo.load()) dump_.Write(bytes, size, key, false);
    // A packet of exactly kSlotBytes still fits; anything larger would overrun the slot in the
    // memcpy.
    if (size > kSlotBytes) {
        DropPacket("larger than an output slot", size);
        return;
    }
    OutputSlot* slot = NextFreeSlot();
    if (slot == nullptr) {
        DropPacket("no free output slot", size);
        return;
    }
    // Asked once size and slot are settled. A refused packet leaves the slot unpublished.
    if (!PassesAfterDrop(key, size)) return;
    // The bytes must be in place before PublishSlot hands the slot over.
    std::memcpy(slot->data, bytes, size);
    PublishSlot(*slot, static_cast<uint32_t>(size), sequence, key);
}

void VideoEncoderVCE::Flush() {
    if (initialised() && encoder_) encoder_->Flush();
}

// Stop joins the output thread, so no Receive call can touch the dump or the context once they are
// released. Later calls return at the flag, which covers the destructor after an explicit
// shutdown.
void VideoEncoderVCE::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    LogText(1, "Shutting down VideoEncoderVCE.");
    set_running(false);
    if (send_thread() != 0) plat::post_thread_message(send_thread(), kStopMessage);
    if (encoder_) encoder_->Stop();
    encoder_.reset();
    ReleaseRuntime();
    dump_.Close();
    set_initialised(false);
    LogText(1, "Successfully shutdown VideoEncoderVCE.");
}

// The context goes before the runtime it came from. Clearing the flag keeps a second call from
// terminating the loader again.
void VideoEncoderVCE::ReleaseRuntime() {
    if (context_) context_->Terminate();
    context_.reset();
    if (runtimeLoaded_) amf_factory_loader().Terminate();
    runtimeLoaded_ = false;
}

}  // namespace framecast
