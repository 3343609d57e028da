/*
 * Applies an upward or downward force at the centre of mass of links with a gravcomp factor, to
 * cancel or add to their weight. build adds the stage only when some link asks for it and places
 * it before the bias force computation. The stage reads the link frames and writes external forces
 * into DynamicsData.
 */
#include "velorin/plugins/gravcomp.hpp"

#include <algorithm>
#include <limits>
#include <variant>

#include "velorin_core/data/dynamics.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/pipeline/forward/forward_kinematic.hpp"
#include "velorin_core/pipeline/inertia_force/compute_inertia_matrix_bias_force.hpp"
#include "velorin_hl/compile/linktree.hpp"
#include "velorin_hl/model/apparent.hpp"

namespace velorin::plugins::gravcomp {

namespace {

using korvane_math::Vec3;
using velorin_hl::model::apparent::ApparentLinkInertias;
using velorin_hl::model::apparent::ApparentModel;
using velorin_hl::model::apparent::LowLinkSpan;

}  // namespace

void ComputeGravityCompensation::run(const velorin_core::pipeline::RunContext& context) {
    const auto& apparent = context.model.get<ApparentModel>();
    const auto& inertias = context.model.get<ApparentLinkInertias>().values;
    const Vec3 gravity = velorin_core::model::options::effective_gravity(
        context.model.get<velorin_core::model::Options>(), context.data);
    auto& dynamics = context.data.get_mut<velorin_core::data::DynamicsData>();
    const auto& transforms = context.data.get<velorin_core::data::GlobalTransforms>().transforms;
    // Set before the loop, so it holds even if every link is skipped below.
    dynamics.has_external_force = true;

    for (size_t i = 0; i < apparent.links.size(); ++i) {
        const float factor = apparent.links[i].gravcomp;
        if (factor == 0.0f) continue;
        const auto* span = std::get_if<LowLinkSpan>(&apparent.link_low_maps[i].target);
        if (span == nullptr) continue;  // mocap frames are not dynamic
        // Takes the last low link of the span: start 2 and count 3 give 4. An empty span gives its
        // start and avoids unsigned wraparound.
        const uint64_t low = span->count == 0 ? span->start : span->start + span->count - 1;

        const auto& inertia = inertias[i];
        // The first moment is mass times centre of mass, so dividing by the mass recovers the
        // point. A mass near zero would make that division blow up, and the origin is used
        // instead.
        const Vec3 com = std::abs(inertia.mass) < std::numeric_limits<float>::epsilon()
                             ? Vec3::zero()
                             : inertia.first_moment * (1.0f / inertia.mass);
        const Vec3 at = apparent.link_low_maps[i].transform_point_to_low(com);
        // The transpose turns the world force into the low link's frame, the same frame as the
        // point above. A factor of 1, a mass of 2 and gravity (0, 0, -9.81) give (0, 0, 19.62)
        // before that turn.
        const Vec3 force = korvane_math::transpose_mul(transforms[low].rotation, gravity * (-factor * inertia.mass));
        // Torque comes first, then force. The torque moves the force from the centre of mass to
        // the frame origin: at (0.5, 0, 0) with force (0, 0, 19.62) it is (0, -9.81, 0).
        dynamics.add_external_force(low, {korvane_math::cross(at, force), force});
    }
}

std::vector<velorin_hl::compile::PluginDep> GravityCompensationPlugin::deps() const {
    return {velorin_hl::compile::dependency<velorin_hl::compile::linktree::CompileLinkTree>()};
}

// Any non-zero factor gets the stage: a negative factor (extra weight) is as
// much a request as a positive one.
velor_utils::Result<void, velorin_hl::compile::CompileError> GravityCompensationPlugin::build(
    velorin_hl::compile::BuildContext& context) const {
    const auto& links = context.model.get<ApparentModel>().links;
    const bool any = std::any_of(links.begin(), links.end(), [](const auto& link) { return link.gravcomp != 0.0f; });
    if (any) {
        using velorin_core::pipeline::forward::ForwardKinematic;
        using velorin_core::pipeline::inertia_force::ComputeInertiaMatrixBiasForce;
        context.pipelines.step.add<ComputeGravityCompensation, ForwardKinematic>();
        // The bias force stage is made to depend on this one, so that the forces are in place when
        // it runs.
        context.pipelines.step.add_dep<ComputeInertiaMatrixBiasForce, ComputeGravityCompensation>();
    }
    return {};
}

}  // namespace velorin::plugins::gravcomp
