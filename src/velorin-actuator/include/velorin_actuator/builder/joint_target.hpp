#pragma once
// The joint kind: actuators on a joint (one low actuator) or a floating base
// (one per active gear part: translation, rotation; possibly none).

#include <string_view>

#include "velorin_actuator/builder/target.hpp"

namespace velorin_actuator::builder {

inline constexpr std::string_view kInvalidFloatingBase = "invalid floatingbase name";
// A gear component above this activates its part of a floating base.
inline constexpr float kActiveGear = 1e-4f;

class JointActuatorSpec final : public ActuatorTargetSpec {
public:
    low::model::TargetKind target_kind() const override;
    std::unique_ptr<velorin_core::pipeline::constraints::ConstraintPlugin> constraint_builder() const override;
    std::shared_ptr<const low::model::BuildActuatorForce> force_builder() const override;
    velor_utils::Result<LowActuatorBatch, CompileError> build_low_actuators(
        const std::vector<size_t>& matched, const std::vector<korvane_scene_descriptor::actuator::Actuator>& actuators,
        const velorin_core::model::Model& model) const override;
    bool matches(const korvane_scene_descriptor::actuator::Actuator& actuator) const override;
};

}  // namespace velorin_actuator::builder
