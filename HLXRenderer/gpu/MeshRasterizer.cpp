#include "gpu/MeshRasterizer.h"

#include <algorithm>
#include <cmath>

#include "gpu/BilinearSpan.h"

namespace HLX {
namespace {

// Twice the signed area of the triangle (a, b, p): which side of a->b p is on.
double edge(double ax, double ay, double bx, double by, double px, double py) {
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// Top-left fill rule for a clockwise-on-screen triangle (y down): a pixel
// centre exactly on an edge belongs to the triangle only for its top or left
// edges, so two triangles sharing an edge never both draw a pixel.
bool owns_edge(double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    return (dy == 0 && dx > 0) || dy < 0;
}

using Plane = PreparedMesh::Plane;

// The affine function through three vertex values, from the vertices' pixel
// positions (area = edge(v0, v1, v2): twice the signed area, not 0).
Plane plane_through(const double (&x)[3], const double (&y)[3], const double (&value)[3], double area) {
    const double d1 = value[1] - value[0], d2 = value[2] - value[0];
    const double dx = (d1 * (y[2] - y[0]) - d2 * (y[1] - y[0])) / area;
    const double dy = (d2 * (x[1] - x[0]) - d1 * (x[2] - x[0])) / area;
    return {value[0] - dx * x[0] - dy * y[0], dx, dy};
}

// std::llround without the library call (it is taken twice a span): the
// truncated value moved one away from zero when the cut-off part is at least
// a half. x - trunc(x) is exact, so this rounds as llround does.
int64_t round_half_away(double x) {
    int64_t whole = int64_t(x);
    const double cut = x - double(whole);
    if (cut >= 0.5) ++whole;
    else if (cut <= -0.5) --whole;
    return whole;
}

// Texel coordinates step by a constant per pixel: 1/2^24 texel fixed point.
constexpr double kFixed = 256.0 * 65536.0;
int64_t to_fixed(double texel) {
    // Held within what any source needs; not a number (an overflowed mesh) is held low.
    const double held = texel >= -65536.0 ? std::min(texel, 65536.0) : -65536.0;
    return round_half_away(held * kFixed);
}

// A 1/2^24 texel coordinate to the sampler's 1/256 texel, rounded, kept
// within what the sampler's clamp needs.
int32_t to_texel_256(int64_t fixed) {
    return int32_t(std::clamp<int64_t>((fixed + 32768) >> 16, -256, int64_t(65536) * 256));
}

using Edge = PreparedMesh::Edge;

// The edge function of edge e at a pixel centre, given its row's part
// e.dx * (cy - e.ay): the same operations as edge(a, b, cx, cy), so the same value.
double edge_at(const Edge& e, double row_part, double cx) {
    return row_part - e.dy * (cx - e.ax);
}

// Where a pixel row [box_left, box_right) crosses the triangle, from each
// edge's crossing point; a first guess, a pixel off at most where rounding
// meets an edge.
void estimate_span(const Edge (&edges)[3], const double (&row_part)[3], double cy, uint32_t box_left,
                   uint32_t box_right, uint32_t* start, uint32_t* end) {
    // Each crossing is held to the box and a pixel either side, so that it
    // converts to an integer: the baseline build has no rounding instruction,
    // and the library's floor and ceil cost as much as the rest of the guess.
    const double low_limit = double(box_left) - 1, high_limit = double(box_right) + 1;
    auto crossing = [&](const Edge& e) {  // less half a pixel: the column whose centre it passes
        const double x = e.cross_at0 + e.cross_slope * cy - 0.5;
        return x > low_limit ? (x < high_limit ? x : high_limit) : low_limit;
    };
    int64_t lo = box_left, hi = box_right;
    for (int i = 0; i < 3; ++i) {
        const Edge& e = edges[i];
        // Inside where the edge function is >= 0: right of a rising edge, left of a falling one.
        if (e.dy < 0) {
            const double x = crossing(e);
            const auto whole = int64_t(x);  // truncated, then up to the ceiling
            lo = std::max(lo, whole + int64_t(double(whole) < x));
        } else if (e.dy > 0) {
            const double x = crossing(e);
            const auto whole = int64_t(x);  // truncated, then down to the floor
            hi = std::min(hi, whole - int64_t(double(whole) > x) + 1);
        } else if (row_part[i] < 0) {
            hi = lo;
        }
    }
    lo = std::clamp<int64_t>(lo, box_left, box_right);
    hi = std::clamp<int64_t>(hi, lo, box_right);
    *start = uint32_t(lo);
    *end = uint32_t(hi);
}

// True when every sample of the span has all four of its texels inside a
// source of width x height (the coordinates are affine, so the two ends decide).
bool span_inside(uint32_t width, uint32_t height, int64_t s, int64_t s_step, int64_t t, int64_t t_step,
                 uint32_t count) {
    const int64_t s_last = s + s_step * int64_t(count - 1), t_last = t + t_step * int64_t(count - 1);
    // In 1/2^24 texel, rounded as to_texel_256 rounds: below the last column and row.
    const int64_t s_limit = (int64_t(width - 1) << 24) - 32768;
    const int64_t t_limit = (int64_t(height - 1) << 24) - 32768;
    return std::min(s, s_last) >= 0 && std::max(s, s_last) < s_limit && std::min(t, t_last) >= 0 &&
           std::max(t, t_last) < t_limit;
}

// Sets a triangle up for drawing; false when it has no area or no row in the target.
bool set_up(const MeshVertex& a, const MeshVertex& b, const MeshVertex& c, uint32_t source_w, uint32_t source_h,
            uint32_t target_w, uint32_t target_h, PreparedMesh::Triangle* tri) {
    const double w = target_w, h = target_h;
    // Clip space (y up) to pixels (y down).
    double* x = tri->x;
    double* y = tri->y;
    x[0] = (a.x + 1.0) * 0.5 * w, x[1] = (b.x + 1.0) * 0.5 * w, x[2] = (c.x + 1.0) * 0.5 * w;
    y[0] = (1.0 - a.y) * 0.5 * h, y[1] = (1.0 - b.y) * 0.5 * h, y[2] = (1.0 - c.y) * 0.5 * h;
    const MeshVertex* v[3] = {&a, &b, &c};
    double area = edge(x[0], y[0], x[1], y[1], x[2], y[2]);
    if (!(std::fabs(area) > 0) || !std::isfinite(area)) return false;  // degenerate or overflowed: nothing to fill
    if (area < 0) {  // no culling: both windings are drawn, turned to one order
        std::swap(x[1], x[2]);
        std::swap(y[1], y[2]);
        std::swap(v[1], v[2]);
        area = -area;
    }
    const double min_x = std::clamp(std::floor(std::min({x[0], x[1], x[2]})), 0.0, w);
    const double max_x = std::clamp(std::ceil(std::max({x[0], x[1], x[2]})), 0.0, w);
    const double min_y = std::clamp(std::floor(std::min({y[0], y[1], y[2]})), 0.0, h);
    const double max_y = std::clamp(std::ceil(std::max({y[0], y[1], y[2]})), min_y, h);
    if (min_y >= max_y) return false;
    for (int i = 0; i < 3; ++i) {
        const int a = (i + 1) % 3, b = (i + 2) % 3;
        Edge& e = tri->edges[i];
        e.ax = x[a], e.ay = y[a], e.dx = x[b] - x[a], e.dy = y[b] - y[a];
        e.cross_slope = e.dy != 0 ? e.dx / e.dy : 0;
        e.cross_at0 = x[a] - e.cross_slope * y[a];
        tri->own[i] = owns_edge(x[a], y[a], x[b], y[b]);
    }
    // Grid coordinates are affine over the triangle; so are the texel
    // coordinates made from them (v = 1 is the top row), in 1/256 texel:
    // s(cx, cy) = s0 + ds_dx * cx + ds_dy * cy, the same for t.
    const double su[3] = {(v[0]->u + 1.0) * 0.5 * source_w - 0.5, (v[1]->u + 1.0) * 0.5 * source_w - 0.5,
                          (v[2]->u + 1.0) * 0.5 * source_w - 0.5};
    const double tv[3] = {(1.0 - v[0]->v) * 0.5 * source_h - 0.5, (1.0 - v[1]->v) * 0.5 * source_h - 0.5,
                          (1.0 - v[2]->v) * 0.5 * source_h - 0.5};
    tri->s = plane_through(tri->x, tri->y, su, area);
    tri->t = plane_through(tri->x, tri->y, tv, area);
    tri->s_step = to_fixed(tri->s.dx);
    tri->t_step = to_fixed(tri->t.dx);
    tri->box_left = uint32_t(min_x);
    tri->box_right = uint32_t(max_x);
    tri->first_row = uint32_t(min_y);
    tri->end_row = uint32_t(max_y);
    return true;
}

// The pixels [*start, *end) of row py (one of the triangle's rows) that the
// triangle covers; false when it covers none.
bool find_span(const PreparedMesh::Triangle& tri, uint32_t py, uint32_t* start, uint32_t* end) {
    const double cy = py + 0.5;
    const Edge(&edges)[3] = tri.edges;
    const double row_part[3] = {edges[0].dx * (cy - edges[0].ay), edges[1].dx * (cy - edges[1].ay),
                                edges[2].dx * (cy - edges[2].ay)};
    // The exact rule for one pixel centre; the span below only needs it at its ends.
    auto inside = [&](uint32_t px) {
        const double cx = px + 0.5;
        const double w0 = edge_at(edges[0], row_part[0], cx);
        const double w1 = edge_at(edges[1], row_part[1], cx);
        const double w2 = edge_at(edges[2], row_part[2], cx);
        if (w0 < 0 || w1 < 0 || w2 < 0) return false;
        return !((w0 == 0 && !tri.own[0]) || (w1 == 0 && !tri.own[1]) || (w2 == 0 && !tri.own[2]));
    };
    uint32_t first, last;
    estimate_span(edges, row_part, cy, tri.box_left, tri.box_right, &first, &last);
    // The estimate can be a pixel off where rounding meets an edge: settle
    // each end with the exact rule (a triangle's row is one run of pixels).
    while (first > tri.box_left && inside(first - 1)) --first;
    while (last < tri.box_right && inside(last)) ++last;
    while (first < last && !inside(first)) ++first;
    while (last > first && !inside(last - 1)) --last;
    *start = first;
    *end = last;
    return first < last;
}

using Span = PreparedMesh::Span;

// The run [start, end) of row py that triangle (tri, at index) covers, with
// its first sample's texel coordinates, for a source of width x height.
Span make_span(const PreparedMesh::Triangle& tri, uint32_t index, uint32_t py, uint32_t start, uint32_t end,
               uint32_t width, uint32_t height) {
    const double first_cx = start + 0.5, cy = py + 0.5;
    Span span;
    span.s = to_fixed(tri.s.at(first_cx, cy));
    span.t = to_fixed(tri.t.at(first_cx, cy));
    span.triangle = index;
    span.inside = span_inside(width, height, span.s, tri.s_step, span.t, tri.t_step, end - start);
    span.row = py;
    span.start = start;
    span.end = end;
    return span;
}

// Samples a run of the triangle tri into its pixels.
void fill_span(const Span& span, const PreparedMesh::Triangle& tri, const RasterSource& source,
               const RasterTarget& target) {
    const PixelPlane& input = source.plane;
    auto* out = reinterpret_cast<uint32_t*>(target.data + uint64_t(span.row) * target.row_pitch);
    if (span.inside) {
        draw_bilinear_span(input, source.swap_red_blue, out + span.start, span.end - span.start, span.s, tri.s_step,
                           span.t, tri.t_step, source.level);
        return;
    }
    int64_t s_fixed = span.s, t_fixed = span.t;
    for (uint32_t px = span.start; px < span.end; ++px, s_fixed += tri.s_step, t_fixed += tri.t_step) {
        const uint32_t texel = sample_bilinear_fixed(input, to_texel_256(s_fixed), to_texel_256(t_fixed));
        out[px] = source.swap_red_blue ? swap_red_blue(texel) : texel;
    }
}

// Fills the triangle's rows [firstRow, endRow).
void draw_rows(const PreparedMesh::Triangle& tri, const RasterSource& source, const RasterTarget& target,
               uint32_t firstRow, uint32_t endRow) {
    for (uint32_t py = std::max(firstRow, tri.first_row); py < std::min(endRow, tri.end_row); ++py) {
        uint32_t start, end;
        if (find_span(tri, py, &start, &end))
            fill_span(make_span(tri, 0, py, start, end, source.plane.width, source.plane.height), tri, source, target);
    }
}

}  // namespace

void PreparedMesh::Prepare(const MeshVertex* vertices, size_t count, uint32_t sourceWidth, uint32_t sourceHeight,
                           uint32_t targetWidth, uint32_t targetHeight, uint32_t bandRows) {
    prepared_ = false;
    bandRows_ = std::max(bandRows, 1u);
    triangles_.clear();
    // A trailing one or two vertices make no triangle and are not drawn.
    for (size_t i = 0; i + 2 < count; i += 3) {
        Triangle tri;
        if (set_up(vertices[i], vertices[i + 1], vertices[i + 2], sourceWidth, sourceHeight, targetWidth, targetHeight,
                   &tri))
            triangles_.push_back(tri);
    }
    // Counting first, then placing: each band's list keeps the mesh's order,
    // so where triangles overlap the later one still wins.
    const uint32_t bands = (targetHeight + bandRows_ - 1) / bandRows_;
    bandStarts_.assign(size_t(bands) + 1, 0);
    for (const Triangle& tri : triangles_)
        for (uint32_t b = tri.first_row / bandRows_; b <= (tri.end_row - 1) / bandRows_; ++b) ++bandStarts_[b + 1];
    for (uint32_t b = 0; b < bands; ++b) bandStarts_[b + 1] += bandStarts_[b];
    binned_.resize(bandStarts_[bands]);
    std::vector<uint32_t> fill(bandStarts_.begin(), bandStarts_.end() - 1);
    for (uint32_t i = 0; i < triangles_.size(); ++i)
        for (uint32_t b = triangles_[i].first_row / bandRows_; b <= (triangles_[i].end_row - 1) / bandRows_; ++b)
            binned_[fill[b]++] = i;
    find_spans(sourceWidth, sourceHeight, targetHeight);
    if (KeepsSpans()) find_source_runs(sourceWidth, sourceHeight);
    sourceWidth_ = sourceWidth;
    sourceHeight_ = sourceHeight;
    targetWidth_ = targetWidth;
    targetHeight_ = targetHeight;
    prepared_ = true;
}

void PreparedMesh::find_spans(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t targetHeight) {
    spans_.clear();
    spanStarts_.clear();
    uint64_t rows = 0;  // at most one span per row of a triangle
    for (const Triangle& tri : triangles_) rows += tri.end_row - tri.first_row;
    if (rows > kMaxSpans) return;
    spans_.reserve(rows);
    spanStarts_.reserve(bandStarts_.size());
    spanStarts_.push_back(0);
    for (uint32_t band = 0; band + 1 < bandStarts_.size(); ++band) {
        const uint32_t first = band * bandRows_, band_end = std::min(first + bandRows_, targetHeight);
        for (uint32_t py = first; py < band_end; ++py) {
            for (uint32_t i = bandStarts_[band]; i < bandStarts_[band + 1]; ++i) {
                const Triangle& tri = triangles_[binned_[i]];
                uint32_t start, end;
                if (py >= tri.first_row && py < tri.end_row && find_span(tri, py, &start, &end))
                    spans_.push_back(make_span(tri, binned_[i], py, start, end, sourceWidth, sourceHeight));
            }
        }
        spanStarts_.push_back(uint32_t(spans_.size()));
    }
}

void PreparedMesh::find_source_runs(uint32_t sourceWidth, uint32_t sourceHeight) {
    sourceRuns_.clear();
    sourceRunStarts_.assign(1, 0);
    // Per source row, a bit for each chunk of kChunkTexels texels the band reads.
    const uint32_t chunks = (sourceWidth + kChunkTexels - 1) / kChunkTexels, words = (chunks + 63) / 64;
    std::vector<uint64_t> reads(size_t(sourceHeight) * words);
    auto texel = [](int64_t fixed, uint32_t size) {  // the texel a sample's filter starts at, held inside
        return uint32_t(std::clamp<int64_t>((fixed + 32768) >> 24, 0, int64_t(size) - 1));
    };
    auto mark = [&](uint32_t x, uint32_t y) {
        const uint32_t chunk = x / kChunkTexels;
        reads[size_t(y) * words + chunk / 64] |= uint64_t(1) << (chunk % 64);
    };
    for (uint32_t band = 0; band + 1 < spanStarts_.size(); ++band) {
        uint32_t top = sourceHeight, bottom = 0;
        for (uint32_t i = spanStarts_[band]; i < spanStarts_[band + 1]; ++i) {
            const Span& span = spans_[i];
            const Triangle& tri = triangles_[span.triangle];
            for (uint32_t n = 0; n < span.end - span.start; ++n) {
                const uint32_t x = texel(span.s + tri.s_step * n, sourceWidth);
                const uint32_t y = texel(span.t + tri.t_step * n, sourceHeight);
                const uint32_t right = std::min(x + 1, sourceWidth - 1), below = std::min(y + 1, sourceHeight - 1);
                mark(x, y), mark(right, y), mark(x, below), mark(right, below);
                top = std::min(top, y);
                bottom = std::max(bottom, below);
            }
        }
        for (uint32_t y = top; y <= bottom && top < sourceHeight; ++y) {
            uint64_t* row = &reads[size_t(y) * words];
            auto is_read = [&](uint32_t chunk) { return (row[chunk / 64] >> (chunk % 64)) & 1; };
            for (uint32_t chunk = 0; chunk < chunks;) {
                if (!is_read(chunk)) {
                    ++chunk;
                    continue;
                }
                const uint32_t first = chunk;
                while (chunk < chunks && is_read(chunk)) ++chunk;
                sourceRuns_.push_back({y, first * kChunkTexels, std::min(chunk * kChunkTexels, sourceWidth)});
            }
            std::fill(row, row + words, 0);
        }
        sourceRunStarts_.push_back(uint32_t(sourceRuns_.size()));
    }
}

BilinearRun PreparedMesh::run_of(const Span& span, const RasterTarget& target) const {
    const Triangle& tri = triangles_[span.triangle];
    auto* row = reinterpret_cast<uint32_t*>(target.data + uint64_t(span.row) * target.row_pitch);
    return {row + span.start, span.end - span.start, span.s, tri.s_step, span.t, tri.t_step};
}

void PreparedMesh::DrawBand(uint32_t band, const RasterSource& source, const RasterTarget& target) const {
    if (band >= Bands()) return;
    if (KeepsSpans()) {
        // The band's texels are asked for all at once before it is drawn: read
        // as the runs reach them, rows far apart in memory, each is a round
        // trip to memory that the pass waits for.
        for (uint32_t i = sourceRunStarts_[band]; i < sourceRunStarts_[band + 1]; ++i) {
            const SourceRun& run = sourceRuns_[i];
            const uint8_t* row = source.plane.data + uint64_t(run.row) * source.plane.row_pitch;
            for (uint32_t x = run.first; x < run.end; x += kChunkTexels)
                __builtin_prefetch(row + uint64_t(x) * 4, 0, 2);
            __builtin_prefetch(row + uint64_t(run.end) * 4 - 1, 0, 2);
        }
        for (uint32_t i = spanStarts_[band], end = spanStarts_[band + 1]; i < end; ++i) {
            const Span& span = spans_[i];
            if (i + 1 < end && span.inside && spans_[i + 1].inside && spans_[i + 1].row == span.row) {
                // Two runs of a row drawn together where the sampling loop gains by it.
                const Span& next = spans_[i + 1];
                if (draw_bilinear_runs(source.plane, source.swap_red_blue, run_of(span, target),
                                       run_of(next, target), source.level))
                    ++i;
                continue;
            }
            fill_span(span, triangles_[span.triangle], source, target);
        }
        return;
    }
    const uint32_t first = band * bandRows_, end = std::min(first + bandRows_, targetHeight_);
    for (uint32_t i = bandStarts_[band]; i < bandStarts_[band + 1]; ++i)
        draw_rows(triangles_[binned_[i]], source, target, first, end);
}

void draw_mesh(const MeshVertex* vertices, size_t count, const RasterSource& source, const RasterTarget& target,
               uint32_t firstRow, uint32_t endRow) {
    endRow = std::min(endRow, target.height);
    if (!source.plane.width || !source.plane.height) return;
    // A trailing one or two vertices make no triangle and are not drawn.
    for (size_t i = 0; i + 2 < count; i += 3) {
        PreparedMesh::Triangle tri;
        if (set_up(vertices[i], vertices[i + 1], vertices[i + 2], source.plane.width, source.plane.height, target.width,
                   target.height, &tri))
            draw_rows(tri, source, target, firstRow, endRow);
    }
}

}  // namespace HLX
