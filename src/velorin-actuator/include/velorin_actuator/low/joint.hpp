#pragma once
// Joint-kind actuators: a low actuator drives one low joint (hinge, slide,
// ball or a floating base's translation), weighted by its gear.

#include <span>
#include <string_view>

#include "velorin_actuator/low/model.hpp"
#include "velorin_actuator/low/target_kind.hpp"
#include "velorin_core/model/joint.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/constraints/buffer.hpp"

namespace velorin_actuator::low::joint {

inline constexpr std::string_view kNoForceRange = "Unilateral joint actuator must have force range";

// The actuator length gear·q; a ball joint's q is its rotation vector, the
// same for a quaternion and its negation.
float get_actuator_pos_vel(const velorin_core::model::joint::Joint& joint, const model::LowActuatorParams& params,
                           std::span<const float> positions);

// Joint targets: a row or force spans the joint's dofs weighted by the gear;
// the rows live in ActuatorData and couple nothing outside the articulation.
class JointTargets {
public:
    static constexpr std::string_view kTypePath = "velorin_actuator::low::joint::JointActuatorConstraint";
    static constexpr std::string_view kName = "joint_actuator";
    static constexpr std::string_view kNoForceRange = joint::kNoForceRange;
    static model::TargetKind kind();
    static bool is_active(const velorin_core::model::Model& model);
    static void unite_islands(velorin_core::pipeline::union_::UnionContext& context) { (void)context; }
    static void unite_mass_groups(const model::ForceGroup& group,
                                  velorin_core::pipeline::union_::UnionContext& context) {
        (void)group;
        (void)context;
    }
    static std::span<data::RowLambda> rows(velorin_core::data::InstanceState& data);

    JointTargets(const velorin_core::model::Model& model, const velorin_core::data::InstanceState& data);
    float length(uint64_t target, const model::LowActuatorParams& params) const;
    velorin_core::pipeline::constraints::buffer::ConsecutiveRun jacobian(uint64_t target,
                                                                         const model::LowActuatorParams& params) const;

private:
    const velorin_core::model::LowPhyScene& scene_;
    std::span<const float> positions_;
};

using JointActuatorForceBuilder = target_kind::ForceBuilder<JointTargets>;
// Constraint actuators (a force range with damping or implicit stiffness) as
// unilateral rows bounded by the force range times dt.
using JointActuatorConstraint = target_kind::ConstraintActuator<JointTargets>;

}  // namespace velorin_actuator::low::joint
