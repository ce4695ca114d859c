#pragma once
// A graphics device over CPU memory: textures, an immediate context with
// copies and map/unmap, and the adapter the device was made on.
//
// The copy rules are those of the host graphics interface: a copy between
// textures of different format or size, or a region outside either texture,
// copies nothing (the calls here also report that with false).
#include <atomic>
#include <cstdint>
#include <optional>

#include "plat/gpu/adapter.h"
#include "plat/gpu/ref_counted.h"
#include "plat/gpu/texture.h"
#include "plat/hresult.h"

namespace plat::gpu {

inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
// A map with kMapDoNotWait while the texture is busy (never the case here; kept
// for callers that handle it).
inline constexpr HRESULT kErrorWasStillDrawing = static_cast<HRESULT>(0x887A000Au);

enum class MapType : uint32_t { Read = 1, Write = 2, ReadWrite = 3, WriteDiscard = 4, WriteNoOverwrite = 5 };
inline constexpr uint32_t kMapDoNotWait = 0x100000;

struct MappedSubresource {
    void* data = nullptr;
    uint32_t row_pitch = 0;
    uint32_t depth_pitch = 0;  // bytes of the whole mapped texture
};

// Source region of a copy: [left, right) x [top, bottom) x [front, back).
struct Box {
    uint32_t left = 0, top = 0, front = 0;
    uint32_t right = 0, bottom = 0, back = 1;
};

class DeviceContext;

// What a device has made so far (tests check that per-frame code does not
// remake its views).
struct DeviceCounters {
    uint64_t textures_created = 0;
    uint64_t views_created = 0;
};

class Device : public RefCounted {
public:
    // Creates a texture; init_data (optional) is tightly packed rows of every plane
    // at init_row_pitch. E_INVALIDARG for a zero or odd planar size, an unknown
    // format or a size past 16384; E_OUTOFMEMORY when memory runs out.
    HRESULT CreateTexture2D(const TextureDesc& desc, const void* init_data, uint32_t init_row_pitch, Texture2D** out);
    HRESULT CreateTexture2D(const TextureDesc& desc, Texture2D** out) { return CreateTexture2D(desc, nullptr, 0, out); }
    // The immediate context, with a new reference.
    void GetImmediateContext(DeviceContext** out);
    // The adapter the device lives on; E_FAIL when it was made without one.
    HRESULT GetAdapterDesc(AdapterDesc* out) const;

    // Views. format Unknown means the texture's own format; a planar texture
    // takes R8/R16 for its luma plane and R8G8/R16G16 for its chroma plane.
    // E_INVALIDARG for a null texture, a format that does not fit the texture,
    // or a texture made without the matching bind flag.
    HRESULT CreateShaderResourceView(Texture2D* texture, PixelFormat format, TextureView** out);
    HRESULT CreateRenderTargetView(Texture2D* texture, PixelFormat format, TextureView** out);

    DeviceCounters counters() const;
    // Failure injection for tests: the nth creation from now (1 = the next;
    // textures and views counted together) fails with hr and creates nothing.
    // nth 0 turns it off.
    void FailCreation(uint32_t nth, HRESULT hr);

private:
    friend HRESULT create_device(const AdapterDesc*, Device**);
    explicit Device(std::optional<AdapterDesc> adapter);
    ~Device() override;

    HRESULT CreateView(ViewKind kind, Texture2D* texture, PixelFormat format, TextureView** out);
    // True when this creation is the one a test asked to fail.
    bool injected_failure(HRESULT* hr);

    std::optional<AdapterDesc> adapter_;
    DeviceContext* context_;
    std::atomic<uint64_t> textures_created_{0};
    std::atomic<uint64_t> views_created_{0};
    std::atomic<uint32_t> fail_countdown_{0};
    std::atomic<HRESULT> fail_result_{E_FAIL};
};

class DeviceContext : public RefCounted {
public:
    // Whole-texture copy: same size and format, different textures.
    bool CopyResource(Texture2D* dst, Texture2D* src);
    // Region copy of subresource 0 (the only one): src_box null means the whole
    // source. Planar formats copy both planes and need even positions and sizes.
    bool CopySubresourceRegion(Texture2D* dst, uint32_t dst_subresource, uint32_t dst_x, uint32_t dst_y, uint32_t dst_z,
                               Texture2D* src, uint32_t src_subresource, const Box* src_box);
    // CPU access to a texture made with the matching CPU access flag (staging or
    // dynamic usage). Planar textures map whole: the chroma plane starts at
    // data + row_pitch * height.
    HRESULT Map(Texture2D* texture, uint32_t subresource, MapType type, uint32_t flags, MappedSubresource* out);
    void Unmap(Texture2D* texture, uint32_t subresource);
    // Fills a texture with one value per byte (clears; tests and padding).
    void Fill(Texture2D* texture, uint8_t value);
    void Flush() {}

private:
    friend class Device;
    DeviceContext() = default;
    ~DeviceContext() override = default;
};

// Makes a device on this adapter; null means the first adapter of the
// enumeration (a device without an adapter when the list is empty).
HRESULT create_device(const AdapterDesc* adapter, Device** out);

}  // namespace plat::gpu
