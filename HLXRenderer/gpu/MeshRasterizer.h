#pragma once
// Fills a triangle list into a four-channel 8-bit target the way the graphics
// pipeline does with culling off: pixel centres, the top-left rule on shared
// edges, grid coordinates interpolated over each triangle and the source
// sampled bilinearly at them (clamped at its edges). Positions and grid
// coordinates are in [-1, 1], y and v up.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gpu/BilinearSpan.h"
#include "gpu/FoveationMesh.h"
#include "gpu/PixelSampling.h"
#include "plat/gpu/color_convert.h"

namespace HLX {

struct RasterSource {
    PixelPlane plane;
    bool swap_red_blue = false;  // the source's channel order differs from the target's
    // Which build of the inner sampling loop runs; every level draws the same bytes.
    plat::gpu::KernelLevel level = plat::gpu::KernelLevel::Baseline;
};

struct RasterTarget {
    uint8_t* data = nullptr;
    uint32_t row_pitch = 0;  // bytes
    uint32_t width = 0;
    uint32_t height = 0;
};

// A mesh set up for one source and target size: each triangle's edges and
// coordinate planes, for every band of rows the triangles that reach into
// it, in mesh order, and the run of pixels each of them covers in each of the
// band's rows. Drawing a band then only samples its own runs, so the bands
// can be drawn by several threads at once. A mesh with more rows of
// triangles than kMaxSpans keeps no runs; its bands find them as they draw.
class PreparedMesh {
public:
    // Allocates; draws nothing.
    void Prepare(const MeshVertex* vertices, size_t count, uint32_t sourceWidth, uint32_t sourceHeight,
                 uint32_t targetWidth, uint32_t targetHeight, uint32_t bandRows);
    bool PreparedFor(uint32_t sourceWidth, uint32_t sourceHeight) const {
        return prepared_ && sourceWidth == sourceWidth_ && sourceHeight == sourceHeight_;
    }
    uint32_t Bands() const { return uint32_t(bandStarts_.empty() ? 0 : bandStarts_.size() - 1); }
    uint32_t BandRows() const { return bandRows_; }
    // Draws band's rows of the triangles binned to it; source and target have
    // the sizes prepared for.
    void DrawBand(uint32_t band, const RasterSource& source, const RasterTarget& target) const;

    // A value that is affine over a triangle: value(cx, cy) = c + dx * cx + dy * cy.
    struct Plane {
        double c, dx, dy;
        double at(double cx, double cy) const { return c + dx * cx + dy * cy; }
    };
    // Edge i runs from vertex a = (i + 1) % 3 to b = (i + 2) % 3 (opposite vertex i).
    struct Edge {
        double ax, ay;  // its start
        double dx, dy;  // b - a: the edge function is dx * (cy - ay) - dy * (cx - ax)
        // Where it crosses a row, for the span's first guess: x = cross_at0 + cross_slope * cy.
        double cross_at0, cross_slope;
    };
    // Everything about a triangle that does not change from row to row.
    struct Triangle {
        double x[3], y[3];  // pixel positions, turned to one winding
        Edge edges[3];
        bool own[3];        // edge i (opposite vertex i) keeps the pixel centres on it
        Plane s, t;         // texel coordinates over the target
        int64_t s_step, t_step;
        uint32_t box_left, box_right;  // columns the triangle may cover
        uint32_t first_row, end_row;   // rows it may cover, within the target
    };

    // The most runs a prepared mesh keeps (32 bytes each): the built-in mesh
    // has about 62 per target row.
    static constexpr uint64_t kMaxSpans = uint64_t(1) << 20;
    // Pixels [start, end) of a target row that a triangle covers.
    struct Span {
        int64_t s, t;  // texel coordinates of its first pixel, 1/2^24 texel
        uint32_t triangle : 31;
        uint32_t inside : 1;  // every sample's four texels lie inside the source
        uint32_t row, start, end;
    };
    bool KeepsSpans() const { return !spanStarts_.empty(); }

private:
    void find_spans(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t targetHeight);
    // An inside span as the sampling loop takes it.
    BilinearRun run_of(const Span& span, const RasterTarget& target) const;
    void find_source_runs(uint32_t sourceWidth, uint32_t sourceHeight);

    // Texels [first, end) of a source row that a band reads, in whole chunks
    // of kChunkTexels (a cache line of a row that starts on one).
    static constexpr uint32_t kChunkTexels = 16;
    struct SourceRun {
        uint32_t row, first, end;
    };

    std::vector<Triangle> triangles_;
    std::vector<uint32_t> bandStarts_;  // band b's triangles: binned_[bandStarts_[b] .. bandStarts_[b + 1])
    std::vector<uint32_t> binned_;      // triangle indices
    // Band b's runs: spans_[spanStarts_[b] .. spanStarts_[b + 1]), row by row
    // (rows far apart in the source are not read in turn) and in mesh order
    // within a row, so where triangles overlap the later one still wins.
    std::vector<uint32_t> spanStarts_;
    std::vector<Span> spans_;
    std::vector<uint32_t> sourceRunStarts_;  // band b's: sourceRuns_[sourceRunStarts_[b] .. sourceRunStarts_[b + 1])
    std::vector<SourceRun> sourceRuns_;
    uint32_t sourceWidth_ = 0, sourceHeight_ = 0, targetWidth_ = 0, targetHeight_ = 0, bandRows_ = 1;
    bool prepared_ = false;
};

// Draws vertices [0, count) as triangles, only their parts in rows
// [firstRow, endRow). Any finite coordinates are safe: what falls outside the
// target is cut off.
void draw_mesh(const MeshVertex* vertices, size_t count, const RasterSource& source, const RasterTarget& target,
               uint32_t firstRow, uint32_t endRow);

}  // namespace HLX
