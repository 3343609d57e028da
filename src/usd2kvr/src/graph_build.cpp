/*
 * Builds the in-memory scene graph from a USD stage in one pass over its prims and answers lookups
 * on it. Each prim is read against the body, joint, material and geometry schemas into temporary
 * maps; scene data follows, then the articulation and kinematic tables are derived from the maps
 * before these are moved into the graph. World transforms come last, because computing them takes
 * over the stage that all the earlier reads need.
 */
#include <fmt/format.h>

#include <set>

#include "usd2kvr/graph.hpp"

namespace usd2kvr::graph {

namespace {

using korvane_usd_scene::fail;
using korvane_usd_scene::stage::UsdStage;

// Holds the schemas found so far, keyed by prim path, except meshes, which are keyed by their
// source so that several geometries can share one entry.
struct PendingSchemas {
    OrderedMap<schema::physics::UsdPhysicsBody> bodies;
    OrderedMap<schema::joint::UsdPhysicsJoint> joints;
    OrderedMap<schema::shade::UsdMaterial> materials;
    OrderedMap<schema::geom::UsdGeometry> geometries;
    OrderedMap<schema::geom::UsdMesh> meshes;
};

// Tries every schema on one prim; a prim that matches none adds nothing, and one that matches
// several lands in several maps. A refused insert means the path was already there and ends the
// build with an error.
Result<void> read_prim(const UsdStage& stage, const std::string& path, PendingSchemas& pending,
                       schema::UsdSchemaReadContext& context) {
    KORVANE_USD_TRY(body, schema::physics::UsdPhysicsBody::read(stage, path, context));
    if (body && !pending.bodies.insert(path, std::move(*body))) return fail(fmt::format(kDuplicateBody, path));
    KORVANE_USD_TRY(joint, schema::joint::UsdPhysicsJoint::read(stage, path, context));
    if (joint && !pending.joints.insert(path, std::move(*joint))) return fail(fmt::format(kDuplicateJoint, path));
    KORVANE_USD_TRY(material, schema::shade::UsdMaterial::read(stage, path, context));
    if (material && !pending.materials.insert(path, std::move(*material)))
        return fail(fmt::format(kDuplicateMaterial, path));
    KORVANE_USD_TRY(geometry, schema::geom::UsdGeometry::read(stage, path, context));
    if (geometry) {
        // Mesh data is read only for the first geometry that names a source. The mesh pointer
        // looks into geometry, so this block has to finish before geometry is moved into the map
        // below.
        if (const auto* mesh = std::get_if<schema::geom::Mesh>(&geometry->kind); mesh && !pending.meshes.contains(mesh->source)) {
            KORVANE_USD_TRY(data, schema::geom::UsdMesh::read(stage, path));
            if (!data) return fail(fmt::format(kMeshSourceUnreadable, mesh->source, path));
            pending.meshes.insert(mesh->source, std::move(*data));
        }
        if (!pending.geometries.insert(path, std::move(*geometry))) return fail(fmt::format(kDuplicateGeometry, path));
    }
    return {};
}

}  // namespace

Result<SceneGraph> SceneGraph::build(UsdStage stage, diagnostic::ConverterDiagnostics& diagnostics) {
    SceneGraph graph;
    graph.source_path = stage.path();
    PendingSchemas pending;
    for (const auto& prim : stage.prims()) {
        // A fresh context per prim keeps the attributes of earlier prims from being handed to the
        // diagnostics again.
        schema::UsdSchemaReadContext context;
        auto read = read_prim(stage, prim.path(), pending, context);
        // Recorded before the result is checked, so that the unsupported attributes of a prim that
        // fails to read are still reported.
        diagnostics.record_schema_context(graph.source(), context);
        if (!read) return velor_utils::error(read.error());
    }
    schema::UsdSchemaReadContext scene_context;
    auto scene = schema::scene::UsdSceneData::read(stage, scene_context);
    diagnostics.record_schema_context(graph.source(), scene_context);
    if (!scene) return velor_utils::error(scene.error());
    graph.scene = std::move(*scene);

    for (const auto& articulation : graph.scene.articulations) {
        // An articulation without the PhysX schema still gets an entry, holding no value, so it
        // stays known as an articulation with no self-collision setting.
        graph.articulation_self_collisions[articulation.path] =
            articulation.physx_articulation ? articulation.physx_articulation->enabled_self_collisions : std::nullopt;
    }
    for (const auto& [path, body] : pending.bodies) {
        if (body.kinematic_enabled == true) graph.kinematic_bodies.insert(path);
        if (body.articulation) {
            const auto& a = *body.articulation;
            graph.articulation_self_collisions[a.path] =
                a.physx_articulation ? a.physx_articulation->enabled_self_collisions : std::nullopt;
            graph.body_articulations[path] = a.path;
        }
    }
    graph.bodies = std::move(pending.bodies);
    for (const auto& [path, joint] : pending.joints) {
        // Joints that are disabled or have no articulation do not touch the tables. This loop runs
        // after the one over bodies, so a joint's articulation replaces the one its body brought.
        if (!joint.joint_enabled || !joint.articulation) continue;
        const auto& a = *joint.articulation;
        graph.articulation_self_collisions[a.path] =
            a.physx_articulation ? a.physx_articulation->enabled_self_collisions : std::nullopt;
        // A joint with both bodies assigns its articulation to body1 alone; body0 is used only
        // when it is the sole body. With body0 = /A and body1 = /B, just /B gets an entry.
        if (joint.body0 && !joint.body1) {
            graph.body_articulations[*joint.body0] = a.path;
        } else if (joint.body1) {
            graph.body_articulations[*joint.body1] = a.path;
        }
    }
    graph.joints = std::move(pending.joints);
    graph.materials = std::move(pending.materials);
    graph.geometries = std::move(pending.geometries);
    graph.meshes = std::move(pending.meshes);

    // The set merges bodies and geometries, so a prim that is both has its transform computed
    // once.
    std::set<std::string> paths;
    for (const auto& [path, body] : graph.bodies) paths.insert(path);
    for (const auto& [path, geometry] : graph.geometries) paths.insert(path);
    const util::TransformCache cache(std::move(stage));
    for (const std::string& path : paths) {
        KORVANE_USD_TRY(world, cache.world_transform(path));
        graph.world_transforms.emplace(path, world);
    }
    return graph;
}

// The pointer refers to the entry inside world_transforms, so it must not outlive the graph. Only
// bodies and geometries have entries; another path gives an error.
Result<const util::WorldTransform*> SceneGraph::world_transform(const std::string& path) const {
    const auto it = world_transforms.find(path);
    if (it == world_transforms.end()) return fail(fmt::format(kMissingTransform, path));
    return &it->second;
}

// Starts with the path itself, so a rigid body is its own nearest ancestor. From /World/Arm/Tip it
// tries that path, then /World/Arm, /World and /, and returns nothing if none is a body.
std::optional<std::string> SceneGraph::nearest_rigid_ancestor(const std::string& path) const {
    std::string current = path;
    while (true) {
        if (bodies.contains(current)) return current;
        if (current.size() <= 1) return std::nullopt;
        const std::size_t slash = current.rfind('/');
        if (slash == std::string::npos) return std::nullopt;
        // Cutting /World at its slash would leave an empty string, so the root is written out and
        // still gets its own check.
        current = slash == 0 ? std::string("/") : current.substr(0, slash);
    }
}

}  // namespace usd2kvr::graph
