/*
 * Provides the AMF encoder interface on top of a shared encode pipeline. A loader hands out the
 * factory, which makes a context bound to a device and then an encoder component; the component
 * maps its properties to a configuration at Init, so they must be set before. Surfaces are then
 * submitted, and packets are fetched along with the properties of their surface. Contexts and
 * components guard their state with their own mutex and recycle surfaces and buffers that nobody
 * else holds. A global set of controls can force results and tune sizes, and is read as a copy at
 * each use.
 */
#include "plat/gpu/amf/amf_kit.h"

#include <algorithm>
#include <cstring>

#include "plat/clock.h"

namespace plat::gpu::amf {
namespace {

std::mutex g_controls_mutex;

// Built on first use. Callers hold g_controls_mutex while they touch the returned reference.
AmfKitControls& controls_store() {
    static AmfKitControls controls;
    return controls;
}

// The version the loader reports: 1.4.29.0 in the runtime's 16-bit fields.
constexpr uint64_t kRuntimeVersion = (uint64_t(1) << 48) | (uint64_t(4) << 32) | (uint64_t(29) << 16);

// Unknown doubles as the test for an unsupported format in AllocSurface and Init.
PixelFormat texture_format(AMF_SURFACE_FORMAT format) {
    switch (format) {
        case AMF_SURFACE_RGBA:
            return PixelFormat::R8G8B8A8_UNORM;
        case AMF_SURFACE_BGRA:
            return PixelFormat::B8G8R8A8_UNORM;
        default:
            return PixelFormat::Unknown;
    }
}

// The fallback stands for a missing property; one that is present with value 0 is returned as 0.
int64_t int_property(const AMFPropertyStorage& store, const char* name, int64_t fallback) {
    AMFVariant value;
    return store.GetProperty(name, &value) == AMF_OK ? value.ToInt64() : fallback;
}

bool bool_property(const AMFPropertyStorage& store, const char* name) {
    AMFVariant value;
    return store.GetProperty(name, &value) == AMF_OK && value.ToBool();
}

// Keeps a 64-bit property from wrapping in the cast: -5 becomes 0 and 5000000000 becomes
// 4294967295.
uint32_t clamp_u32(int64_t value) {
    return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, 0xFFFFFFFFll));
}

}  // namespace

void set_amf_kit_controls(const AmfKitControls& controls) {
    std::lock_guard lock(g_controls_mutex);
    controls_store() = controls;
}

// Returns a copy, so a caller works with one consistent set even if the controls change meanwhile.
AmfKitControls amf_kit_controls() {
    std::lock_guard lock(g_controls_mutex);
    return controls_store();
}

int64_t amf_high_precision_clock() {
    // Nanoseconds become units of 100 ns, so one second is 10000000.
    return now_ns() / 100;
}

bool operator==(const AMFVariant& a, const AMFVariant& b) {
    // Values of different types are unequal even when their numbers agree, so a Bool 1 does not
    // match an Int64 1.
    if (a.type_ != b.type_) return false;
    switch (a.type_) {
        case AMFVariant::Type::Empty:
            return true;
        case AMFVariant::Type::Bool:
        case AMFVariant::Type::Int64:
            return a.int_ == b.int_;
        case AMFVariant::Type::Double:
            return a.double_ == b.double_;
        case AMFVariant::Type::Size:
            return a.size_ == b.size_;
        case AMFVariant::Type::Rate:
            return a.rate_ == b.rate_;
    }
    return false;
}

// ---- properties ----

AMF_RESULT AMFPropertyStorage::SetProperty(const char* name, const AMFVariant& value) {
    // The length limit is what the strcpy further down relies on.
    if (!name || !*name || std::strlen(name) > kMaxNameLength) return AMF_INVALID_ARG;
    for (size_t i = 0; i < count_; ++i) {
        if (std::strcmp(entries_[i].name, name) == 0) {
            entries_[i].value = value;
            return AMF_OK;
        }
    }
    // Tested after the search, so an existing property can still be changed when the store is
    // full.
    if (count_ == kMaxProperties) return AMF_OUT_OF_MEMORY;
    std::strcpy(entries_[count_].name, name);
    entries_[count_].value = value;
    ++count_;
    return AMF_OK;
}

