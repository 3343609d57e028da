/*
 * Collects output shared by the compile phases in a CompileContext: geometries are filed under the
 * link that carries them or under the world, and link pairs that must not collide are kept once
 * each. Two free helpers report authored PhysX articulation settings as unsupported and turn a
 * material binding into the shader path used as the visual material key.
 */
#include "usd2kvr/compile_context.hpp"

#include <algorithm>

namespace usd2kvr::compile {

void CompileContext::append_geometry(const std::optional<std::string>& body, kvr::multibody::geom::Geometry geometry) {
    if (body) {
        pending_geometries[*body].push_back(std::move(geometry));
    } else {
        world_geometries.push_back(std::move(geometry));
    }
}

void CompileContext::add_collision_ignore_link_pair(const std::string& a, const std::string& b) {
    if (a == b) return;
    // Ordering the names makes (b, a) and (a, b) one key, so /A with /B and /B with /A are stored
    // once.
    std::pair<std::string, std::string> pair = a < b ? std::pair{a, b} : std::pair{b, a};
    // The index only filters duplicates; the vector keeps the pairs in the order they were first
    // added.
    if (collision_ignore_index.insert(pair).second) collision_ignore_pairs.push_back(std::move(pair));
}

void record_unconsumed_articulation_fields(const std::optional<graph::schema::physics::UsdPhysicsArticulation>& articulation,
                                           const std::string& source, diagnostic::ConverterDiagnostics& diagnostics) {
    if (!articulation || !articulation->physx_articulation) return;
    const auto& p = *articulation->physx_articulation;
    const std::pair<bool, const char*> fields[] = {
        {p.articulation_enabled.has_value(), "physxArticulation:articulationEnabled"},
        {p.solver_position_iteration_count.has_value(), "physxArticulation:solverPositionIterationCount"},
        {p.solver_velocity_iteration_count.has_value(), "physxArticulation:solverVelocityIterationCount"},
        {p.sleep_threshold.has_value(), "physxArticulation:sleepThreshold"},
        {p.stabilization_threshold.has_value(), "physxArticulation:stabilizationThreshold"},
    };
    for (const auto& [authored, feature] : fields) {
        if (authored)
            diagnostics.record_unsupported_path(source, articulation->path, feature,
                                                "PhysX articulation settings are not represented by KVR");
    }
}

std::optional<std::string> visual_material_key(const graph::SceneGraph& graph, const std::optional<std::string>& material) {
    if (!material) return std::nullopt;
    const auto* m = graph.materials.find(*material);
    // A shader with neither an id nor an MDL sub-identifier gives no key, just like a missing
    // material.
    if (!m || !m->shader || (!m->shader->id && !m->shader->mdl_sub_identifier)) return std::nullopt;
    return m->shader->path;
}

}  // namespace usd2kvr::compile
