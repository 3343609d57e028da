/*
 * Runs the model plugins in dependency order, depth first, and keeps the model's runtime box
 * indexes in step with the prepared collision artifacts. build_plugins repeatedly starts from the
 * registry's first plugin; build_dep takes it out, builds what it depends on, then builds the
 * plugin itself against the shared BuildContext. The first error ends the whole run, leaving in
 * the model what earlier plugins added.
 */
#include "velorin_hl/compile/plugin.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"
#include "velorin_core/model/asset/convex.hpp"
#include "velorin_core/model/asset/sdf.hpp"

namespace velorin_hl::compile {

namespace {

using Built = std::unordered_set<velor_utils::TypeId>;

// Taking the plugin out before visiting its dependencies makes it run at most once and bounds the
// recursion. In a cycle, A needing B and B needing A, the inner lookup of A finds it neither held
// nor built: a required entry then fails as a missing dependency, an optional one is skipped.
velor_utils::Result<void, CompileError> build_dep(const PluginDep& entry, PluginRegistry& registry, Built& built,
                                                  BuildContext& context) {
    std::unique_ptr<Kvr2ModelPlugin> plugin = registry.take(entry.type_id);
    if (plugin == nullptr) {
        if (entry.optional || built.contains(entry.type_id)) return {};
        const std::string name =
            entry.type_name ? std::string(*entry.type_name) : fmt::format("TypeId({})", entry.type_id);
        return velor_utils::error(CompileError::with_text(CompileErrorKind::MissingDependency, name));
    }
    for (const PluginDep& dep : plugin->deps()) {
        if (auto ok = build_dep(dep, registry, built, context); !ok) return ok;
    }
    auto result = plugin->build(context);
    // Recorded only after success, so that a later plugin naming the same dependency passes the
    // lookup above.
    if (result) built.insert(entry.type_id);
    return result;
}

template <class Prepared, class Box>
std::vector<velorin_core::model::collider::Aabb> boxes_of(const std::vector<Prepared>& assets, Box box) {
    std::vector<velorin_core::model::collider::Aabb> out;
    out.reserve(assets.size());
    for (const Prepared& asset : assets) out.push_back(box(asset));
    return out;
}

// An index already in the model keeps its place and has only its bounds replaced, so a sync can be
// repeated after the artifacts change.
template <class Index>
void put_index(velorin_core::model::Model& model, std::vector<velorin_core::model::collider::Aabb> bounds) {
    if (Index* existing = model.try_get_mut<Index>()) {
        existing->bounds = std::move(bounds);
        return;
    }
    Index index;
    index.bounds = std::move(bounds);
    model.add_module(std::move(index));
}

}  // namespace

// The first plugin of a type wins: a second one is destroyed here and false is returned.
bool PluginRegistry::add(std::unique_ptr<Kvr2ModelPlugin> plugin) {
    const velor_utils::TypeId type = plugin->type_key();
    const bool present =
        std::any_of(plugins_.begin(), plugins_.end(), [&](const auto& held) { return held->type_key() == type; });
    if (present) return false;
    plugins_.push_back(std::move(plugin));
    return true;
}

std::unique_ptr<Kvr2ModelPlugin> PluginRegistry::take(velor_utils::TypeId type) {
    const auto found =
        std::find_if(plugins_.begin(), plugins_.end(), [&](const auto& held) { return held->type_key() == type; });
    if (found == plugins_.end()) return nullptr;
    std::unique_ptr<Kvr2ModelPlugin> plugin = std::move(*found);
    plugins_.erase(found);
    return plugin;
}

// The registry is taken by value and emptied. Each round removes at least the plugin it starts
// from, which ends the loop.
velor_utils::Result<void, CompileError> build_plugins(PluginRegistry registry, BuildContext& context) {
    Built built;
    while (!registry.empty()) {
        if (auto ok = build_dep(PluginDep{registry.first(), std::nullopt, false}, registry, built, context); !ok) {
            return ok;
        }
    }
    return {};
}

const PreparedCollisionArtifacts& BuildContext::artifacts() const {
    if (!prepared) velor_utils::fatal(kArtifactsConsumed);
    return *prepared;
}

// Box i belongs to hull i, since boxes_of keeps the order of the artifacts. The artifacts must
// still be held, or artifacts() ends the program.
void BuildContext::sync_runtime_convex_hull_index() {
    auto bounds = boxes_of(artifacts().convex_hulls, [](const auto& hull) {
        return velorin_core::model::collider::Aabb{hull.aabb_min, hull.aabb_max};
    });
    put_index<velorin_core::model::asset::convex::RuntimeConvexHullIndex>(model, std::move(bounds));
}

void BuildContext::sync_runtime_sdf_octree_index() {
    auto bounds = boxes_of(artifacts().sdf_octrees, [](const auto& octree) {
        return velorin_core::model::collider::Aabb{octree.mesh_bound.min, octree.mesh_bound.max};
    });
    put_index<velorin_core::model::asset::sdf::RuntimeSdfOctreeBounds>(model, std::move(bounds));
}

}  // namespace velorin_hl::compile
