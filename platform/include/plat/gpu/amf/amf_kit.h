#pragma once
// AMD-style encoder kit: factory loader, context, surfaces, an encoder
// component configured by named properties, and output buffers.
//
// Use, in the order of the AMF back-end:
//   AMFFactoryLoader& loader = amf_factory_loader();
//   loader.Init();                                       // counts references
//   AMFContextPtr context; loader.GetFactory()->CreateContext(&context);
//   context->InitDX11(device, AMF_DX11_1);
//   AMFComponentPtr encoder;
//   loader.GetFactory()->CreateComponent(context, AMFVideoEncoderVCE_AVC, &encoder);
//   encoder->SetProperty("TargetBitrate", 30000000); ...  // recorded, readable back
//   encoder->Init(AMF_SURFACE_RGBA, width, height);       // properties mapped onto the core
//   per frame:
//     AMFSurfacePtr surface;
//     context->AllocSurface(AMF_MEMORY_DX11, AMF_SURFACE_RGBA, width, height, &surface);
//     context->GetDeviceContext()->CopyResource(surface->GetPlaneAt(0)->GetNative(), texture);
//     surface->SetProperty("FrameIndex", n);             // travels to the output buffer
//     encoder->SubmitInput(surface); surface.reset();
//   output thread:
//     AMFDataPtr data; AMF_RESULT r = encoder->QueryOutput(&data);  // AMF_REPEAT when empty
//     AMFBuffer* buffer = data->AsBuffer(); buffer->GetNative(), buffer->GetSize(),
//     buffer->GetProperty("FrameIndex", &value)
//   end: encoder->Drain() / Flush() / Terminate(); context->Terminate(); loader.Terminate().
//
// Surfaces come from a small pool per context; a surface goes back when its
// last pointer is dropped. SubmitInput converts the surface at once, so the
// surface may be released right after. Frames may follow Drain or Flush.
//
// Threads: the component's calls may come from several threads (submit on
// one, QueryOutput on another); each call runs whole before the next. Drain
// waits until the encoder has given out every packet.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "plat/gpu/device.h"
#include "plat/gpu/encode_pipeline.h"
#include "plat/gpu/staged_picture.h"

