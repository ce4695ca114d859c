/*
 * Keeps textures in zeroed heap memory and offers a device and context interface to create, view,
 * map and copy them. Device checks each request, puts all planes of a texture in one block and
 * hands out views that select a single plane. DeviceContext then works on those bytes directly. A
 * texture may have a CopySink, which can take over a whole-texture copy and is told to forget it
 * before the context writes the texture in another way. Texture and view creation share one
 * countdown that can make a chosen creation fail.
 */
#include "plat/gpu/device.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace plat::gpu {
namespace {

constexpr uint32_t kMaxTextureSize = 16384;

// Rounds up by integer division, so the alignment need not be a power of two but must not be zero.
// With an alignment of 64, 1921 becomes 1984 and 1920 stays as it is.
uint32_t align_up(uint32_t value, uint32_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Refusing zero sizes here means the allocation and the copies can count on at least one row and
// column. The size limit is inclusive: 16384 passes and 16385 does not.
bool valid_desc(const TextureDesc& desc) {
    if (desc.format == PixelFormat::Unknown) return false;
    if (desc.width == 0 || desc.height == 0) return false;
    if (desc.width > kMaxTextureSize || desc.height > kMaxTextureSize) return false;
    if (needs_even_size(desc.format) && (desc.width % 2 != 0 || desc.height % 2 != 0)) return false;
    return true;
}

// Copies rows [0, rows) of width `bytes` between two pitched buffers.
void copy_rows(uint8_t* dst, uint32_t dst_pitch, const uint8_t* src, uint32_t src_pitch, uint32_t bytes,
               uint32_t rows) {
    // Rows are copied one by one because the two pitches may differ, and destination padding
    // beyond `bytes` keeps its content. The row offsets are widened to 64 bits before the
    // multiplication so they cannot wrap at 32.
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(dst + uint64_t(y) * dst_pitch, src + uint64_t(y) * src_pitch, bytes);
}

// The access flags must cover the map type first, then the usage narrows it further. Every type
// except Read counts as writing, so ReadWrite needs both flags.
bool cpu_access_allows(const TextureDesc& desc, MapType type) {
    const bool wants_read = type == MapType::Read || type == MapType::ReadWrite;
    const bool wants_write = type != MapType::Read;
    if (wants_read && !(desc.cpu_access & kCpuAccessRead)) return false;
    if (wants_write && !(desc.cpu_access & kCpuAccessWrite)) return false;
    // Dynamic textures can be mapped only with the two write-only types, even when their flags
    // include reading. Usages other than Dynamic and Staging cannot be mapped at all.
    if (desc.usage == Usage::Dynamic) return type == MapType::WriteDiscard || type == MapType::WriteNoOverwrite;
    return desc.usage == Usage::Staging;
}

// Which plane a view of this format reads; nothing when the format does not fit.
std::optional<uint32_t> view_plane(PixelFormat texture, PixelFormat view) {
    // A planar texture has no view in its own format, because one view reads one plane. The caller
    // must name a single-plane format: for NV12, R8_UNORM gives luma (plane 0) and R8G8_UNORM
    // gives chroma (plane 1).
    if (view == PixelFormat::Unknown || view == texture) return is_planar(texture) ? std::nullopt : std::optional(0u);
    switch (texture) {
        case PixelFormat::NV12:
            if (view == PixelFormat::R8_UNORM) return 0;
            if (view == PixelFormat::R8G8_UNORM) return 1;
            break;
        case PixelFormat::P010:
        case PixelFormat::P016:
            if (view == PixelFormat::R16_UNORM) return 0;
            if (view == PixelFormat::R16G16_UNORM) return 1;
            break;
        default:
            break;
    }
    return std::nullopt;
}

}  // namespace

Device::Device(std::optional<AdapterDesc> adapter) : adapter_(std::move(adapter)), context_(new DeviceContext) {}

// Gives up only the device's own reference; one handed out by GetImmediateContext() is released by
// whoever took it.
Device::~Device() {
    context_->Release();
}

HRESULT Device::CreateTexture2D(const TextureDesc& desc, const void* init_data, uint32_t init_row_pitch,
                                Texture2D** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!valid_desc(desc)) return E_INVALIDARG;
    // Tested after validation, so a rejected description does not use up a step of the failure
    // countdown.
    if (HRESULT injected; injected_failure(&injected)) return injected;
    // The pitch of plane 0 serves all planes, which lets the block size be the sum of their rows
    // times one pitch.
    const uint32_t pitch = align_up(plane_row_bytes(desc.format, 0, desc.width), kRowPitchAlignment);
    uint64_t rows = 0;
    for (uint32_t p = 0; p < plane_count(desc.format); ++p) rows += plane_rows(desc.format, p, desc.height);
    const uint64_t size = rows * pitch;
    // calloc zeroes the block, so a texture made without init_data, and the row padding of any
    // texture, starts as zeros.
    auto* memory = static_cast<uint8_t*>(std::calloc(1, size));
    if (!memory) return E_OUTOFMEMORY;
    auto* texture = new (std::nothrow) Texture2D(desc, pitch, size, memory);
    if (!texture) {
        // No texture exists yet to take the block over, so it has to be freed here.
        std::free(memory);
        return E_OUTOFMEMORY;
    }
    if (init_data) {
        const auto* src = static_cast<const uint8_t*>(init_data);
        for (uint32_t p = 0; p < texture->planes(); ++p) {
            const uint32_t bytes = plane_row_bytes(desc.format, p, desc.width);
            // A pitch of 0 means tightly packed rows, worked out per plane; any other value
            // applies to every plane. The planes follow one another in the input, so for a 4x4
            // NV12 picture chroma starts at byte 16 with pitch 0 and at byte 32 with pitch 8.
            const uint32_t src_pitch = init_row_pitch ? init_row_pitch : bytes;
            const uint32_t rows_p = plane_rows(desc.format, p, desc.height);
            copy_rows(texture->plane_data(p), pitch, src, src_pitch, bytes, rows_p);
            src += uint64_t(src_pitch) * rows_p;
        }
    }
    textures_created_.fetch_add(1, std::memory_order_relaxed);
    *out = texture;
    return S_OK;
}

