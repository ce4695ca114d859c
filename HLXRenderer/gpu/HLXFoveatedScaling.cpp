/*
 * Draws an eye picture through a triangle mesh into an output texture of fixed size, on the CPU.
 * Init must succeed first: it settles the mesh bytes, unpacks them into vertices and makes the
 * output texture with its view. Process then runs once a frame; it renews the input view when the
 * texture changes and the prepared mesh when the input size changes, then hands bands of rows to
 * the workers. The workers share source_, target_ and prepared_, which are filled in before they
 * start and only read while they draw.
 */
#include "gpu/HLXFoveatedScaling.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "HLXUtils/Log.h"
#include "plat/gpu/color_convert.h"

using plat::HRESULT;
using namespace plat::gpu;

namespace HLX {
namespace {

constexpr const char* kVertexFile = "vertex_buffer.bin";
constexpr const char* kCreateVertexBuffer = "HLX::HLXFoveatedScaling::CreateVertexBuffer";
constexpr const char* kCreateRenderTargets = "HLX::HLXFoveatedScaling::CreateRenderTargets";
constexpr const char* kCreateTextureSrv = "HLX::HLXFoveatedScaling::CreateTextureSRV";
constexpr const char* kProcess = "HLX::HLXFoveatedScaling::Process";

// Reads the mesh file; false when it is missing, unreadable or refused (the
// built-in mesh then stays).
bool read_mesh_file(const char* path, std::vector<uint8_t>* out) {
    // Opened at the end, so that tellg gives the file's size.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return false;
    const std::streamoff size = file.tellg();
    if (size < 0) return false;
    std::string refusal;
    std::vector<uint8_t> bytes;
    // The size is tested before the buffer grows, so an oversized file costs no memory.
    if (uint64_t(size) > kMaxMeshFileBytes) {
        refusal = "larger than 16 MB";
    } else {
        bytes.resize(size_t(size));
        file.seekg(0);
        // A short read gives up without a log line; only a refused file is reported.
        if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) return false;
        refusal = check_mesh_bytes(bytes);
    }
    if (!refusal.empty()) {
        Log(5, nullptr, "%s : keeping the default vertex buffer, %s %s", kCreateVertexBuffer, path, refusal.c_str());
        return false;
    }
    *out = std::move(bytes);
    return true;
}

}  // namespace

HLXFoveatedScaling::HLXFoveatedScaling(Device* device, DeviceContext* context, uint32_t outputWidth,
                                       uint32_t outputHeight, unsigned threads)
    : vertexData_(default_foveation_mesh()),
      outputWidth_(outputWidth),
      outputHeight_(outputHeight),
      device_(Ref<Device>::share(device)),
      context_(Ref<DeviceContext>::share(context)),
      workers_(threads) {}

HLXFoveatedScaling::~HLXFoveatedScaling() = default;

// The steps run in the order listed, and a failure leaves the results of earlier steps in place.
HRESULT HLXFoveatedScaling::Init() {
    for (HRESULT (HLXFoveatedScaling::*step)() :
         {&HLXFoveatedScaling::CreateVertexBuffer, &HLXFoveatedScaling::CreateShaders,
          &HLXFoveatedScaling::CreateRenderStates, &HLXFoveatedScaling::CreateRenderTargets}) {
        const HRESULT hr = (this->*step)();
        if (plat::failed(hr)) return hr;
    }
    return plat::S_OK;
}

// Without a usable file vertexData_ stays as it was: the built-in mesh on the first call.
HRESULT HLXFoveatedScaling::CreateVertexBuffer() {
    std::vector<uint8_t> file_bytes;
    if (read_mesh_file(kVertexFile, &file_bytes)) {
        Log(2, nullptr, "%s : overriding default vertex buffer with data from %s", kCreateVertexBuffer, kVertexFile);
        vertexData_ = std::move(file_bytes);
    }
    try {
        vertexBuffer_ = mesh_vertices(vertexData_);
        // PreparedFor is asked about the input size alone, so a new mesh at the same size would go
        // unnoticed without this reset.
        prepared_ = PreparedMesh();  // set up again for the new mesh on the next frame
    } catch (const std::bad_alloc&) {
        Log(5, nullptr, "%s: Failed to create vertex buffer !", kCreateVertexBuffer);
        return plat::E_OUTOFMEMORY;
    }
    return plat::S_OK;
}

HRESULT HLXFoveatedScaling::CreateShaders() {
    // The pass is CPU code: nothing to compile.
    return plat::S_OK;
}