namespace plat::gpu::amf {

using AMF_RESULT = int32_t;
inline constexpr AMF_RESULT AMF_OK = 0;
inline constexpr AMF_RESULT AMF_FAIL = 1;
inline constexpr AMF_RESULT AMF_INVALID_ARG = 4;
inline constexpr AMF_RESULT AMF_OUT_OF_MEMORY = 6;
inline constexpr AMF_RESULT AMF_INVALID_POINTER = 7;
inline constexpr AMF_RESULT AMF_NOT_SUPPORTED = 10;
inline constexpr AMF_RESULT AMF_NOT_FOUND = 11;
inline constexpr AMF_RESULT AMF_ALREADY_INITIALIZED = 12;
inline constexpr AMF_RESULT AMF_NOT_INITIALIZED = 13;
inline constexpr AMF_RESULT AMF_EOF = 23;
// No output yet: ask again later.
inline constexpr AMF_RESULT AMF_REPEAT = 24;
inline constexpr AMF_RESULT AMF_INPUT_FULL = 25;

enum AMF_SURFACE_FORMAT : int32_t {
    AMF_SURFACE_UNKNOWN = 0,
    AMF_SURFACE_NV12 = 1,
    AMF_SURFACE_BGRA = 3,
    AMF_SURFACE_RGBA = 5,
};
enum AMF_MEMORY_TYPE : int32_t { AMF_MEMORY_UNKNOWN = 0, AMF_MEMORY_HOST = 1, AMF_MEMORY_DX11 = 3 };
enum AMF_DX_VERSION : int32_t { AMF_DX11_0 = 110, AMF_DX11_1 = 111 };
enum AMF_DATA_TYPE : int32_t { AMF_DATA_BUFFER = 0, AMF_DATA_SURFACE = 1 };

// Component names.
inline constexpr const char* AMFVideoEncoderVCE_AVC = "AMFVideoEncoderVCE_AVC";
inline constexpr const char* AMFVideoEncoderHW_HEVC = "AMFVideoEncoderHW_HEVC";

// Picture types for "ForcePictureType" / "HevcForcePictureType".
inline constexpr int64_t kPictureTypeNone = 0;
inline constexpr int64_t kPictureTypeIdr = 2;
inline constexpr int64_t kPictureTypeI = 3;
inline constexpr int64_t kPictureTypeP = 4;

struct AMFSize {
    int32_t width = 0;
    int32_t height = 0;
    friend bool operator==(AMFSize a, AMFSize b) { return a.width == b.width && a.height == b.height; }
};
struct AMFRate {
    uint32_t num = 0;
    uint32_t den = 1;
    friend bool operator==(AMFRate a, AMFRate b) { return a.num == b.num && a.den == b.den; }
};

// A property value: bool, 64-bit integer, double, size, rate or an address
// (kept as its 64-bit integer value).
class AMFVariant {
public:
    enum class Type { Empty, Bool, Int64, Double, Size, Rate };
    AMFVariant() = default;
    AMFVariant(bool v) : type_(Type::Bool), int_(v) {}
    template <typename T, typename = std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
    AMFVariant(T v) : type_(Type::Int64), int_(static_cast<int64_t>(v)) {}
    AMFVariant(double v) : type_(Type::Double), double_(v) {}
    // Without this a pointer would quietly become the bool true.
    AMFVariant(const void* p) : type_(Type::Int64), int_(static_cast<int64_t>(reinterpret_cast<uintptr_t>(p))) {}
    AMFVariant(AMFSize v) : type_(Type::Size), size_(v) {}
    AMFVariant(AMFRate v) : type_(Type::Rate), rate_(v) {}

    Type type() const { return type_; }
    bool ToBool() const { return type_ == Type::Double ? double_ != 0 : int_ != 0; }
    int64_t ToInt64() const { return type_ == Type::Double ? static_cast<int64_t>(double_) : int_; }
    double ToDouble() const { return type_ == Type::Double ? double_ : static_cast<double>(int_); }
    AMFSize ToSize() const { return size_; }
    AMFRate ToRate() const { return rate_; }
    void* ToPointer() const {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): an address kept as a number
        return reinterpret_cast<void*>(static_cast<uintptr_t>(int_));
    }
    friend bool operator==(const AMFVariant& a, const AMFVariant& b);

private:
    Type type_ = Type::Empty;
    int64_t int_ = 0;
    double double_ = 0;
    AMFSize size_{};
    AMFRate rate_{};
};

// Named properties in a fixed table (nothing is allocated per frame).
class AMFPropertyStorage {
public:
    static constexpr size_t kMaxProperties = 48;
    static constexpr size_t kMaxNameLength = 63;

    virtual ~AMFPropertyStorage() = default;
    // AMF_INVALID_ARG for a missing or over-long name, AMF_OUT_OF_MEMORY when the table is full.
    AMF_RESULT SetProperty(const char* name, const AMFVariant& value);
    // AMF_NOT_FOUND when the property was never set.
    AMF_RESULT GetProperty(const char* name, AMFVariant* value) const;
    bool HasProperty(const char* name) const;
    size_t GetPropertyCount() const { return count_; }
    void CopyPropertiesTo(AMFPropertyStorage& other) const;
    void ClearProperties() { count_ = 0; }

private:
    struct Entry {
        char name[kMaxNameLength + 1];
        AMFVariant value;
    };
    Entry entries_[kMaxProperties];
    size_t count_ = 0;
};

class AMFBuffer;
class AMFSurface;

