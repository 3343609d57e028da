#pragma once
// The runtime shape indices (the local boxes of the cooked hulls and
// octrees) and the world bound: one box around the scene in its initial pose,
// at least 1 on every side, which the scene's statistic may pin.

#include <string_view>

#include "korvane_math/vec.hpp"
#include "velorin_core/plugin/module.hpp"
#include "velorin_hl/compile/plugin.hpp"

namespace velorin_hl::compile::worldbound {

struct CompileRuntimeConvexHullIndex final : PluginImpl<CompileRuntimeConvexHullIndex> {
    static constexpr std::string_view kTypePath = "velorin_hl::compile::runtime_index::CompileRuntimeConvexHullIndex";
    std::vector<PluginDep> deps() const override;
    velor_utils::Result<void, CompileError> build(BuildContext& context) const override;
};

struct CompileRuntimeSdfOctreeBounds final : PluginImpl<CompileRuntimeSdfOctreeBounds> {
    static constexpr std::string_view kTypePath = "velorin_hl::compile::runtime_index::CompileRuntimeSdfOctreeBounds";
    std::vector<PluginDep> deps() const override;
    velor_utils::Result<void, CompileError> build(BuildContext& context) const override;
};

class WorldBound final : public velorin_core::plugin::ModuleImpl<WorldBound> {
public:
    static constexpr std::string_view kTypePath = "velorin_hl::compile::worldbound::WorldBound";
    korvane_math::Vec3 min = korvane_math::Vec3::zero();
    korvane_math::Vec3 max = korvane_math::Vec3::zero();
};

// Each half size is at least this.
inline constexpr float kMinimumHalfSize = 0.5f;

// A collider whose primitive fails its constructor: the geometry's quoted
// name, the shape, the failed condition.
inline constexpr std::string_view kInvalidColliderSize = "Invalid size for Geometry {} ({}): {}";

// Refuses the first enabled collider, in geometry order, whose primitive size breaks
// its constructor's condition.
velor_utils::Result<void, CompileError> check_collider_sizes(const velorin_core::model::Model& model);

// The box of a compiled model (apparent model, low scene, initial poses) and
// the scene's statistic.
WorldBound compute_world_bound(const velorin_core::model::Model& model,
                               const korvane_scene_descriptor::others::SceneStatistic& statistic);

struct CompileWorldBound final : PluginImpl<CompileWorldBound> {
    static constexpr std::string_view kTypePath = "velorin_hl::compile::worldbound::CompileWorldBound";
    std::vector<PluginDep> deps() const override;
    velor_utils::Result<void, CompileError> build(BuildContext& context) const override;
};

}  // namespace velorin_hl::compile::worldbound
