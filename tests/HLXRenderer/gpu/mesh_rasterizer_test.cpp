// The prepared mesh draws what drawing triangle by triangle draws: with the
// runs it keeps per band, and with a mesh too large for them to be kept.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "gpu/FoveationMesh.h"
#include "gpu/MeshRasterizer.h"
#include "plat/gpu/color_convert.h"

using plat::gpu::KernelLevel;

namespace {

struct Picture {
    uint32_t width, height, pitch;  // pitch in bytes, padded
    std::vector<uint8_t> bytes;
    Picture(uint32_t w, uint32_t h) : width(w), height(h), pitch(w * 4 + 20), bytes(size_t(pitch) * h) {}
    HLX::RasterTarget target() { return {bytes.data(), pitch, width, height}; }
};

std::vector<uint32_t> noise_source(uint32_t width, uint32_t height) {
    std::vector<uint32_t> words(size_t(width) * height);
    uint32_t state = 7;
    for (uint32_t& w : words) w = state = state * 1664525u + 1013904223u;
    return words;
}

// Draws the mesh through PreparedMesh, band by band at level, over a target
// already drawn by draw_mesh with a different background, and compares.
void expect_prepared_draws_as_draw_mesh(const std::vector<HLX::MeshVertex>& mesh, uint32_t in_w, uint32_t in_h,
                                        uint32_t out_w, uint32_t out_h, bool keeps_spans) {
    const std::vector<uint32_t> source = noise_source(in_w, in_h);
    HLX::PreparedMesh prepared;
    prepared.Prepare(mesh.data(), mesh.size(), in_w, in_h, out_w, out_h, 16);
    EXPECT_EQ(prepared.KeepsSpans(), keeps_spans);
    for (uint32_t level = 0; level <= uint32_t(plat::gpu::best_kernel_level()); ++level) {
        SCOPED_TRACE(plat::gpu::kernel_level_name(KernelLevel(level)));
        const HLX::RasterSource from{
            {reinterpret_cast<const uint8_t*>(source.data()), in_w * 4, in_w, in_h}, level == 1, KernelLevel(level)};
        Picture whole(out_w, out_h), banded(out_w, out_h);
        HLX::draw_mesh(mesh.data(), mesh.size(), from, whole.target(), 0, out_h);
        for (uint32_t band = 0; band < prepared.Bands(); ++band) prepared.DrawBand(band, from, banded.target());
        EXPECT_TRUE(whole.bytes == banded.bytes);
    }
}

}  // namespace

TEST(PreparedMesh, DrawsWhatTheTrianglesDrawWithOrWithoutKeptRuns) {
    // The built-in mesh at odd sizes, enlarged and reduced: its runs are kept.
    const std::vector<HLX::MeshVertex> mesh = HLX::mesh_vertices(HLX::default_foveation_mesh());
    for (const auto& [in_w, in_h, out_w, out_h] : {std::array<uint32_t, 4>{301, 277, 203, 190},
                                                   std::array<uint32_t, 4>{90, 71, 257, 263}}) {
        SCOPED_TRACE(testing::Message() << in_w << "x" << in_h << " to " << out_w << "x" << out_h);
        expect_prepared_draws_as_draw_mesh(mesh, in_w, in_h, out_w, out_h, true);
    }
    // Overlapping quads over a tall, narrow target, more rows of triangles than
    // the runs kept: the bands find them as they draw, the last quad on top.
    std::vector<HLX::MeshVertex> quads;
    constexpr uint32_t kTall = 1024;
    const uint64_t copies = HLX::PreparedMesh::kMaxSpans / (2 * kTall) + 1;
    for (uint64_t i = 0; i < copies; ++i) {
        const float shift = float(i % 7) / 16;  // each quad samples another part of the source
        const HLX::MeshVertex a{-1, -1, -1 + shift, -1}, b{-1, 1, -1 + shift, 1}, c{1, 1, shift, 1},
            d{1, -1, shift, -1};
        for (const HLX::MeshVertex& v : {a, b, c, a, c, d}) quads.push_back(v);
    }
    SCOPED_TRACE("overlapping quads");
    expect_prepared_draws_as_draw_mesh(quads, 40, 300, 6, kTall, false);
}