class AMFData : public AMFPropertyStorage {
public:
    virtual AMF_DATA_TYPE GetDataType() const = 0;
    AMFBuffer* AsBuffer();
    AMFSurface* AsSurface();
};
using AMFDataPtr = std::shared_ptr<AMFData>;

class AMFPlane {
public:
    // The texture behind the plane.
    Texture2D* GetNative() const { return texture_.get(); }

private:
    friend class AMFSurface;
    friend class AMFContext;
    Ref<Texture2D> texture_;
};

class AMFSurface : public AMFData {
public:
    AMF_DATA_TYPE GetDataType() const override { return AMF_DATA_SURFACE; }
    AMF_SURFACE_FORMAT GetFormat() const { return format_; }
    int32_t GetWidth() const { return width_; }
    int32_t GetHeight() const { return height_; }
    size_t GetPlanesCount() const { return 1; }
    AMFPlane* GetPlaneAt(size_t index) { return index == 0 ? &plane_ : nullptr; }

private:
    friend class AMFContext;
    friend class AMFComponent;
    AMFPlane plane_;
    // A copy into the plane, already converted for an encoder (the kit's own).
    std::unique_ptr<StagedPicture> staged_;
    AMF_SURFACE_FORMAT format_ = AMF_SURFACE_UNKNOWN;
    int32_t width_ = 0;
    int32_t height_ = 0;
};
using AMFSurfacePtr = std::shared_ptr<AMFSurface>;

class AMFBuffer : public AMFData {
public:
    AMF_DATA_TYPE GetDataType() const override { return AMF_DATA_BUFFER; }
    void* GetNative() { return data_.data(); }
    size_t GetSize() const { return size_; }

private:
    friend class AMFComponent;
    std::vector<uint8_t> data_;
    size_t size_ = 0;
};
using AMFBufferPtr = std::shared_ptr<AMFBuffer>;

class AMFContext {
public:
    ~AMFContext();
    // AMF_INVALID_ARG without a device.
    AMF_RESULT InitDX11(Device* device, AMF_DX_VERSION version = AMF_DX11_1);
    Device* GetDX11Device() const { return device_.get(); }
    // The device's immediate context (no new reference).
    DeviceContext* GetDeviceContext() const { return context_.get(); }
    // A surface from the pool; AMF_OUT_OF_MEMORY when every pool surface is in
    // use, AMF_NOT_SUPPORTED for formats other than RGBA/BGRA or memory other
    // than DX11/host, AMF_NOT_INITIALIZED before InitDX11.
    AMF_RESULT AllocSurface(AMF_MEMORY_TYPE memory, AMF_SURFACE_FORMAT format, int32_t width, int32_t height,
                            AMFSurfacePtr* out);
    AMF_RESULT Terminate();

private:
    std::mutex mutex_;
    Ref<Device> device_;
    Ref<DeviceContext> context_;
    std::vector<AMFSurfacePtr> pool_;
};
using AMFContextPtr = std::shared_ptr<AMFContext>;

