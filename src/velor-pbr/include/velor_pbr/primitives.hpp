#pragma once
// Triangle meshes of the primitive shapes, centred on their frame's origin,
// with outward normals and texture coordinates. Axes of revolution are +Z.

#include <cstdint>

#include "velor_pbr/scene.hpp"

namespace velor_pbr {

MeshData box_mesh(float half_x, float half_y, float half_z);
// segments around the axis, rings from pole to pole.
MeshData sphere_mesh(float radius, uint32_t segments = 48, uint32_t rings = 24);
// A cylinder of half_length along Z between two hemispheres.
MeshData capsule_mesh(float radius, float half_length, uint32_t segments = 32, uint32_t rings = 8);
MeshData cylinder_mesh(float radius, float half_length, uint32_t segments = 32);
// A rectangle in the XY plane facing +Z; the texture spans it once.
MeshData plane_mesh(float half_x, float half_y);

}  // namespace velor_pbr
