#include "velorin_actuator/low/joint.hpp"

#include <cmath>

#include "velor_utils/fatal.hpp"
#include "velorin_actuator/low/data.hpp"
#include "velorin_actuator/low/force_law.hpp"
#include "velorin_actuator/low/kinds.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/checked.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/constraints/buffer.hpp"
#include "velorin_core/pipeline/constraints/constraint_data.hpp"
#include "velorin_core/pipeline/constraints/context.hpp"
#include "velorin_core/pipeline/explicit_force/explicit_force_data.hpp"
#include "velorin_core/pipeline/implicit_damping_force/damping_forces.hpp"

namespace velorin_actuator::low::joint {

namespace {

using velorin_core::model::joint::JointType;
namespace buffer = velorin_core::pipeline::constraints::buffer;

// The gear components that weight the joint's dofs (one or three).
std::span<const float> direction(const velorin_core::model::joint::Joint& joint,
                                 const model::LowActuatorParams& params) {
    return std::span<const float>(params.gear).first(joint.dof_count());
}

}  // namespace

float get_actuator_pos_vel(const velorin_core::model::joint::Joint& joint, const model::LowActuatorParams& params,
                           std::span<const float> positions) {
    const auto& g = params.gear;
    const uint64_t p = joint.dof_pos_index;
    switch (joint.type) {
        case JointType::Hinge:
        case JointType::Slide:
            return g[0] * velorin_core::model::checked(positions, p);
        case JointType::T3:
            return g[0] * positions[p] + g[1] * positions[p + 1] +
                   g[2] * velorin_core::model::checked(positions, p + 2);
        case JointType::R3:
        default: {
            const float w = velorin_core::model::checked(positions, p + 3);
            const float sign = w < 0.0f ? -1.0f : 1.0f;
            const float v[3] = {sign * positions[p], sign * positions[p + 1], sign * positions[p + 2]};
            const float n2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
            if (!(n2 > 0.0f)) return 0.0f;
            const float n = std::sqrt(n2);
            const float scale = 2.0f * std::atan2(n, std::fabs(w)) / n;
            return scale * (g[0] * v[0] + g[1] * v[1] + g[2] * v[2]);
        }
    }
}

void JointActuatorForceBuilder::build_explicit_forces(
    const model::ForceGroup& group, velorin_core::pipeline::explicit_force::ExplicitForceContext& context) const {
    const auto& scene = context.model.get<velorin_core::model::LowPhyScene>();
    const auto& params = model::params_of(context.model, context.data).params;
    const auto& data = context.data.get<data::ActuatorData>();
    const auto& positions = context.data.get<velorin_core::data::DofKinematics>().pos;
    for (const uint64_t e : group.actuators) {
        const model::LowActuatorEntry& entry = group.entries[e];
        const model::LowActuatorParams& p = params.at(e);
        const auto& joint = scene.joints.joints.at(entry.target);
        const float u = force_law::actuator_input(p, data, entry.actuator);
        float f = u * p.gain + p.bias - get_actuator_pos_vel(joint, p, positions) * p.stiffness;
        if (p.force_range) f = force_law::clamp_to(f, *p.force_range);
        const auto gear = direction(joint, p);
        for (size_t k = 0; k < gear.size(); ++k) {
            velorin_core::pipeline::explicit_force::add_to_dof(context.forces, joint.dof_vel_index + k, f * gear[k]);
        }
    }
}

void JointActuatorForceBuilder::build_implicit_damping_forces(
    const model::ForceGroup& group,
    velorin_core::pipeline::implicit_damping_force::ImplicitDampingForceContext& context) const {
    const auto& scene = context.model.get<velorin_core::model::LowPhyScene>();
    const auto& params = model::params_of(context.model, context.data).params;
    const float dt = context.model.get<velorin_core::model::Options>().timestep;
    for (const uint64_t e : group.actuators) {
        const model::LowActuatorEntry& entry = group.entries[e];
        const model::LowActuatorParams& p = params.at(e);
        const float c = force_law::implicit_damping_coefficient(p, entry.implicit_stiffness, dt);
        if (c == 0.0f) continue;
        const auto& joint = scene.joints.joints.at(entry.target);
        context.builder.add(buffer::ConsecutiveRun{joint.dof_vel_index, direction(joint, p)}, c);
    }
}

void JointActuatorForceBuilder::build_effective_mass_group(
    const model::ForceGroup& group, velorin_core::pipeline::union_::UnionContext& context) const {
    (void)group;
    (void)context;
}

bool JointActuatorConstraint::is_active(const velorin_core::model::Model& model) const {
    return model.get<model::LowActuatorModel>().enabled;
}

void JointActuatorConstraint::build_constraint_island(velorin_core::pipeline::union_::UnionContext& context) const {
    (void)context;
}

void JointActuatorConstraint::build_constraints(
    velorin_core::pipeline::constraints::plugin::ConstraintBuildContext& context) const {
    const auto& low = context.model.get<model::LowActuatorModel>();
    const model::ActuatorGroup* group = low.group(kinds::joint());
    if (group == nullptr) return;
    const auto& scene = context.model.get<velorin_core::model::LowPhyScene>();
    const auto& params = model::params_of(context.model, context.data).params;
    auto& data = context.data.get_mut<data::ActuatorData>();
    const auto& positions = context.data.get<velorin_core::data::DofKinematics>().pos;
    const size_t count = std::min(group->constraint_actuators.size(), data.joint_constraint_rows.size());
    for (size_t j = 0; j < count; ++j) {
        const uint64_t e = group->constraint_actuators[j];
        data::RowLambda& row = data.joint_constraint_rows[j];
        row.active = false;
        const model::LowActuatorEntry& entry = low.entries.at(e);
        const model::LowActuatorParams& p = params.at(e);
        if (!p.force_range) velor_utils::fatal(kNoForceRange);
        const auto& joint = scene.joints.joints.at(entry.target);
        const float u = force_law::actuator_input(p, data, entry.actuator);
        const auto row_params = force_law::bounded_row(p, entry.implicit_stiffness, u,
                                                       get_actuator_pos_vel(joint, p, positions), context.dt);
        const bool pushed =
            context.unilateral
                .push(buffer::ConsecutiveRun{joint.dof_vel_index, direction(joint, p)}, row_params, row.lambda)
                .pushed;
        row.active = pushed;
        if (!pushed) row.lambda = 0.0f;
    }
}

void JointActuatorConstraint::post_constraint_solved(
    velorin_core::pipeline::constraints::plugin::ConstraintSolvedContext& context) const {
    auto& data = context.data.get_mut<data::ActuatorData>();
    force_law::store_solved(data.joint_constraint_rows, context.unilateral_lambdas, context.unilateral_row_map,
                            context.unilateral_rows);
}

}  // namespace velorin_actuator::low::joint