void Device::GetImmediateContext(DeviceContext** out) {
    if (!out) return;
    // This reference belongs to the caller, who must release it.
    context_->AddRef();
    *out = context_;
}

HRESULT Device::GetAdapterDesc(AdapterDesc* out) const {
    if (!out) return E_POINTER;
    // A device can exist without an adapter, when create_device() found none to enumerate.
    if (!adapter_) return E_FAIL;
    *out = *adapter_;
    return S_OK;
}

HRESULT Device::CreateShaderResourceView(Texture2D* texture, PixelFormat format, TextureView** out) {
    return CreateView(ViewKind::ShaderResource, texture, format, out);
}

HRESULT Device::CreateRenderTargetView(Texture2D* texture, PixelFormat format, TextureView** out) {
    return CreateView(ViewKind::RenderTarget, texture, format, out);
}

// Both public view calls end here and differ only in the bind flag the texture must have been
// created with. *out is null after every failure past the first check.
HRESULT Device::CreateView(ViewKind kind, Texture2D* texture, PixelFormat format, TextureView** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!texture) return E_INVALIDARG;
    const uint32_t needed = kind == ViewKind::ShaderResource ? kBindShaderResource : kBindRenderTarget;
    if (!(texture->desc().bind_flags & needed)) return E_INVALIDARG;
    const std::optional<uint32_t> plane = view_plane(texture->desc().format, format);
    if (!plane) return E_INVALIDARG;
    if (HRESULT injected; injected_failure(&injected)) return injected;
    // Unknown means the texture's own format, and the view records the resolved one.
    const PixelFormat viewed = format == PixelFormat::Unknown ? texture->desc().format : format;
    *out = new (std::nothrow) TextureView(kind, texture, viewed, *plane);
    if (!*out) return E_OUTOFMEMORY;
    views_created_.fetch_add(1, std::memory_order_relaxed);
    return S_OK;
}

// The two counts are loaded separately, so they need not form one snapshot while other threads
// create objects.
DeviceCounters Device::counters() const {
    return {textures_created_.load(std::memory_order_relaxed), views_created_.load(std::memory_order_relaxed)};
}

// Arms the countdown: 1 fails the next texture or view creation that passes its checks, 3 lets two
// succeed first, and 0 disarms it.
void Device::FailCreation(uint32_t nth, HRESULT hr) {
    fail_result_.store(hr, std::memory_order_relaxed);
    fail_countdown_.store(nth, std::memory_order_relaxed);
}

bool Device::injected_failure(HRESULT* hr) {
    uint32_t left = fail_countdown_.load(std::memory_order_relaxed);
    // A failed exchange reloads `left`, and a successful one leaves it at the value before the
    // decrement. Concurrent creations therefore each take a different step, and only the one that
    // saw 1 fails. At 0 nothing is written, so the countdown cannot wrap.
    while (left != 0 && !fail_countdown_.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
    }
    if (left != 1) return false;
    *hr = fail_result_.load(std::memory_order_relaxed);
    return true;
}

