/*
 * Turns scene tendons into records for the step and wires the tendon code into the pipeline. Each
 * tendon's joint names are resolved to dofs and stored under an index t, and its friction, limit
 * and spring then become records that refer to t. Limits and springs are sorted by their
 * parameters into constraint rows, plain springs or dampers. The modules enter the model after the
 * whole list has succeeded, so an error leaves no partial tendon data behind.
 */
#include "velorin_tendon/builder.hpp"

#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "velor_utils/format.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/constraints/build_constraints.hpp"
#include "velorin_core/pipeline/constraints/plugin.hpp"
#include "velorin_core/pipeline/constraints/ranged_force.hpp"
#include "velorin_core/pipeline/explicit_force/build_explicit_force.hpp"
#include "velorin_core/pipeline/explicit_force/plugin.hpp"
#include "velorin_core/pipeline/forward/forward_kinematic.hpp"
#include "velorin_core/pipeline/implicit_damping_force/build_implicit_damping_force.hpp"
#include "velorin_core/pipeline/implicit_damping_force/plugin.hpp"
#include "velorin_hl/compile/force.hpp"
#include "velorin_hl/compile/linktree.hpp"
#include "velorin_hl/model/apparent.hpp"
#include "velorin_tendon/model.hpp"
#include "velorin_tendon/plugin.hpp"

