/*
 * Describes how an actuator acts on a joint: a length measured from the joint's position and a
 * jacobian over its velocity dofs, both weighted by the gear. JointTargets offers these to the
 * constraint code, together with the rows, which live in the actuator data of the state.
 */
#include "velorin_actuator/low/joint.hpp"

#include <cmath>

#include "velorin_actuator/low/data.hpp"
#include "velorin_actuator/low/force_law.hpp"
#include "velorin_actuator/low/kinds.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/checked.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/constraints/constraint_data.hpp"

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
        // Checking the last index is enough to cover the two before it.
        case JointType::T3:
            return g[0] * positions[p] + g[1] * positions[p + 1] +
                   g[2] * velorin_core::model::checked(positions, p + 2);
        case JointType::R3:
        default: {
            // The quaternion is stored as x, y, z, w, so this check covers its other components
            // too.
            const float w = velorin_core::model::checked(positions, p + 3);
            // q and −q are the same rotation. Flipping to a non-negative w picks the angle of at
            // most π, so the length does not depend on which of the two is stored.
            const float sign = w < 0.0f ? -1.0f : 1.0f;
            const float v[3] = {sign * positions[p], sign * positions[p + 1], sign * positions[p + 2]};
            const float n2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
            // Without rotation there is no axis and n would be zero below; a NaN sum also ends
            // here.
            if (!(n2 > 0.0f)) return 0.0f;
            const float n = std::sqrt(n2);
            // Turns the vector part into a rotation vector. For 90° about z, n and w are 0.7071,
            // atan2 gives π/4 and scale is 2.2214, so a gear of (0, 0, 1) yields 1.5708.
            const float scale = 2.0f * std::atan2(n, std::fabs(w)) / n;
            return scale * (g[0] * v[0] + g[1] * v[1] + g[2] * v[2]);
        }
    }
}

model::TargetKind JointTargets::kind() { return kinds::joint(); }

bool JointTargets::is_active(const velorin_core::model::Model& model) {
    return model.get<model::LowActuatorModel>().has_constraint_rows(kind());
}

std::span<data::RowLambda> JointTargets::rows(velorin_core::data::InstanceState& data) {
    return data.get_mut<data::ActuatorData>().joint_constraint_rows;
}

JointTargets::JointTargets(const velorin_core::model::Model& model, const velorin_core::data::InstanceState& data)
    : scene_(model.get<velorin_core::model::LowPhyScene>()),
      positions_(data.get<velorin_core::data::DofKinematics>().pos) {}

float JointTargets::length(uint64_t target, const model::LowActuatorParams& params) const {
    return get_actuator_pos_vel(scene_.joints.joints.at(target), params, positions_);
}

buffer::ConsecutiveRun JointTargets::jacobian(uint64_t target, const model::LowActuatorParams& params) const {
    const auto& joint = scene_.joints.joints.at(target);
    // Uses the velocity index, not the position index: a ball joint has four position values but
    // three velocities, so the two indices drift apart.
    return buffer::ConsecutiveRun{joint.dof_vel_index, direction(joint, params)};
}

}  // namespace velorin_actuator::low::joint
