#pragma once
// Compile plug-in of the broad phase: the BroadPhaseModel from the compiled
// scene (local bounds, self-collision groups from the links'
// disable_self_collision flags, the collider pairs of the scene's ignored
// link pairs), and the broad-phase and report stages after forward
// kinematics in the step graph and the forward-kinematics graph.

#include <optional>
#include <string_view>
#include <vector>

#include "velorin_broadphase/impls/model.hpp"
#include "velorin_hl/compile/plugin.hpp"
#include "velorin_hl/model/apparent.hpp"

namespace velorin_broadphase::impls::builder {

inline constexpr std::string_view kInvalidLinkId = "invalid link id: {}";

// Per collider, the topmost link on its geometry's path to the root whose
// self collision is disabled; none for world and mocap geometries.
std::vector<std::optional<uint64_t>> build_collider_ignore_groups(
    const velorin_core::model::LowPhyScene& scene, const velorin_hl::model::apparent::ApparentModel& apparent);

// The broad-phase and report stages after forward kinematics, in the step
// graph and the forward-kinematics graph.
void add_broad_phase_stages(velorin_hl::pipeline::PipelineBuilder& pipelines);

struct BroadphaseModelBuilder final : velorin_hl::compile::PluginImpl<BroadphaseModelBuilder> {
    static constexpr std::string_view kTypePath = "velorin_broadphase::impls::builder::BroadphaseModelBuilder";
    std::vector<velorin_hl::compile::PluginDep> deps() const override;
    velor_utils::Result<void, velorin_hl::compile::CompileError> build(
        velorin_hl::compile::BuildContext& context) const override;
};

}  // namespace velorin_broadphase::impls::builder