AMF_RESULT AMFPropertyStorage::GetProperty(const char* name, AMFVariant* value) const {
    if (!name || !value) return AMF_INVALID_POINTER;
    for (size_t i = 0; i < count_; ++i) {
        if (std::strcmp(entries_[i].name, name) == 0) {
            *value = entries_[i].value;
            return AMF_OK;
        }
    }
    return AMF_NOT_FOUND;
}

bool AMFPropertyStorage::HasProperty(const char* name) const {
    AMFVariant value;
    return GetProperty(name, &value) == AMF_OK;
}

// Merges into the other store: equal names are overwritten and the rest stays, so callers wanting
// an exact copy clear it first. A property that no longer fits is dropped without notice.
void AMFPropertyStorage::CopyPropertiesTo(AMFPropertyStorage& other) const {
    for (size_t i = 0; i < count_; ++i) other.SetProperty(entries_[i].name, entries_[i].value);
}

// The type tag is checked before the static_cast, so a wrong kind of data gives null and not a bad
// pointer.
AMFBuffer* AMFData::AsBuffer() {
    return GetDataType() == AMF_DATA_BUFFER ? static_cast<AMFBuffer*>(this) : nullptr;
}
AMFSurface* AMFData::AsSurface() {
    return GetDataType() == AMF_DATA_SURFACE ? static_cast<AMFSurface*>(this) : nullptr;
}

// ---- context ----

AMFContext::~AMFContext() {
    Terminate();
}

AMF_RESULT AMFContext::InitDX11(Device* device, AMF_DX_VERSION /*version*/) {
    const AMF_RESULT injected = amf_kit_controls().init_dx11_result;
    if (injected != AMF_OK) return injected;
    if (!device) return AMF_INVALID_ARG;
    std::lock_guard lock(mutex_);
    device_ = Ref<Device>::share(device);
    DeviceContext* context = nullptr;
    device->GetImmediateContext(&context);
    // GetImmediateContext already added a reference for the caller, so it is adopted; sharing it
    // would add another and leak.
    context_ = Ref<DeviceContext>::adopt(context);
    // Pooled textures belong to the previous device and cannot serve the new one.
    pool_.clear();
    return AMF_OK;
}

// Looks for a free surface of the same format and size first, and creates a texture when there is
// none. The caller returns a surface by letting go of its pointers; there is no explicit release.
AMF_RESULT AMFContext::AllocSurface(AMF_MEMORY_TYPE memory, AMF_SURFACE_FORMAT format, int32_t width, int32_t height,
                                    AMFSurfacePtr* out) {
    if (!out) return AMF_INVALID_POINTER;
    out->reset();
    std::lock_guard lock(mutex_);
    if (!device_) return AMF_NOT_INITIALIZED;
    if (memory != AMF_MEMORY_DX11 && memory != AMF_MEMORY_HOST) return AMF_NOT_SUPPORTED;
    if (texture_format(format) == PixelFormat::Unknown) return AMF_NOT_SUPPORTED;
    if (width <= 0 || height <= 0) return AMF_INVALID_ARG;
    // A surface is free when the pool holds its only pointer.
    for (const AMFSurfacePtr& surface : pool_) {
        // A count of 1 cannot rise behind our back: the pool holds the last pointer, and new ones
        // are taken from the pool under mutex_.
        if (surface.use_count() == 1 && surface->format_ == format && surface->width_ == width &&
            surface->height_ == height) {
            surface->ClearProperties();
            // A copy taken for its last user is not this user's picture.
            if (surface->staged_) surface->staged_->forget_copy();
            *out = surface;
            return AMF_OK;
        }
    }
    const uint32_t limit = amf_kit_controls().surface_pool_size;
    // With a limit of 3 and three free surfaces of an old size, each request for the new size
    // evicts one. If all are in use the caller gets AMF_OUT_OF_MEMORY and can try again after
    // releasing one.
    if (pool_.size() >= limit) {
        // Make room by dropping a free surface of another shape, if there is one.
        const auto free_one =
            std::find_if(pool_.begin(), pool_.end(), [](const auto& s) { return s.use_count() == 1; });
        if (free_one == pool_.end()) return AMF_OUT_OF_MEMORY;
        pool_.erase(free_one);
    }
    TextureDesc desc;
    desc.width = static_cast<uint32_t>(width);
    desc.height = static_cast<uint32_t>(height);
    desc.format = texture_format(format);
    desc.bind_flags = kBindRenderTarget | kBindShaderResource;
    auto surface = std::make_shared<AMFSurface>();
    if (failed(device_->CreateTexture2D(desc, surface->plane_.texture_.put()))) return AMF_OUT_OF_MEMORY;
    // Copies into the surface are converted for the encoder on the way in.
    surface->staged_ = std::make_unique<StagedPicture>(*surface->plane_.texture_);
    surface->format_ = format;
    surface->width_ = width;
    surface->height_ = height;
    pool_.push_back(surface);
    *out = std::move(surface);
    return AMF_OK;
}

