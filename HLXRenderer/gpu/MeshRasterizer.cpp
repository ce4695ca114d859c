#include "gpu/MeshRasterizer.h"

#include <algorithm>
#include <cmath>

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

// A value that is affine over a triangle: value(cx, cy) = c + dx * cx + dy * cy.
struct Plane {
    double c, dx, dy;
    double at(double cx, double cy) const { return c + dx * cx + dy * cy; }
};

// The affine function through three vertex values, from the vertices' pixel
// positions (area = edge(v0, v1, v2): twice the signed area, not 0).
Plane plane_through(const double (&x)[3], const double (&y)[3], const double (&value)[3], double area) {
    const double d1 = value[1] - value[0], d2 = value[2] - value[0];
    const double dx = (d1 * (y[2] - y[0]) - d2 * (y[1] - y[0])) / area;
    const double dy = (d2 * (x[1] - x[0]) - d1 * (x[2] - x[0])) / area;
    return {value[0] - dx * x[0] - dy * y[0], dx, dy};
}

// A 1/2^24 texel coordinate to the sampler's 1/256 texel, rounded, kept
// within what the sampler's clamp needs.
int32_t to_texel_256(int64_t fixed) {
    return int32_t(std::clamp<int64_t>((fixed + 32768) >> 16, -256, int64_t(65536) * 256));
}

// Where a pixel row [box_left, box_right) crosses the triangle, from each
// edge's crossing point; exact up to rounding.
void estimate_span(const double (&x)[3], const double (&y)[3], double cy, uint32_t box_left, uint32_t box_right,
                   uint32_t* start, uint32_t* end) {
    double lo = box_left, hi = box_right;
    constexpr int kEdges[3][2] = {{1, 2}, {2, 0}, {0, 1}};
    for (const auto& e : kEdges) {
        const int a = e[0], b = e[1];
        // edge(a, b, cx, cy) = slope * cx + offset; inside where it is >= 0.
        const double slope = -(y[b] - y[a]);
        const double offset = (x[b] - x[a]) * (cy - y[a]) + (y[b] - y[a]) * x[a];
        if (slope > 0)
            lo = std::max(lo, std::ceil(-offset / slope - 0.5));
        else if (slope < 0)
            hi = std::min(hi, std::floor(-offset / slope - 0.5) + 1);
        else if (offset < 0)
            hi = lo;
    }
    lo = std::clamp(lo, double(box_left), double(box_right));
    hi = std::clamp(hi, lo, double(box_right));
    *start = uint32_t(lo);
    *end = uint32_t(hi);
}

// True when every sample of the span has all four of its texels inside the
// source (the coordinates are affine, so the two ends decide).
bool span_inside(const PixelPlane& input, int64_t s, int64_t s_step, int64_t t, int64_t t_step, uint32_t count) {
    const int64_t s_last = s + s_step * int64_t(count - 1), t_last = t + t_step * int64_t(count - 1);
    // In 1/2^24 texel, rounded as to_texel_256 rounds: below the last column and row.
    const int64_t s_limit = (int64_t(input.width - 1) << 24) - 32768;
    const int64_t t_limit = (int64_t(input.height - 1) << 24) - 32768;
    return std::min(s, s_last) >= 0 && std::max(s, s_last) < s_limit && std::min(t, t_last) >= 0 &&
           std::max(t, t_last) < t_limit;
}

// The common case of a span, without the edge clamps of the general sampler:
// the same filter, the same bytes.
void draw_inner_span(const PixelPlane& input, bool swap, uint32_t* out, uint32_t count, int64_t s, int64_t s_step,
                     int64_t t, int64_t t_step) {
    for (uint32_t i = 0; i < count; ++i, s += s_step, t += t_step) {
        const uint32_t sx = uint32_t((s + 32768) >> 16), sy = uint32_t((t + 32768) >> 16);
        const auto* r0 = reinterpret_cast<const uint32_t*>(input.data + uint64_t(sy >> 8) * input.row_pitch);
        const auto* r1 = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(r0) + input.row_pitch);
        const uint32_t x0 = sx >> 8, fx = sx & 0xFF, fy = sy & 0xFF;
        const uint32_t texel = lerp_pixel(lerp_pixel(r0[x0], r0[x0 + 1], fx), lerp_pixel(r1[x0], r1[x0 + 1], fx), fy);
        out[i] = swap ? swap_red_blue(texel) : texel;
    }
}