namespace velorin_tendon {

namespace {

namespace kvr = korvane_scene_descriptor;
using velorin_hl::compile::CompileError;

using velorin_hl::compile::CompileResult;
using velorin_hl::compile::scene_error;

// Resolves the joints in the order the scene lists them and stops at the first error. Repeated
// joints pass through here; add_dof_tendon merges them, so weights 1 and 0.5 on one joint end up
// as 1.5.
CompileResult<std::vector<DofTendonNode>> resolve_nodes(const kvr::tendon::JointTendon& tendon,
                                                        const velorin_hl::model::apparent::ApparentModel& apparent,
                                                        const velorin_core::model::LowPhyScene& scene) {
    std::vector<DofTendonNode> nodes;
    for (const auto& node : tendon.joints) {
        const auto found = apparent.joint_by_name.find(node.joint_name);
        if (found == apparent.joint_by_name.end()) {
            return scene_error(fmt::format(fmt::runtime(kJointNotFound), node.joint_name));
        }
        // Two steps of indirection: the name gives an apparent joint, which in turn names its low
        // joint, where the dof indices live.
        const auto& joint = scene.joints[apparent.joints[found->second].low_joint];
        // A node carries a single position and velocity index, so a ball joint with three dofs
        // cannot be expressed, nor can a joint with none.
        if (joint.dof_count() != 1) return scene_error(std::string(kMultiDofJoint));
        nodes.push_back({joint.dof_pos_index, joint.dof_vel_index, node.weight});
    }
    return nodes;
}

// True when the impedance starts near zero and never has a chance to rise: dmax is as small as d0,
// or the width is too short. With d0 = 0 and dmax = 0.9, a width of 0.0005 counts as negligible
// and one of 0.01 does not.
bool negligible(const kvr::force::Impedance& i) {
    return std::fabs(i.d0) < kNegligibleImpedance &&
           (std::fabs(i.dmax - i.d0) < kNegligibleImpedance || i.width < kNegligibleImpedance);
}

// Requires tendon.limit to be set; build checks that before the call.
CompileResult<void> add_limit(const kvr::tendon::JointTendon& tendon, uint64_t t, TendonModel& model) {
    const kvr::physics::Range& limit = *tendon.limit;
    const kvr::force::ImpedanceSpring& force = tendon.limit_force;
    // Damping has to be absent as well, because a TendonSpring record has no field for it. A limit
    // with negligible impedance but positive damping therefore stays a row.
    if (negligible(force.impedance) && force.spring.d <= 0.0f) {
        model.tendon_limit_springs.push_back({t, limit.lower, limit.upper, force.spring.k});
        return {};
    }
    const kvr::force::Impedance& i = force.impedance;
    // Checked on the row path alone: a limit that became a plain spring above does not use its
    // impedance.
    if (auto fault = velorin_core::pipeline::constraints::impedance_fault(i.d0, i.dmax, i.width, i.middle, i.power)) {
        return scene_error(
            fmt::format(fmt::runtime(kInvalidLimitImpedance), velorin_hl::compile::quoted_name(tendon.name),
                        fmt::format(fmt::runtime(fault->message), velor_utils::format::display(fault->value))));
    }
    model.tendon_limits.push_back({velorin_hl::compile::force::to_force_desc(kvr::force::ConstraintForceModel{force}),
                                   t, limit.lower, limit.upper});
    return {};
}

// Requires tendon.spring to be set. A rest length becomes a spring and a damper record, while a
// real band becomes a constraint row in the list shared with the limits, so one tendon can own two
// entries there.
CompileResult<void> add_spring(const kvr::tendon::JointTendon& tendon, uint64_t t, TendonModel& model) {
    const kvr::force::StiffnessDamping& spring = *tendon.spring;
    // These zeros stand when spring_length is neither Fixed nor Range, which makes the rest length
    // zero.
    float lower = 0.0f, upper = 0.0f;
    if (const auto* fixed = std::get_if<kvr::tendon::spring_length_type::Fixed>(&tendon.spring_length)) {
        // NaN has to be caught here: its comparison with kNarrowBand would be false and send a
        // rest length down the dead-band path.
        if (std::isnan(fixed->value)) {
            return scene_error(
                fmt::format(fmt::runtime(kInvalidSpringLength), velor_utils::format::display(fixed->value)));
        }
        lower = upper = fixed->value;
    } else if (const auto* range = std::get_if<kvr::tendon::spring_length_type::Range>(&tendon.spring_length)) {
        lower = range->value.lower;
        upper = range->value.upper;
    }
    // A range of [0.3, 0.3] has width 0 and becomes a spring at 0.3; [0.3, 0.5] goes on to the
    // dead band.
    if (upper - lower < kNarrowBand) {
        // Stiffness and damping go to separate lists, and a value that is not positive leaves no
        // record. The lower bound is used twice to give a band of exactly zero width.
        if (spring.k > 0.0f) model.tendon_springs.push_back({t, lower, lower, spring.k});
        if (spring.d > 0.0f) model.tendon_dampers.push_back({t, spring.d});
        return {};
    }
    // The spring is written as a force description with stiffness in slot 0 and damping in slot 1,
    // so the limit rows can carry it without an impedance.
    velorin_core::model::ForceDesc dead_band;
    dead_band.force_type = static_cast<int32_t>(velorin_core::model::ForceType::ForceSpring);
    dead_band.coeff[0] = spring.k;
    dead_band.coeff[1] = spring.d;
    model.tendon_limits.push_back({dead_band, t, lower, upper});
    return {};
}

}  // namespace

std::vector<velorin_hl::compile::PluginDep> TendonModelBuilder::deps() const {
    // build reads the joint name table and the low scene, so the link tree has to be compiled
    // first.
    return {velorin_hl::compile::dependency<velorin_hl::compile::linktree::CompileLinkTree>()};
}

velor_utils::Result<void, CompileError> TendonModelBuilder::build(velorin_hl::compile::BuildContext& context) const {
    const auto& apparent = context.model.get<velorin_hl::model::apparent::ApparentModel>();
    const auto& scene = context.model.get<velorin_core::model::LowPhyScene>();
    const auto& tendons = context.world.tendon_set.joint_tendons;
    TendonModel model;
    ApparentTendonModel names;
    for (const auto& tendon : tendons) {
        auto nodes = resolve_nodes(tendon, apparent, scene);
        if (!nodes) return velor_utils::error(nodes.error());
        const uint64_t t = model.add_dof_tendon(std::move(*nodes));
        if (tendon.frictionloss > 0.0f) {
            model.tendon_frictionloss_constraints.push_back(
                {t, tendon.friction_damping.damping, tendon.friction_damping.impedance, tendon.frictionloss});
        }
        if (tendon.limit) {
            if (auto added = add_limit(tendon, t, model); !added) return added;
        }
        if (tendon.spring) {
            if (auto added = add_spring(tendon, t, model); !added) return added;
        }
        // The position is taken before the push below. emplace keeps an existing entry, so of two
        // tendons with one name the first is found by name; both stay in the list.
        if (tendon.name) names.names.emplace(*tendon.name, names.tendons.size());
        names.tendons.push_back({tendon.name, t});
    }
    // Added even when the scene has no tendons, so a lookup of either module still succeeds.
    context.model.add_module(std::move(model));
    context.model.add_module(std::move(names));
    // Without tendons the plug-in sets and the step pipeline stay as they were, and the step pays
    // nothing for this feature.
    if (tendons.empty()) return {};

    using namespace velorin_core::pipeline;
    context.model.get_mut<explicit_force::ExplicitForcePluginSet>().add(low::plugin::BuildTendonSpringForce());
    context.model.get_mut<constraints::ConstraintPluginSet>().add(low::plugin::BuildTendonConstraints());
    context.model.get_mut<implicit_damping_force::ImplicitDampingForcePluginSet>().add(
        low::plugin::BuildTendonDamper());
    auto& step = context.pipelines.step;
    // Placed after forward kinematics, with the three builders made to wait for it below. Without
    // those dependencies a builder could run first and work with lengths and velocities of the
    // previous step.
    step.add<low::plugin::UpdateTendonKinematics, forward::ForwardKinematic>();
    step.add_dep<explicit_force::BuildExplicitForce, low::plugin::UpdateTendonKinematics>();
    step.add_dep<implicit_damping_force::BuildImplicitDampingForce, low::plugin::UpdateTendonKinematics>();
    step.add_dep<constraints::BuildConstraints, low::plugin::UpdateTendonKinematics>();
    return {};
}

}  // namespace velorin_tendon
