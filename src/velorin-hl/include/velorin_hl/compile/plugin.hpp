#pragma once
// Compile plug-ins: each names the plug-ins it needs first and, in its build
// step, reads the World, adds components to the Model and stages to the
// stage graphs. build_plugins runs every registered plug-in once, after its
// dependencies.
//
//   struct CompileThing final : PluginImpl<CompileThing> {
//       static constexpr std::string_view kTypePath = "velorin_hl::compile::CompileThing";
//       std::vector<PluginDep> deps() const override { return {dependency<CompileSolverOptions>()}; }
//       velor_utils::Result<void, CompileError> build(BuildContext& context) const override;
//   };

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "korvane_scene_descriptor/world.hpp"
#include "velor_utils/result.hpp"
#include "velorin_core/anyset/component.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_hl/compile/error.hpp"
#include "velorin_hl/pipeline/pipeline_builder.hpp"
#include "velorin_mesh_cooking/pipeline/artifact.hpp"

namespace velorin_hl::compile {

using velorin_mesh_cooking::pipeline::artifact::PreparedCollisionArtifacts;

inline constexpr std::string_view kArtifactsConsumed = "prepared collision artifacts were already consumed";

struct PluginDep {
    velor_utils::TypeId type_id = nullptr;
    std::optional<std::string_view> type_name;  // only for the error text
    bool optional = false;
};

// What a build step receives: the model being filled, its stage graphs, the
// World, the names that contact pairs give, and the cooked mesh artifacts
// until the collision-shape plug-in takes them.
struct BuildContext {
    std::optional<PreparedCollisionArtifacts> prepared;
    velorin_core::model::Model& model;
    pipeline::PipelineBuilder& pipelines;
    const korvane_scene_descriptor::World& world;
    const std::unordered_set<std::string>& contact_pair_geometry_names;

    // The local boxes of the prepared hulls (octrees) into the model,
    // replacing an earlier index.
    void sync_runtime_convex_hull_index();
    void sync_runtime_sdf_octree_index();
    // Fatal once the artifacts were taken.
    const PreparedCollisionArtifacts& artifacts() const;
};

class Kvr2ModelPlugin : public velorin_core::anyset::Dynamic<Kvr2ModelPlugin> {
public:
    // In declared order; none by default.
    virtual std::vector<PluginDep> deps() const { return {}; }
    virtual velor_utils::Result<void, CompileError> build(BuildContext& context) const = 0;
};

template <class T>
using PluginImpl = velorin_core::anyset::Component<T, Kvr2ModelPlugin>;

template <class P>
PluginDep dependency(bool optional = false) {
    return {velor_utils::type_id<P>(), P::kTypePath, optional};
}

// One plug-in per type, iterated in registration order.
class PluginRegistry {
public:
    // False (and nothing changes) when a plug-in of that type is registered.
    bool add(std::unique_ptr<Kvr2ModelPlugin> plugin);
    template <class P>
    requires std::is_base_of_v<Kvr2ModelPlugin, P>
    bool add(P plugin = {}) { return add(std::unique_ptr<Kvr2ModelPlugin>(std::make_unique<P>(std::move(plugin)))); }

    bool empty() const { return plugins_.empty(); }
    size_t size() const { return plugins_.size(); }
    // Removes and returns the plug-in of that type, or nothing.
    std::unique_ptr<Kvr2ModelPlugin> take(velor_utils::TypeId type);
    velor_utils::TypeId first() const { return plugins_.front()->type_key(); }

private:
    std::vector<std::unique_ptr<Kvr2ModelPlugin>> plugins_;
};

// Builds every plug-in exactly once, dependencies first; the first error ends
// the build and drops the plug-ins not yet built.
velor_utils::Result<void, CompileError> build_plugins(PluginRegistry registry, BuildContext& context);

}  // namespace velorin_hl::compile
