#pragma once
// The mesh every cooking path starts from: finite, welded vertices, valid
// triangles with three distinct indices, every vertex used, and its box.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "korvane_scene_descriptor/mesh.hpp"

namespace velorin_mesh_cooking::toolkit::canonical_mesh {

using Triangle = korvane_scene_descriptor::Vector<std::uint32_t, 3>;
using Vec2f = korvane_scene_descriptor::Vector<float, 2>;
using Vec3f = korvane_scene_descriptor::Vec3;
using Vec4f = korvane_scene_descriptor::Vector<float, 4>;

struct Bounds {
    Vec3f min;
    Vec3f max;
};

struct CanonicalMesh {
    std::vector<Vec3f> vertices;
    std::string name;
    std::optional<std::vector<Triangle>> triangles;  // always present once canonical
    std::optional<std::vector<Vec2f>> texcoord;
    std::optional<std::vector<Vec3f>> normal;
    std::optional<std::vector<Vec4f>> tangents;
    Bounds bounds;

    // The three corners of every triangle, each mapped by the affine transform
    // (row-major matrix, then translation) and then by the pose.
    void transformed_triangle_points(const std::array<float, 9>& matrix, const Vec3f& translation,
                                     const std::array<float, 4>& rotation_xyzw, const Vec3f& position,
                                     std::vector<Vec3f>& out) const;
};

}  // namespace velorin_mesh_cooking::toolkit::canonical_mesh
