#pragma once
// Two-dimensional textures held in CPU memory.
//
// A texture is one block of memory: plane 0 at offset 0, and for NV12/P010 the
// interleaved chroma plane directly after the luma rows (at row_pitch * height),
// with the same row pitch, as a mapped planar texture is laid out. Rows are padded
// to a 256-byte pitch, so code that assumes pitch == width * bytes breaks here too.
#include <cstdint>

#include "plat/gpu/format.h"
#include "plat/gpu/ref_counted.h"

namespace plat::gpu {

enum class Usage : uint32_t { Default = 0, Immutable = 1, Dynamic = 2, Staging = 3 };

// Bind flags (values as the host graphics interface numbers them, so the
// numbers that appear in logs and settings mean the same).
inline constexpr uint32_t kBindShaderResource = 0x8;
inline constexpr uint32_t kBindRenderTarget = 0x20;
inline constexpr uint32_t kBindDepthStencil = 0x40;
inline constexpr uint32_t kBindUnorderedAccess = 0x80;
// CPU access flags.
inline constexpr uint32_t kCpuAccessWrite = 0x10000;
inline constexpr uint32_t kCpuAccessRead = 0x20000;
// Misc flags.
inline constexpr uint32_t kMiscShared = 0x2;

struct TextureDesc {
    uint32_t width = 0;
    uint32_t height = 0;
    PixelFormat format = PixelFormat::Unknown;
    Usage usage = Usage::Default;
    uint32_t bind_flags = 0;
    uint32_t cpu_access = 0;
    uint32_t misc_flags = 0;
};

inline constexpr uint32_t kRowPitchAlignment = 256;

class Device;
class Texture2D;

// Takes whole-texture copies into a texture in a form of its own. An encoder's
// input texture has one, so a copy of the host's picture becomes the encoder's
// YUV picture at once, as hardware converts on the way in, instead of a copy
// of the RGBA bytes that is converted again later.
class CopySink {
public:
    virtual ~CopySink() = default;
    // A whole copy of `source` into the texture. True when the sink took it;
    // then the texture's own memory is not written. False: copied as usual.
    virtual bool take_copy(const Texture2D& source) = 0;
    // Another write reached the texture's memory; what the sink holds is no
    // longer the texture's content.
    virtual void forget_copy() = 0;
};

class Texture2D : public RefCounted {
public:
    const TextureDesc& desc() const { return desc_; }
    void GetDesc(TextureDesc* out) const { *out = desc_; }
    uint32_t row_pitch() const { return row_pitch_; }
    uint32_t planes() const { return plane_count(desc_.format); }
    // Bytes of the whole texture (every plane with padding).
    uint64_t size_bytes() const { return size_; }

    // Direct access for the platform's own "GPU" work (copies, conversion,
    // encoding). Application code maps the texture through the context instead.
    uint8_t* plane_data(uint32_t plane);
    const uint8_t* plane_data(uint32_t plane) const;

    bool is_mapped() const { return mapped_; }

    // The sink whole copies into this texture go to (none by default). Its
    // owner unsets it before the sink goes. Drawing through a view does not
    // tell the sink; only copies, maps for writing and fills do.
    void set_copy_sink(CopySink* sink) { copy_sink_ = sink; }
    CopySink* copy_sink() const { return copy_sink_; }

private:
    friend class Device;
    friend class DeviceContext;
    Texture2D(const TextureDesc& desc, uint32_t row_pitch, uint64_t size, uint8_t* memory);
    ~Texture2D() override;

    TextureDesc desc_;
    uint32_t row_pitch_;
    uint64_t size_;
    uint8_t* memory_;
    bool mapped_ = false;
    CopySink* copy_sink_ = nullptr;
};

// What a pass does with a view: read the texture (shader resource) or draw
// into it (render target).
enum class ViewKind : uint32_t { ShaderResource, RenderTarget };

// A view of one texture as a pass sees it: which plane, read as which format.
// A planar texture is viewed one plane at a time (its luma plane as R8/R16,
// its chroma plane as R8G8/R16G16). The view holds a reference to its texture.
class TextureView : public RefCounted {
public:
    ViewKind kind() const { return kind_; }
    Texture2D* texture() const { return texture_; }
    PixelFormat format() const { return format_; }
    uint32_t plane() const { return plane_; }
    // The viewed plane's first row and its pitch.
    uint8_t* data() const { return texture_->plane_data(plane_); }
    uint32_t row_pitch() const { return texture_->row_pitch(); }

private:
    friend class Device;
    TextureView(ViewKind kind, Texture2D* texture, PixelFormat format, uint32_t plane);
    ~TextureView() override;

    ViewKind kind_;
    Texture2D* texture_;
    PixelFormat format_;
    uint32_t plane_;
};

}  // namespace plat::gpu
