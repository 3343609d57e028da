#pragma once
// What the conversion phases hand each other: joint edges and link children
// from the joint phase, pending geometries and assets from the geometry and
// material phases, links from the body phase, and what the World takes in
// the end.

#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "korvane_scene_descriptor/world.hpp"
#include "usd2kvr/graph.hpp"

namespace usd2kvr::compile {

namespace kvr = korvane_scene_descriptor;

struct JointEdge {
    std::optional<std::string> parent;      // none: the world
    std::optional<kvr::multibody::joint::Joint> joint;  // none: a rigid attachment
};

struct CompileContext {
    diagnostic::ConverterDiagnostics& diagnostics;
    std::unordered_map<std::string, JointEdge> joint_parents;
    std::unordered_map<std::string, std::vector<std::string>> link_children;
    std::unordered_map<std::string, std::string> free_joint_names;
    std::unordered_map<std::string, kvr::multibody::link::Link> links;
    std::unordered_map<std::string, std::vector<kvr::multibody::geom::Geometry>> pending_geometries;
    std::vector<kvr::multibody::geom::Geometry> world_geometries;
    std::vector<std::pair<std::string, std::string>> collision_ignore_pairs;  // insertion order, no repeats
    std::set<std::pair<std::string, std::string>> collision_ignore_index;
    std::vector<kvr::actuator::Actuator> actuators;
    std::vector<kvr::constraint::EqualityWeld> welds;
    kvr::assets::AssetSpecs assets;
    kvr::physics::SimulateOption simulate_option;

    explicit CompileContext(diagnostic::ConverterDiagnostics& d) : diagnostics(d) {}

    void append_geometry(const std::optional<std::string>& body, kvr::multibody::geom::Geometry geometry);
    void add_collision_ignore_link_pair(const std::string& a, const std::string& b);
};

void record_unconsumed_articulation_fields(const std::optional<graph::schema::physics::UsdPhysicsArticulation>& articulation,
                                           const std::string& source, diagnostic::ConverterDiagnostics& diagnostics);

// The phases, in the order the conversion runs them.
korvane_usd_scene::Result<void> compile_joints(std::vector<graph::schema::joint::UsdPhysicsJoint> joints,
                                               const graph::SceneGraph& graph, CompileContext& context);
korvane_usd_scene::Result<void> compile_geometries(std::vector<graph::schema::geom::UsdGeometry> geometries,
                                                   const graph::SceneGraph& graph, CompileContext& context);
korvane_usd_scene::Result<void> compile_materials(std::vector<graph::schema::shade::UsdMaterial> materials,
                                                  const graph::SceneGraph& graph, CompileContext& context);
korvane_usd_scene::Result<void> compile_bodies(std::vector<std::pair<std::string, graph::schema::physics::UsdPhysicsBody>> bodies,
                                               const graph::SceneGraph& graph, CompileContext& context);
void compile_scene_data(const graph::schema::scene::UsdSceneData& scene, const graph::SceneGraph& graph,
                        CompileContext& context);
korvane_usd_scene::Result<kvr::multibody::link::Link> build_link(CompileContext& context, const std::string& path);

// The material key of a bound material: its shader's path when the shader
// has an id or an MDL sub-identifier.
std::optional<std::string> visual_material_key(const graph::SceneGraph& graph, const std::optional<std::string>& material);

}  // namespace usd2kvr::compile
