// vertex_buffer.bin under libFuzzer: any bytes are either refused or drawn
// without a read or write outside the source and target pictures.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gpu/FoveationMesh.h"
#include "gpu/MeshRasterizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    if (!HLX::check_mesh_bytes(bytes).empty()) return 0;
    const std::vector<HLX::MeshVertex> vertices = HLX::mesh_vertices(bytes);
    // Odd sizes and a padded pitch, in exactly sized buffers, so ASan sees any overrun.
    constexpr uint32_t kSourceW = 37, kSourceH = 29, kTargetW = 45, kTargetH = 31, kPitch = kTargetW * 4 + 12;
    std::vector<uint32_t> source(size_t(kSourceW) * kSourceH, 0x80402010u);
    std::vector<uint8_t> target(size_t(kPitch) * kTargetH);
    const HLX::RasterSource from{{reinterpret_cast<const uint8_t*>(source.data()), kSourceW * 4, kSourceW, kSourceH},
                                 size % 2 == 1};
    const HLX::RasterTarget to{target.data(), kPitch, kTargetW, kTargetH};
    HLX::draw_mesh(vertices.data(), vertices.size(), from, to, 0, kTargetH);
    // Bands drawn apart must stay within their rows too.
    HLX::draw_mesh(vertices.data(), vertices.size(), from, to, 7, 19);
    // The prepared mesh, band by band, at every kernel level the processor runs.
    HLX::PreparedMesh prepared;
    prepared.Prepare(vertices.data(), vertices.size(), kSourceW, kSourceH, kTargetW, kTargetH, 8);
    for (auto level :
         {plat::gpu::KernelLevel::Baseline, plat::gpu::KernelLevel::Avx2, plat::gpu::KernelLevel::Avx512}) {
        if (level == plat::gpu::KernelLevel::Avx2 && !__builtin_cpu_supports("avx2")) continue;
        if (level == plat::gpu::KernelLevel::Avx512 && !__builtin_cpu_supports("avx512bw")) continue;
        HLX::RasterSource levelled = from;
        levelled.level = level;
        for (uint32_t band = 0; band < prepared.Bands(); ++band) prepared.DrawBand(band, levelled, to);
    }
    return 0;
}
