#pragma once
// The triangle mesh of the foveated scaling pass and the file that may replace it.
//
// A vertex is four little-endian floats: the warped output position (x, y)
// and the regular grid point (u, v) it samples, both in [-1, 1]. The built-in
// mesh is a 32 x 32 grid, 31 x 31 cells of two triangles, warped radially so
// the middle of the picture is enlarged and the edges compressed.
#include <cstdint>
#include <string>
#include <vector>

namespace HLX {

struct MeshVertex {
    float x, y, u, v;
};
static_assert(sizeof(MeshVertex) == 16, "the mesh files store 16-byte vertices");

// The built-in mesh as stored bytes (5766 vertices).
std::vector<uint8_t> default_foveation_mesh();

// Why a mesh file was refused; empty when it is usable.
std::string check_mesh_bytes(const std::vector<uint8_t>& bytes);

// Whole vertices of a mesh; a tail shorter than one vertex is ignored.
std::vector<MeshVertex> mesh_vertices(const std::vector<uint8_t>& bytes);

// A mesh file larger than this is refused unread: the built-in one is 92 KB.
inline constexpr uint64_t kMaxMeshFileBytes = 16u << 20;

}  // namespace HLX