// Drops the pool's pointers, yet surfaces still held elsewhere live on until released. Later
// allocations fail with AMF_NOT_INITIALIZED until InitDX11 is called again.
AMF_RESULT AMFContext::Terminate() {
    std::lock_guard lock(mutex_);
    pool_.clear();
    context_.reset();
    device_.reset();
    return AMF_OK;
}

// ---- component ----

AMFComponent::AMFComponent(AMFContextPtr context, const char* id, bool hevc)
    : context_(std::move(context)), id_(id), hevc_(hevc) {}

AMFComponent::~AMFComponent() {
    Terminate();
}

EncoderConfig AMFComponent::MapProperties(AMF_SURFACE_FORMAT, int32_t width, int32_t height) const {
    const auto controls = amf_kit_controls();
    auto name = [&](const char* avc, const char* hevc) { return hevc_ ? hevc : avc; };
    EncoderConfig c;
    c.codec = hevc_ ? VideoCodec::HEVC : VideoCodec::H264;
    c.width = static_cast<uint32_t>(width);
    c.height = static_cast<uint32_t>(height);
    AMFVariant rate;
    // A rate with a zero on either side is treated as missing, which avoids a division by zero
    // later on.
    if (GetProperty(name("FrameRate", "HevcFrameRate"), &rate) == AMF_OK && rate.ToRate().num && rate.ToRate().den) {
        c.fps_num = rate.ToRate().num;
        c.fps_den = rate.ToRate().den;
    } else {
        c.fps_num = 30;
        c.fps_den = 1;
    }
    c.bitrate = clamp_u32(int_property(*this, name("TargetBitrate", "HevcTargetBitrate"), 20'000'000));
    c.max_bitrate = clamp_u32(int_property(*this, name("PeakBitrate", "HevcPeakBitrate"), 0));
    // Rate control: 0 constant QP, 1 CBR, 2 and 3 VBR; without the property a
    // peak above the target means VBR, else CBR.
    const int64_t method = int_property(*this, name("RateControlMethod", "HevcRateControlMethod"), -1);
    if (method == 0)
        c.rate_control = RateControl::ConstQP;
    else if (method == 1)
        c.rate_control = RateControl::CBR;
    else if (method >= 2)
        c.rate_control = RateControl::VBR;
    else
        c.rate_control = c.max_bitrate > c.bitrate ? RateControl::VBR : RateControl::CBR;
    c.qp = static_cast<uint32_t>(std::clamp<int64_t>(int_property(*this, name("QPP", "HevcQP_P"), 26), 0, 51));
    const int64_t slices = int_property(*this, name("SlicesPerFrame", "HevcSlicesPerFrame"), 1);
    c.slices = static_cast<uint32_t>(std::clamp<int64_t>(slices, 1, 32));
    c.emit_aud = bool_property(*this, name("InsertAUD", "HevcInsertAUD")) || controls.aud == AudEmission::Leading;
    // Profile and level as the component's properties number them (the bitstream's own numbers).
    if (!hevc_) {
        c.profile_idc = static_cast<uint32_t>(std::clamp<int64_t>(int_property(*this, "Profile", 0), 0, 255));
        c.level_idc = static_cast<uint32_t>(std::clamp<int64_t>(int_property(*this, "ProfileLevel", 0), 0, 255));
        // Entropy coding: 1 CABAC, 2 CAVLC, anything else the encoder's choice.
        const int64_t entropy = int_property(*this, "CABACEnable", 0);
        c.cabac = entropy == 1 ? 1 : entropy == 2 ? 0 : -1;
    } else {
        c.profile_idc = static_cast<uint32_t>(std::clamp<int64_t>(int_property(*this, "HevcProfile", 0), 0, 255));
        c.level_idc = static_cast<uint32_t>(std::clamp<int64_t>(int_property(*this, "HevcProfileLevel", 0), 0, 255));
        c.high_tier = int_property(*this, "HevcTier", 0) == 1;
    }
    // Quality presets: H.264 0 balanced, 1 speed, 2 quality; HEVC 0 quality, 5 balanced, 10 speed.
    const int64_t preset = int_property(*this, name("QualityPreset", "HevcQualityPreset"), hevc_ ? 10 : 1);
    // HEVC values between the named presets fall to the middle one: 7 is neither 0 nor at least
    // 10, so it becomes "superfast". Without the property the fastest preset is used.
    const bool speed = hevc_ ? preset >= 10 : preset == 1;
    const bool quality = hevc_ ? preset == 0 : preset == 2;
    c.preset = speed ? "ultrafast" : quality ? "veryfast" : "superfast";
    c.backend = controls.backend;
    c.threads = std::max<uint32_t>(controls.software_threads, 1);
    return c;
}