void draw_triangle(const MeshVertex& a, const MeshVertex& b, const MeshVertex& c, const RasterSource& source,
                   const RasterTarget& target, uint32_t firstRow, uint32_t endRow) {
    const double w = target.width, h = target.height;
    // Clip space (y up) to pixels (y down).
    double x[3] = {(a.x + 1.0) * 0.5 * w, (b.x + 1.0) * 0.5 * w, (c.x + 1.0) * 0.5 * w};
    double y[3] = {(1.0 - a.y) * 0.5 * h, (1.0 - b.y) * 0.5 * h, (1.0 - c.y) * 0.5 * h};
    const MeshVertex* v[3] = {&a, &b, &c};
    double area = edge(x[0], y[0], x[1], y[1], x[2], y[2]);
    if (!(std::fabs(area) > 0) || !std::isfinite(area)) return;  // degenerate or overflowed: nothing to fill
    if (area < 0) {  // no culling: both windings are drawn, turned to one order
        std::swap(x[1], x[2]);
        std::swap(y[1], y[2]);
        std::swap(v[1], v[2]);
        area = -area;
    }
    const double min_x = std::clamp(std::floor(std::min({x[0], x[1], x[2]})), 0.0, w);
    const double max_x = std::clamp(std::ceil(std::max({x[0], x[1], x[2]})), 0.0, w);
    const double min_y = std::clamp(std::floor(std::min({y[0], y[1], y[2]})), double(firstRow), double(endRow));
    const double max_y = std::clamp(std::ceil(std::max({y[0], y[1], y[2]})), min_y, double(endRow));
    if (min_y >= max_y) return;  // outside this band
    const bool own0 = owns_edge(x[1], y[1], x[2], y[2]), own1 = owns_edge(x[2], y[2], x[0], y[0]),
               own2 = owns_edge(x[0], y[0], x[1], y[1]);
    const PixelPlane& input = source.plane;
    const bool swap = source.swap_red_blue;
    // Grid coordinates are affine over the triangle; so are the texel
    // coordinates made from them (v = 1 is the top row), in 1/256 texel:
    // s(cx, cy) = s0 + ds_dx * cx + ds_dy * cy, the same for t.
    const double su[3] = {(v[0]->u + 1.0) * 0.5 * input.width - 0.5, (v[1]->u + 1.0) * 0.5 * input.width - 0.5,
                          (v[2]->u + 1.0) * 0.5 * input.width - 0.5};
    const double tv[3] = {(1.0 - v[0]->v) * 0.5 * input.height - 0.5, (1.0 - v[1]->v) * 0.5 * input.height - 0.5,
                          (1.0 - v[2]->v) * 0.5 * input.height - 0.5};
    const Plane s_plane = plane_through(x, y, su, area), t_plane = plane_through(x, y, tv, area);
    const uint32_t box_left = uint32_t(min_x), box_right = uint32_t(max_x);
    for (uint32_t py = uint32_t(min_y); py < uint32_t(max_y); ++py) {
        const double cy = py + 0.5;
        // The exact rule for one pixel centre; the span below only needs it at its ends.
        auto inside = [&](uint32_t px) {
            const double cx = px + 0.5;
            const double w0 = edge(x[1], y[1], x[2], y[2], cx, cy);
            const double w1 = edge(x[2], y[2], x[0], y[0], cx, cy);
            const double w2 = edge(x[0], y[0], x[1], y[1], cx, cy);
            if (w0 < 0 || w1 < 0 || w2 < 0) return false;
            return !((w0 == 0 && !own0) || (w1 == 0 && !own1) || (w2 == 0 && !own2));
        };
        uint32_t start, end;
        estimate_span(x, y, cy, box_left, box_right, &start, &end);
        // The estimate can be a pixel off where rounding meets an edge: settle
        // each end with the exact rule (a triangle's row is one run of pixels).
        while (start > box_left && inside(start - 1)) --start;
        while (end < box_right && inside(end)) ++end;
        while (start < end && !inside(start)) ++start;
        while (end > start && !inside(end - 1)) --end;
        if (start >= end) continue;
        // Texel coordinates step by a constant per pixel: 1/2^24 texel fixed point.
        constexpr double kFixed = 256.0 * 65536.0;
        const double first_cx = start + 0.5;
        int64_t s_fixed = int64_t(std::llround(std::clamp(s_plane.at(first_cx, cy), -65536.0, 65536.0) * kFixed));
        int64_t t_fixed = int64_t(std::llround(std::clamp(t_plane.at(first_cx, cy), -65536.0, 65536.0) * kFixed));
        const int64_t s_step = int64_t(std::llround(std::clamp(s_plane.dx, -65536.0, 65536.0) * kFixed));
        const int64_t t_step = int64_t(std::llround(std::clamp(t_plane.dx, -65536.0, 65536.0) * kFixed));
        auto* out = reinterpret_cast<uint32_t*>(target.data + uint64_t(py) * target.row_pitch);
        if (span_inside(input, s_fixed, s_step, t_fixed, t_step, end - start)) {
            draw_inner_span(input, swap, out + start, end - start, s_fixed, s_step, t_fixed, t_step);
            continue;
        }
        for (uint32_t px = start; px < end; ++px, s_fixed += s_step, t_fixed += t_step) {
            const uint32_t texel = sample_bilinear_fixed(input, to_texel_256(s_fixed), to_texel_256(t_fixed));
            out[px] = swap ? swap_red_blue(texel) : texel;
        }
    }
}

}  // namespace

void draw_mesh(const MeshVertex* vertices, size_t count, const RasterSource& source, const RasterTarget& target,
               uint32_t firstRow, uint32_t endRow) {
    endRow = std::min(endRow, target.height);
    if (!source.plane.width || !source.plane.height) return;
    // A trailing one or two vertices make no triangle and are not drawn.
    for (size_t i = 0; i + 2 < count; i += 3)
        draw_triangle(vertices[i], vertices[i + 1], vertices[i + 2], source, target, firstRow, endRow);
}

}  // namespace HLX
