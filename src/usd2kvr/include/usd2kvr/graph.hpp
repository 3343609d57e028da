/*
 * Turns an opened stage into an intermediate form that the conversion phases query by prim path,
 * and declares the texts for failures in building and querying it. build takes the stage by value
 * and gives either a complete graph or an error. The phases then receive the graph by const
 * reference next to their own records, and results go into a separate context. The record maps
 * iterate in insertion order while the hash maps have no fixed order, so a walk over those must
 * not let order reach the result.
 */
#pragma once
// The scene graph: every prim's physics, geometry and shading records keyed
// by prim path, a few index maps, and the world transform of every body and
// geometry. Built from an opened stage, which it then releases.

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "korvane_usd_scene/schema/geom.hpp"
#include "korvane_usd_scene/schema/scene_data.hpp"
#include "usd2kvr/diagnostic.hpp"
#include "usd2kvr/ordered_map.hpp"
#include "usd2kvr/util.hpp"

namespace usd2kvr::graph {

inline constexpr const char kDuplicateBody[] = "duplicate rigid body path {}";
inline constexpr const char kDuplicateJoint[] = "duplicate physics joint path {}";
inline constexpr const char kDuplicateMaterial[] = "duplicate material path {}";
inline constexpr const char kDuplicateGeometry[] = "duplicate geometry path {}";
inline constexpr const char kMeshSourceUnreadable[] = "mesh source {} could not be read from geometry {}";
inline constexpr const char kMissingTransform[] = "missing materialized USD transform for prim {}";

namespace schema = korvane_usd_scene::schema;
using korvane_usd_scene::Result;

struct SceneGraph {
    std::filesystem::path source_path;
    schema::scene::UsdSceneData scene;
    OrderedMap<schema::physics::UsdPhysicsBody> bodies;
    OrderedMap<schema::joint::UsdPhysicsJoint> joints;
    OrderedMap<schema::shade::UsdMaterial> materials;
    OrderedMap<schema::geom::UsdGeometry> geometries;
    OrderedMap<schema::geom::UsdMesh> meshes;
    std::unordered_map<std::string, util::WorldTransform> world_transforms;
    std::unordered_set<std::string> kinematic_bodies;
    // Articulation root path to its self-collision switch. An empty value means unset, which the
    // body phase does not treat as false.
    std::unordered_map<std::string, std::optional<bool>> articulation_self_collisions;
    // Body path to the root path of its articulation; that root may lack an entry in
    // articulation_self_collisions, and the body phase then searches by path prefix.
    std::unordered_map<std::string, std::string> body_articulations;

    static Result<SceneGraph> build(korvane_usd_scene::stage::UsdStage stage, diagnostic::ConverterDiagnostics& diagnostics);

    // A missing transform has to come back as an error, not as null: the body phase dereferences
    // the pointer straight after its error check.
    Result<const util::WorldTransform*> world_transform(const std::string& path) const;
    std::optional<std::string> nearest_rigid_ancestor(const std::string& path) const;
    std::string source() const { return source_path.string(); }
};

}  // namespace usd2kvr::graph
