#include "gpu/FoveationMesh.h"

#include <array>
#include <cmath>
#include <cstring>

namespace HLX {
namespace {

constexpr int kGridPoints = 32;
constexpr int kCells = kGridPoints - 1;

// The warp is radial: a grid point at distance r from the centre moves to
// distance R(r) along the same ray. R is linear (a uniform enlargement by
// kCentreGain) up to the first knot, then a monotone cubic through the knots
// below, which compresses the edges and pulls the corners in. Knots are
// (r, R(r) / r); the gains put chosen grid points where the headset's
// unwarp expects them.
constexpr double kCentreGain = 1.48433;
struct Knot {
    double r, gain;
};
constexpr double kStep = 1.0 / kCells;
const std::array<Knot, 8> kKnots = {{
    {std::hypot(11 * kStep, kStep), kCentreGain},
    {std::hypot(13 * kStep, kStep), 0.6158 / (13 * kStep)},
    {std::hypot(19 * kStep, kStep), 0.8050 / (19 * kStep)},
    {std::hypot(29 * kStep, kStep), 0.9800 / (29 * kStep)},
    {std::hypot(21 * kStep, 21 * kStep), 0.6976 / (21 * kStep)},
    {std::hypot(1.0, kStep), 1.0},
    {std::hypot(29 * kStep, 1.0), 0.79828817},
    {std::sqrt(2.0), 0.7792},
}};

// Monotone cubic Hermite interpolation of R(r) (Fritsch-Carlson slopes), with
// the slope at the first knot fixed to the linear part's so the join is smooth.
struct RadialWarp {
    std::array<double, 8> r{}, value{}, slope{};

    RadialWarp() {
        const size_t n = kKnots.size();
        for (size_t i = 0; i < n; ++i) r[i] = kKnots[i].r, value[i] = kKnots[i].r * kKnots[i].gain;
        std::array<double, 7> secant{};
        for (size_t i = 0; i + 1 < n; ++i) secant[i] = (value[i + 1] - value[i]) / (r[i + 1] - r[i]);
        slope[0] = kCentreGain;
        for (size_t i = 1; i + 1 < n; ++i)
            slope[i] = secant[i - 1] * secant[i] <= 0 ? 0 : 2 / (1 / secant[i - 1] + 1 / secant[i]);
        slope[n - 1] = secant[n - 2];
    }

    double operator()(double d) const {
        if (d <= r[0]) return d * kCentreGain;
        size_t i = 0;
        while (i + 2 < r.size() && d > r[i + 1]) ++i;
        const double h = r[i + 1] - r[i];
        const double t = (d - r[i]) / h;
        if (t > 1) return value[i + 1] + slope[i + 1] * (d - r[i + 1]);
        const double t2 = t * t, t3 = t2 * t;
        return (2 * t3 - 3 * t2 + 1) * value[i] + (t3 - 2 * t2 + t) * h * slope[i] + (-2 * t3 + 3 * t2) * value[i + 1] +
               (t3 - t2) * h * slope[i + 1];
    }
};

MeshVertex grid_vertex(const RadialWarp& warp, int i, int j) {
    const double u = -1 + 2.0 * i / kCells, v = -1 + 2.0 * j / kCells;
    const double d = std::hypot(u, v);
    const double gain = d > 0 ? warp(d) / d : kCentreGain;
    return {float(u * gain), float(v * gain), float(u), float(v)};
}

}  // namespace

std::vector<uint8_t> default_foveation_mesh() {
    const RadialWarp warp;
    std::vector<MeshVertex> vertices;
    vertices.reserve(size_t(kCells) * kCells * 6);
    for (int j = 0; j < kCells; ++j) {
        for (int i = 0; i < kCells; ++i) {
            const MeshVertex a = grid_vertex(warp, i, j), b = grid_vertex(warp, i + 1, j);
            const MeshVertex c = grid_vertex(warp, i, j + 1), d = grid_vertex(warp, i + 1, j + 1);
            for (const MeshVertex& corner : {b, a, c, b, c, d}) vertices.push_back(corner);
        }
    }
    std::vector<uint8_t> bytes(vertices.size() * sizeof(MeshVertex));
    std::memcpy(bytes.data(), vertices.data(), bytes.size());
    return bytes;
}

std::string check_mesh_bytes(const std::vector<uint8_t>& bytes) {
    if (bytes.size() > kMaxMeshFileBytes) return "larger than 16 MB";
    const std::vector<MeshVertex> vertices = mesh_vertices(bytes);
    if (vertices.empty()) return "holds no whole vertex";
    for (const MeshVertex& v : vertices)
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.u) || !std::isfinite(v.v))
            return "holds a value that is not a finite number";
    return {};
}

std::vector<MeshVertex> mesh_vertices(const std::vector<uint8_t>& bytes) {
    std::vector<MeshVertex> vertices(bytes.size() / sizeof(MeshVertex));
    if (!vertices.empty()) std::memcpy(vertices.data(), bytes.data(), vertices.size() * sizeof(MeshVertex));
    return vertices;
}

}  // namespace HLX
