#pragma once
// A geometry's shape as a renderer mesh: primitives tessellated at their
// size, mesh assets from the model's mesh set, height fields as their grid
// centred on the geometry (flat-shaded, half a texture repeat per unit
// length), planes at their half extents (or a given half size for infinite
// and unsized planes); with the shape's frame in the geometry's frame
// (ellipsoid scale, mesh placement).

#include <optional>
#include <string_view>

#include "korvane_scene_descriptor/multibody/geom.hpp"
#include "velor_pbr/scene.hpp"
#include "velorin_core/model/hfield.hpp"
#include "velorin_hl/model/mesh_model_set.hpp"

namespace velorin_render {

// Logged for a geometry whose shape gives no triangles.
inline constexpr std::string_view kGeometrySkipped = "geometry {} of shape {} is not drawn";

struct GeometryMesh {
    velor_pbr::MeshData mesh;
    velor_pbr::Mat4 local = velor_pbr::Mat4::identity();
    bool plane = false;
    float plane_half_x = 0.0f;
    float plane_half_y = 0.0f;
};

// None for shapes not drawn (distance fields, missing mesh or height-field
// assets). `simplify`: a mesh asset's sub-meshes are drawn simplified (about
// 15 % of their triangles), to bound the load of many worlds.
std::optional<GeometryMesh> geometry_mesh(const korvane_scene_descriptor::multibody::geom::Geometry& geometry,
                                          const velorin_hl::model::mesh::MeshModelSet* meshes,
                                          const velorin_core::model::hfield::HFieldAssets* hfields,
                                          float unsized_plane_half, bool simplify = false);

// One canonical mesh of a mesh asset as a renderer mesh, in the asset's own
// frame (flat-shaded where it has no normals); empty without triangles.
velor_pbr::MeshData canonical_mesh_data(const velorin_hl::model::mesh::CanonicalMesh& mesh, bool simplify = false);

// Where a mesh geometry's source sits in the geometry's frame (the source's
// own placement after the geometry's mesh transform); none without a loaded source.
std::optional<velor_pbr::Mat4> mesh_placement(const korvane_scene_descriptor::multibody::geom::Geometry& geometry,
                                              const velorin_hl::model::mesh::MeshModelSet* meshes);

// The grid of samples (row r, column c) at (dx c - dx (ncol - 1) / 2, dy r - dy (nrow - 1) / 2, height).
velor_pbr::MeshData hfield_mesh(const velorin_core::model::hfield::HField& field);

// The mesh with `local` applied to its vertices: positions, normals (by the
// inverse transpose) and tangents; triangles turned over when it mirrors.
velor_pbr::MeshData baked(velor_pbr::MeshData mesh, const velor_pbr::Mat4& local);

}  // namespace velorin_render
