#pragma once
// Primitives sized to a mesh: a sphere, capsule, cylinder, box or ellipsoid
// geometry that also names a mesh asset becomes a plain primitive, its mesh
// reference dropped. It is fitted either to the bounding box of the mesh's
// vertices in the geometry frame, moved to the box centre, or to the mesh's
// inertia box (the uniform box with the mesh's mass properties), moved to
// the mesh's centre of mass and turned to its principal axes. A mesh without
// a usable volume has no inertia box and gets the bounding-box fit.

#include "korvane_scene_descriptor/multibody/hierarchy.hpp"
#include "korvane_scene_descriptor/others.hpp"
#include "velor_utils/result.hpp"
#include "velorin_hl/compile/error.hpp"
#include "velorin_hl/model/mesh_model_set.hpp"

namespace velorin_hl::kvr2model {

inline constexpr std::string_view kNoVertices = "mesh source has no vertices";
inline constexpr std::string_view kFitLogTarget = "velorin_hl::kvr2model::primitive_from_mesh";
inline constexpr std::string_view kNoInertiaBox =
    "mesh {} of geometry {} is open, flat or too thin for an inertia box; its primitive is fitted to its bounding box";

// Fits one geometry; any other geometry is left as it is.
velor_utils::Result<void, compile::CompileError> fit_primitive_to_mesh(
    korvane_scene_descriptor::multibody::geom::Geometry& geometry, const model::mesh::MeshModelSet& meshes,
    korvane_scene_descriptor::others::ShapeFit fit);

// Every body's links in pre-order, then the world's geometries; the first
// failure stops the pass (geometries fitted before it stay fitted).
velor_utils::Result<void, compile::CompileError> obtain_primitive_geom_from_mesh(
    korvane_scene_descriptor::multibody::hierarchy::Hierarchy& hierarchy, const model::mesh::MeshModelSet& meshes,
    korvane_scene_descriptor::others::ShapeFit fit);

// True when the pass would change some geometry of the hierarchy.
bool has_primitive_from_mesh(const korvane_scene_descriptor::multibody::hierarchy::Hierarchy& hierarchy);

}  // namespace velorin_hl::kvr2model
