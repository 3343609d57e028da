/*
 * Carries one mesh from the geometry phase to compile_mesh, with its base geometry, its link and
 * what was already emitted for the mesh as a whole.
 */
#pragma once
// What the geometry phase hands the mesh conversion.

#include <optional>
#include <string>

#include "usd2kvr/compile_context.hpp"

namespace usd2kvr::compile {

struct MeshCompile {
    // Borrowed from the caller's list, so it must outlive the compile_mesh call.
    const graph::schema::geom::UsdGeometry* geometry;
    kvr::multibody::geom::Geometry base_geometry;
    std::optional<std::string> rigid_ancestor;
    // Set together with whole_geometry_added.
    std::optional<std::string> whole_key;
    bool whole_geometry_added = false;
    // Empty for a mesh that does not collide, even if the whole geometry was added.
    std::optional<graph::schema::physics::UsdMeshApproximation> cooking_approximation;
};

korvane_usd_scene::Result<void> compile_mesh(const MeshCompile& mesh, const graph::SceneGraph& graph, CompileContext& context);
kvr::multibody::geom::PhysicsMaterial default_physics_material();

}  // namespace usd2kvr::compile