// A null adapter picks the first one enumerated. Finding none still gives a device, while any
// other enumeration error is passed on.
HRESULT create_device(const AdapterDesc* adapter, Device** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::optional<AdapterDesc> chosen;
    if (adapter) {
        chosen = *adapter;
    } else {
        AdapterDesc first;
        const HRESULT hr = enum_adapter(0, &first);
        if (hr == S_OK)
            chosen = first;
        else if (hr != kErrorNotFound)
            return hr;
    }
    *out = new (std::nothrow) Device(std::move(chosen));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Both textures must match in size and format, but their row pitches may differ. Returns false
// when nothing was copied.
bool DeviceContext::CopyResource(Texture2D* dst, Texture2D* src) {
    if (!dst || !src || dst == src) return false;
    const TextureDesc& d = dst->desc();
    const TextureDesc& s = src->desc();
    if (d.width != s.width || d.height != s.height || d.format != s.format) return false;
    // When the sink accepts the copy, the destination's own bytes are left untouched.
    if (CopySink* sink = dst->copy_sink(); sink && sink->take_copy(*src)) return true;
    for (uint32_t p = 0; p < src->planes(); ++p)
        copy_rows(dst->plane_data(p), dst->row_pitch(), src->plane_data(p), src->row_pitch(),
                  plane_row_bytes(s.format, p, s.width), plane_rows(s.format, p, s.height));
    return true;
}

bool DeviceContext::CopySubresourceRegion(Texture2D* dst, uint32_t dst_subresource, uint32_t dst_x, uint32_t dst_y,
                                          uint32_t dst_z, Texture2D* src, uint32_t src_subresource,
                                          const Box* src_box) {
    if (!dst || !src || dst_subresource != 0 || src_subresource != 0 || dst_z != 0) return false;
    const TextureDesc& d = dst->desc();
    const TextureDesc& s = src->desc();
    if (d.format != s.format) return false;
    // Without a box the whole source is copied; the box's right and bottom edges are exclusive.
    const Box box = src_box ? *src_box : Box{0, 0, 0, s.width, s.height, 1};
    if (box.front != 0 || box.back != 1) return false;
    if (box.left >= box.right || box.top >= box.bottom) return false;  // empty: nothing to copy
    if (box.right > s.width || box.bottom > s.height) return false;
    const uint32_t w = box.right - box.left;
    const uint32_t h = box.bottom - box.top;
    // Testing dst_x before the subtraction keeps the unsigned difference from wrapping. The form w
    // > d.width - dst_x also avoids a sum that could overflow.
    if (dst_x > d.width || w > d.width - dst_x || dst_y > d.height || h > d.height - dst_y) return false;
    // OR-ing the values tests them all at once, as one odd value sets the lowest bit. Odd
    // positions would split a chroma sample shared by two rows or columns.
    if (needs_even_size(s.format) && ((box.left | box.top | w | h | dst_x | dst_y) & 1)) return false;
    // Touching edges are fine: a box spanning columns 0 to 16 may go to dst_x 16. Real overlap is
    // refused because copy_rows() uses memcpy.
    if (dst == src) {
        // Overlapping source and destination regions are not allowed.
        const bool apart = dst_x >= box.right || dst_x + w <= box.left || dst_y >= box.bottom || dst_y + h <= box.top;
        if (!apart) return false;
    }
    if (CopySink* sink = dst->copy_sink()) sink->forget_copy();
    for (uint32_t p = 0; p < src->planes(); ++p) {
        // Byte offsets scale with the plane: the chroma plane has half the rows
        // and the same bytes per row as luma for the planar formats.
        const uint32_t bytes_per_col = plane_row_bytes(s.format, p, 2) / 2;
        // For an NV12 box at left 4 and top 6, luma starts at row 6, byte 4, and chroma at row 3,
        // byte 4.
        const uint32_t row_div = p == 0 ? 1 : 2;
        const uint8_t* from =
            src->plane_data(p) + uint64_t(box.top / row_div) * src->row_pitch() + uint64_t(box.left) * bytes_per_col;
        uint8_t* to =
            dst->plane_data(p) + uint64_t(dst_y / row_div) * dst->row_pitch() + uint64_t(dst_x) * bytes_per_col;
        copy_rows(to, dst->row_pitch(), from, src->row_pitch(), w * bytes_per_col, h / row_div);
    }
    return true;
}

HRESULT DeviceContext::Map(Texture2D* texture, uint32_t subresource, MapType type, uint32_t /*flags*/,
                           MappedSubresource* out) {
    if (!texture || !out) return E_INVALIDARG;
    *out = MappedSubresource{};
    // A texture can be mapped once at a time, and stays marked until Unmap().
    if (subresource != 0 || texture->mapped_) return E_INVALIDARG;
    if (!cpu_access_allows(texture->desc(), type)) return E_INVALIDARG;
    // A read-only mapping cannot change the bytes, so the sink may keep its copy.
    if (CopySink* sink = texture->copy_sink(); sink && type != MapType::Read) sink->forget_copy();
    texture->mapped_ = true;
    // The pointer is to the texture's own memory, starting at plane 0; the later planes use the
    // same row pitch.
    out->data = texture->plane_data(0);
    out->row_pitch = texture->row_pitch();
    out->depth_pitch = static_cast<uint32_t>(texture->size_bytes());
    return S_OK;
}

void DeviceContext::Unmap(Texture2D* texture, uint32_t subresource) {
    if (texture && subresource == 0) texture->mapped_ = false;
}

void DeviceContext::Fill(Texture2D* texture, uint8_t value) {
    if (!texture) return;
    if (CopySink* sink = texture->copy_sink()) sink->forget_copy();
    // One memset covers all planes and the row padding, since they share a single block.
    std::memset(texture->plane_data(0), value, texture->size_bytes());
}

}  // namespace plat::gpu