AMF_RESULT AMFComponent::Init(AMF_SURFACE_FORMAT format, int32_t width, int32_t height) {
    const auto controls = amf_kit_controls();
    if (controls.component_init_result != AMF_OK) return controls.component_init_result;
    std::lock_guard lock(mutex_);
    // A running component must be terminated before it can be set up anew.
    if (pipeline_) return AMF_ALREADY_INITIALIZED;
    if (texture_format(format) == PixelFormat::Unknown) return AMF_NOT_SUPPORTED;
    if (width <= 0 || height <= 0 || width % 2 || height % 2) return AMF_INVALID_ARG;
    config_ = MapProperties(format, width, height);
    // The queue has at least one place more than there are threads: a queue depth of 3 with 4
    // threads becomes 5.
    const uint32_t depth = std::max<uint32_t>(controls.queue_depth, config_.threads + 1);
    auto pipeline = std::make_shared<EncodePipeline>();
    if (!pipeline->start(config_, depth, nullptr)) return AMF_FAIL;
    frame_properties_.clear();
    // One store per pipeline buffer; SubmitInput and TakeOutput index them by the buffer number
    // the pipeline gives.
    for (uint32_t i = 0; i < depth; ++i) frame_properties_.push_back(std::make_unique<AMFPropertyStorage>());
    output_pool_.clear();
    // Two more than the pipeline's depth, so a reader can hold a few packets before the pool has
    // to grow.
    for (uint32_t i = 0; i < depth + 2; ++i) {
        auto buffer = std::make_shared<AMFBuffer>();
        // Reserved, not filled: only what packets write becomes resident.
        buffer->data_.reserve(packet_capacity_bytes(config_));
        output_pool_.push_back(std::move(buffer));
    }
    eof_pending_ = false;
    separate_aud_sent_ = false;
    // Set last, because a non-null pipeline_ marks the component as initialised. A failure above
    // leaves it unset, and Init can be tried again.
    pipeline_ = std::move(pipeline);
    return AMF_OK;
}

// Never waits for room: a full pipeline gives AMF_INPUT_FULL, and the host submits the same
// surface again after taking output.
AMF_RESULT AMFComponent::SubmitInput(const AMFDataPtr& data) {
    std::lock_guard lock(mutex_);
    if (!pipeline_) return AMF_NOT_INITIALIZED;
    if (!data) return AMF_INVALID_POINTER;
    AMFSurface* surface = data->AsSurface();
    if (!surface) return AMF_INVALID_ARG;
    Texture2D* texture = surface->GetPlaneAt(0)->GetNative();
    if (!texture || surface->GetWidth() != static_cast<int32_t>(config_.width) ||
        surface->GetHeight() != static_cast<int32_t>(config_.height))
        return AMF_INVALID_ARG;
    // An HEVC surface may carry either name: its own wins.
    int64_t type = int_property(*surface, "ForcePictureType", kPictureTypeNone);
    if (hevc_) type = int_property(*surface, "HevcForcePictureType", type);
    const bool idr = type == kPictureTypeIdr || type == kPictureTypeI;
    const bool aud = bool_property(*surface, hevc_ ? "HevcInsertAUD" : "InsertAUD");
    uint32_t buffer = 0;
    StagedPicture* staged = surface->staged_.get();
    // A fresh staged picture was converted when the surface was copied into, so it is submitted
    // directly. Otherwise the pipeline works from the texture.
    const bool converted = staged && staged->fresh();
    const auto result = converted ? pipeline_->submit_picture(staged->picture(), 0, idr, aud, false, &buffer)
                                  : pipeline_->submit(*texture, 0, idr, aud, false, &buffer);
    // Marked as taken on success alone, so that after a full queue the retry still finds the
    // converted picture.
    if (converted && result == EncodePipeline::Result::Ok) staged->taken();
    if (result == EncodePipeline::Result::Full) return AMF_INPUT_FULL;
    if (result != EncodePipeline::Result::Ok) return AMF_FAIL;
    // Properties of the surface travel with its packet.
    frame_properties_[buffer]->ClearProperties();
    surface->CopyPropertiesTo(*frame_properties_[buffer]);
    // New input after a drain continues the stream, so a pending end is cancelled.
    eof_pending_ = false;
    return AMF_OK;
}