HRESULT HLXFoveatedScaling::CreateRenderStates() {
    // Solid fill, no culling, no depth, no blending: fixed in draw_triangle.
    return plat::S_OK;
}

// The output is B8G8R8A8 whatever the input's channel order; Process sets the swap that makes up
// for it.
HRESULT HLXFoveatedScaling::CreateRenderTargets() {
    if (!device_) {
        Log(5, nullptr, "%s: Failed to create render target !", kCreateRenderTargets);
        return plat::E_POINTER;
    }
    TextureDesc desc;
    desc.width = outputWidth_;
    desc.height = outputHeight_;
    desc.format = PixelFormat::B8G8R8A8_UNORM;
    desc.bind_flags = kBindRenderTarget | kBindShaderResource;
    HRESULT hr = device_->CreateTexture2D(desc, outputTexture_.put());
    if (plat::failed(hr)) {
        Log(5, nullptr, "%s: Failed to create render target !", kCreateRenderTargets);
        return hr;
    }
    hr = device_->CreateRenderTargetView(outputTexture_.get(), PixelFormat::B8G8R8A8_UNORM, outputTarget_.put());
    if (plat::failed(hr)) {
        Log(5, nullptr, "%s: Failed to create render target view !", kCreateRenderTargets);
        return hr;
    }
    return plat::S_OK;
}

HRESULT HLXFoveatedScaling::CreateTextureSRV(Texture2D* texture) {
    // A null texture counts as Unknown, so it fails the format test below and ends as
    // E_INVALIDARG.
    const PixelFormat format = texture ? texture->desc().format : PixelFormat::Unknown;
    const bool rgb = format == PixelFormat::R8G8B8A8_UNORM || format == PixelFormat::B8G8R8A8_UNORM;
    const HRESULT hr = rgb && device_
                           ? device_->CreateShaderResourceView(texture, PixelFormat::Unknown, inputView_.put())
                           : plat::gpu::E_INVALIDARG;
    if (plat::failed(hr)) {
        inputView_.reset();
        Log(5, nullptr, "%s: Failed to create texture SRV !", kCreateTextureSrv);
    }
    return hr;
}

HRESULT HLXFoveatedScaling::Process(Texture2D* texture) {
    if (!texture) {
        Log(5, nullptr, "%s: input texture is null", kProcess);
        return plat::E_FAIL;
    }
    // Still null until CreateRenderTargets has succeeded.
    if (!outputTarget_) return plat::E_FAIL;
    // A view that could not be made is retried on the next frame, never drawn from.
    if (texture != inputTexture_ || !inputView_) {
        inputTexture_ = texture;
        inputView_.reset();
        const HRESULT hr = CreateTextureSRV(texture);
        if (plat::failed(hr)) return hr;
    }
    const TextureDesc& in = inputView_->texture()->desc();
    // Texel coordinates are scaled by the input size: u = 0 falls at texel 959.5 of a 1920 wide
    // input, but at 639.5 of a 1280 wide one. Another texture of the same size reuses the prepared
    // mesh.
    if (!prepared_.PreparedFor(in.width, in.height)) {
        try {
            prepared_.Prepare(vertexBuffer_.data(), vertexBuffer_.size(), in.width, in.height, outputWidth_,
                              outputHeight_, kBandRows);
        } catch (const std::bad_alloc&) {
            Log(5, nullptr, "%s: out of memory for the mesh", kProcess);
            // Drops the partly built lists, so the next frame prepares from the start.
            prepared_ = PreparedMesh();
            return plat::E_OUTOFMEMORY;
        }
    }
    // The second value asks for red and blue to be swapped, needed when the input is R8G8B8A8
    // because the output is B8G8R8A8.
    source_ = {{inputView_->data(), inputView_->row_pitch(), in.width, in.height},
               in.format != PixelFormat::B8G8R8A8_UNORM,
               plat::gpu::kernel_level()};
    target_ = {outputTarget_->data(), outputTarget_->row_pitch(), outputWidth_, outputHeight_};
    // Bands cover separate rows, so threads never write the same pixel. With 16 rows a band, 1000
    // output rows give 63 bands, the last of 8 rows.
    workers_.RunShared(
        [](void* self, uint32_t band, uint32_t) { static_cast<HLXFoveatedScaling*>(self)->draw_band(band); }, this,
        prepared_.Bands());
    return plat::S_OK;
}

// Called from several threads at once, so it must not change any member.
void HLXFoveatedScaling::draw_band(uint32_t band) {
    prepared_.DrawBand(band, source_, target_);
}

}  // namespace HLX