class AMFComponent : public AMFPropertyStorage {
public:
    ~AMFComponent() override;
    const char* GetComponentId() const { return id_; }
    bool IsHevc() const { return hevc_; }
    // Maps the recorded properties onto the encoder and starts it.
    AMF_RESULT Init(AMF_SURFACE_FORMAT format, int32_t width, int32_t height);
    // AMF_INPUT_FULL while the encoder holds its whole queue.
    AMF_RESULT SubmitInput(const AMFDataPtr& data);
    // AMF_REPEAT while no packet is ready; AMF_EOF once after a Drain has
    // given out its last packet. With nothing ready it first waits for the
    // encoder (other calls go on meanwhile): up to kQueryOutputWait when no
    // picture is in it, and while one is, until its packet is out (at most
    // kQueryOutputBusyWait, a guard against a stalled encoder). So a reader
    // that sleeps after AMF_REPEAT does not sleep past a finished frame.
    // Drain and Terminate end the wait at once.
    AMF_RESULT QueryOutput(AMFDataPtr* out);
    static constexpr std::chrono::microseconds kQueryOutputWait{1000};
    static constexpr std::chrono::microseconds kQueryOutputBusyWait{100'000};
    // End of stream: every held packet becomes available to QueryOutput.
    AMF_RESULT Drain();
    // Drops every queued picture and packet.
    AMF_RESULT Flush();
    AMF_RESULT Terminate();

    // The configuration the properties mapped to (after Init).
    const EncoderConfig& GetEncoderConfig() const { return config_; }
    std::string GetEncoderName() const;
    uint64_t GetPeakFramesInFlight() const;

private:
    friend class AMFFactory;
    AMFComponent(AMFContextPtr context, const char* id, bool hevc);
    EncoderConfig MapProperties(AMF_SURFACE_FORMAT format, int32_t width, int32_t height) const;
    AMFBufferPtr TakeOutputBuffer();
    AMF_RESULT TakeOutput(AMFDataPtr* out);

    std::mutex mutex_;
    AMFContextPtr context_;
    const char* id_;
    bool hevc_;
    EncoderConfig config_;
    // Shared so a QueryOutput waiting without the lock keeps it alive past Terminate.
    std::shared_ptr<EncodePipeline> pipeline_;
    std::vector<std::unique_ptr<AMFPropertyStorage>> frame_properties_;  // one per ring buffer
    std::vector<AMFBufferPtr> output_pool_;
    bool eof_pending_ = false;
    bool separate_aud_sent_ = false;
};
using AMFComponentPtr = std::shared_ptr<AMFComponent>;

class AMFFactory {
public:
    AMF_RESULT CreateContext(AMFContextPtr* out);
    // AMF_NOT_SUPPORTED for a component name the kit does not know.
    AMF_RESULT CreateComponent(const AMFContextPtr& context, const char* id, AMFComponentPtr* out);
};

// Loads the runtime once per process and counts references.
class AMFFactoryLoader {
public:
    AMF_RESULT Init();
    void Terminate();
    AMFFactory* GetFactory();
    uint64_t AMFQueryVersion() const;
    int32_t GetRefCount() const;

private:
    mutable std::mutex mutex_;
    int32_t refs_ = 0;
    AMFFactory factory_;
};
AMFFactoryLoader& amf_factory_loader();

// The runtime's clock in 100 ns units.
int64_t amf_high_precision_clock();

// How the kit puts access-unit delimiters into its output (besides the
// "InsertAUD"/"HevcInsertAUD" properties, which put one in front of a unit).
enum class AudEmission { Off, Leading, SeparateBuffer };

// Test and machine controls of the kit, process-wide.
struct AmfKitControls {
    AMF_RESULT loader_init_result = AMF_OK;
    AMF_RESULT create_context_result = AMF_OK;
    AMF_RESULT init_dx11_result = AMF_OK;
    AMF_RESULT create_component_result = AMF_OK;
    AMF_RESULT component_init_result = AMF_OK;
    uint32_t surface_pool_size = 4;
    uint32_t queue_depth = 8;
    AudEmission aud = AudEmission::Off;
    EncoderBackend backend = EncoderBackend::Auto;
    uint32_t software_threads = 1;
};
void set_amf_kit_controls(const AmfKitControls& controls);
AmfKitControls amf_kit_controls();

class ScopedAmfKitControls {
public:
    explicit ScopedAmfKitControls(const AmfKitControls& controls) : saved_(amf_kit_controls()) {
        set_amf_kit_controls(controls);
    }
    ~ScopedAmfKitControls() { set_amf_kit_controls(saved_); }
    ScopedAmfKitControls(const ScopedAmfKitControls&) = delete;
    ScopedAmfKitControls& operator=(const ScopedAmfKitControls&) = delete;

private:
    AmfKitControls saved_;
};

}  // namespace plat::gpu::amf