// Call with mutex_ held. A buffer is free when the pool has its last pointer, and its old
// properties are cleared before reuse.
AMFBufferPtr AMFComponent::TakeOutputBuffer() {
    for (const AMFBufferPtr& buffer : output_pool_) {
        if (buffer.use_count() == 1) {
            buffer->ClearProperties();
            return buffer;
        }
    }
    // The reader holds every buffer: grow the pool (rare; the reader should
    // release its buffers).
    auto buffer = std::make_shared<AMFBuffer>();
    output_pool_.push_back(buffer);
    return buffer;
}

// Tries once at once, then waits for a bounded time and tries again. The second try may still give
// AMF_REPEAT, for instance when another reader was quicker.
AMF_RESULT AMFComponent::QueryOutput(AMFDataPtr* out) {
    if (!out) return AMF_INVALID_POINTER;
    out->reset();
    const AMF_RESULT first = TakeOutput(out);
    if (first != AMF_REPEAT) return first;
    std::shared_ptr<EncodePipeline> pipeline;
    {
        std::lock_guard lock(mutex_);
        // The copied pointer keeps the pipeline alive during the wait, even if Terminate drops it
        // meanwhile.
        pipeline = pipeline_;
    }
    // Without the lock: the host's SubmitInput must not wait behind a reader.
    if (!pipeline || !pipeline->wait_for_packet(kQueryOutputWait, kQueryOutputBusyWait)) return AMF_REPEAT;
    return TakeOutput(out);
}

// Full from fetch means here that no packet is ready. After a drain that turns into AMF_EOF,
// reported once, and into AMF_REPEAT from then on.
AMF_RESULT AMFComponent::TakeOutput(AMFDataPtr* out) {
    std::lock_guard lock(mutex_);
    if (!pipeline_) return AMF_NOT_INITIALIZED;
    PipelinePacket packet;
    while (true) {
        const auto result = pipeline_->fetch(false, &packet);
        if (result == EncodePipeline::Result::Full) {
            if (eof_pending_) {
                eof_pending_ = false;
                return AMF_EOF;
            }
            return AMF_REPEAT;
        }
        if (result != EncodePipeline::Result::Ok) return AMF_FAIL;
        if (packet.size) break;
        pipeline_->release();  // the encoder gave nothing for that picture
    }
    AMFBufferPtr buffer = TakeOutputBuffer();
    frame_properties_[packet.buffer]->CopyPropertiesTo(*buffer);
    // The flag alternates for each packet: the first call sends the delimiter and puts the packet
    // back, the second fetches it again, clears the flag and sends the data.
    if (amf_kit_controls().aud == AudEmission::SeparateBuffer && !separate_aud_sent_) {
        // The delimiter goes out alone first; the packet stays for the next call.
        const auto& aud = access_unit_delimiter(config_.codec);
        buffer->data_.assign(aud.begin(), aud.end());
        buffer->size_ = aud.size();
        separate_aud_sent_ = true;
        pipeline_->put_back();
        *out = buffer;
        return AMF_OK;
    }
    separate_aud_sent_ = false;
    // The bytes are copied before release, because the packet points into memory that the pipeline
    // may then reuse.
    buffer->data_.assign(packet.data, packet.data + packet.size);
    buffer->size_ = packet.size;
    pipeline_->release();
    *out = buffer;
    return AMF_OK;
}

