#pragma once
// Foveated scaling: resamples an eye picture into a texture of the streaming
// size through a fixed triangle mesh, so the middle of the picture keeps more
// pixels than its edges. The mesh is built in, or read from
// "vertex_buffer.bin" in the current directory.
//
// The pass is a CPU rasteriser over the platform's textures: each triangle is
// filled at pixel centres (top-left rule, no culling), its grid coordinates
// interpolated and the input sampled bilinearly with clamped edges. The mesh
// is set up once per input size, each triangle's run of pixels in each row
// found then, and sorted into bands of rows, which the threads take one at a
// time.
#include <cstdint>
#include <string>
#include <vector>

#include "gpu/FoveationMesh.h"
#include "gpu/MeshRasterizer.h"
#include "gpu/RowWorkers.h"
#include "plat/gpu/device.h"
#include "plat/hresult.h"

namespace HLX {

class HLXFoveatedScaling {
public:
    // threads: how many share the rows of a frame (the caller's thread among them).
    HLXFoveatedScaling(plat::gpu::Device* device, plat::gpu::DeviceContext* context, uint32_t outputWidth,
                       uint32_t outputHeight, unsigned threads = RowWorkers::DefaultThreads());
    ~HLXFoveatedScaling();
    HLXFoveatedScaling(const HLXFoveatedScaling&) = delete;
    HLXFoveatedScaling& operator=(const HLXFoveatedScaling&) = delete;

    // CreateVertexBuffer, CreateShaders, CreateRenderStates, CreateRenderTargets;
    // the first failure ends it and is returned.
    plat::HRESULT Init();
    plat::HRESULT CreateVertexBuffer();
    plat::HRESULT CreateShaders();
    plat::HRESULT CreateRenderStates();
    plat::HRESULT CreateRenderTargets();
    plat::HRESULT CreateTextureSRV(plat::gpu::Texture2D* texture);

    // Draws texture (R8G8B8A8 or B8G8R8A8) through the mesh into the output.
    // Pixels the mesh does not cover keep what they held.
    plat::HRESULT Process(plat::gpu::Texture2D* texture);

    plat::gpu::Texture2D* GetOutputTexture() const { return outputTexture_.get(); }
    // The vertices the next Process draws.
    uint32_t VertexCount() const { return uint32_t(vertexBuffer_.size()); }
    const std::vector<uint8_t>& VertexData() const { return vertexData_; }

    // Rows per band of the prepared mesh: small enough that the threads share
    // the uneven work of a warped mesh, large enough that a triangle is set
    // up in few bands.
    static constexpr uint32_t kBandRows = 16;

private:
    void draw_band(uint32_t band);

    std::vector<uint8_t> vertexData_;
    uint32_t outputWidth_, outputHeight_;
    plat::gpu::Ref<plat::gpu::Device> device_;
    plat::gpu::Ref<plat::gpu::DeviceContext> context_;
    plat::gpu::Texture2D* inputTexture_ = nullptr;  // identity only: what inputView_ was made for
    std::vector<MeshVertex> vertexBuffer_;
    plat::gpu::Ref<plat::gpu::TextureView> inputView_;
    plat::gpu::Ref<plat::gpu::Texture2D> outputTexture_;
    plat::gpu::Ref<plat::gpu::TextureView> outputTarget_;
    PreparedMesh prepared_;
    RasterSource source_;
    RasterTarget target_;
    RowWorkers workers_;
};

}  // namespace HLX