AMF_RESULT AMFComponent::Drain() {
    std::lock_guard lock(mutex_);
    if (!pipeline_) return AMF_NOT_INITIALIZED;
    if (!pipeline_->drain()) return AMF_FAIL;
    // The end is noted now but reported by TakeOutput after the remaining packets are fetched.
    eof_pending_ = true;
    return AMF_OK;
}

AMF_RESULT AMFComponent::Flush() {
    std::lock_guard lock(mutex_);
    if (!pipeline_) return AMF_NOT_INITIALIZED;
    const bool ok = pipeline_->drain_and_collect(nullptr);
    // Both flags describe output from before the flush, so they start over for the next picture.
    eof_pending_ = false;
    separate_aud_sent_ = false;
    return ok ? AMF_OK : AMF_FAIL;
}

// May be called repeatedly, as the destructor does after an explicit call. Init can follow, since
// it tests for a null pipeline_.
AMF_RESULT AMFComponent::Terminate() {
    std::lock_guard lock(mutex_);
    if (pipeline_) pipeline_->stop();
    pipeline_.reset();
    return AMF_OK;
}

std::string AMFComponent::GetEncoderName() const {
    return pipeline_ ? pipeline_->core().encoder_name() : "";
}

uint64_t AMFComponent::GetPeakFramesInFlight() const {
    return pipeline_ ? pipeline_->peak_in_flight() : 0;
}

// ---- factory ----

AMF_RESULT AMFFactory::CreateContext(AMFContextPtr* out) {
    if (!out) return AMF_INVALID_POINTER;
    out->reset();
    const AMF_RESULT injected = amf_kit_controls().create_context_result;
    if (injected != AMF_OK) return injected;
    *out = std::make_shared<AMFContext>();
    return AMF_OK;
}

// A forced result is returned before the arguments are looked at. The context must have been given
// a device already, and the two encoder ids below are the supported ones.
AMF_RESULT AMFFactory::CreateComponent(const AMFContextPtr& context, const char* id, AMFComponentPtr* out) {
    if (!out) return AMF_INVALID_POINTER;
    out->reset();
    const AMF_RESULT injected = amf_kit_controls().create_component_result;
    if (injected != AMF_OK) return injected;
    if (!context || !id) return AMF_INVALID_ARG;
    if (!context->GetDX11Device()) return AMF_NOT_INITIALIZED;
    // Points at the library's own constant and not at the caller's string, which may not live as
    // long as the component.
    const char* known = nullptr;
    bool hevc = false;
    if (std::strcmp(id, AMFVideoEncoderVCE_AVC) == 0)
        known = AMFVideoEncoderVCE_AVC;
    else if (std::strcmp(id, AMFVideoEncoderHW_HEVC) == 0)
        known = AMFVideoEncoderHW_HEVC, hevc = true;
    if (!known) return AMF_NOT_SUPPORTED;
    out->reset(new AMFComponent(context, known, hevc));
    return AMF_OK;
}

// Counts its users. The forced result is consulted for the first one alone, and a failure leaves
// the count at 0, so no Terminate is owed.
AMF_RESULT AMFFactoryLoader::Init() {
    std::lock_guard lock(mutex_);
    if (refs_ > 0) {
        ++refs_;
        return AMF_OK;
    }
    const AMF_RESULT injected = amf_kit_controls().loader_init_result;
    if (injected != AMF_OK) return injected;
    refs_ = 1;
    return AMF_OK;
}

void AMFFactoryLoader::Terminate() {
    std::lock_guard lock(mutex_);
    // A surplus call is ignored; a negative count would make the next Init start from the wrong
    // number.
    if (refs_ > 0) --refs_;
}

// Null until Init succeeds and again after the last Terminate. The factory is a member of the
// loader, so the pointer is the same each time.
AMFFactory* AMFFactoryLoader::GetFactory() {
    std::lock_guard lock(mutex_);
    return refs_ > 0 ? &factory_ : nullptr;
}

uint64_t AMFFactoryLoader::AMFQueryVersion() const {
    return kRuntimeVersion;
}

int32_t AMFFactoryLoader::GetRefCount() const {
    std::lock_guard lock(mutex_);
    return refs_;
}

// One loader for the process, built on first use, so its users share a single count.
AMFFactoryLoader& amf_factory_loader() {
    static AMFFactoryLoader loader;
    return loader;
}

}  // namespace plat::gpu::amf
