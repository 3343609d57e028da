/*
 * Declares the target compilers for actuators that pull on a tendon or make a link adhere. Each
 * one picks its scene actuators through matches, and build_low_actuators turns the matched indices
 * into a batch of pending low actuators. Neither class holds state, so results travel only through
 * the returned batch or error.
 */
#pragma once
// The tendon and adhesion kinds (the joint kind is in joint_target.hpp).

#include <string_view>

#include "velorin_actuator/builder/target.hpp"

namespace velorin_actuator::builder {

inline constexpr std::string_view kInvalidTendonName = "invalid tendon name";
inline constexpr std::string_view kInvalidLinkName = "invalid link name";
inline constexpr std::string_view kNoTendonModel =
    "BuiltinActuators: ApparentTendonModel not found for tendon actuator build";

// Needs tendon data in the model it compiles against, hence its own deps; kNoTendonModel is the
// text for a model without it.
class TendonActuatorSpec final : public ActuatorTargetSpec {
public:
    low::model::TargetKind target_kind() const override;
    std::vector<velorin_hl::compile::PluginDep> deps() const override;
    std::unique_ptr<velorin_core::pipeline::constraints::ConstraintPlugin> constraint_builder() const override;
    std::shared_ptr<const low::model::BuildActuatorForce> force_builder() const override;
    velor_utils::Result<LowActuatorBatch, CompileError> build_low_actuators(
        const std::vector<size_t>& matched, const std::vector<korvane_scene_descriptor::actuator::Actuator>& actuators,
        const velorin_core::model::Model& model) const override;
    bool matches(const korvane_scene_descriptor::actuator::Actuator& actuator) const override;
};

// Keeps the base defaults for deps and constraint_builder: no dependencies and a null constraint
// plug-in, so callers must accept null.
class AdhesionActuatorSpec final : public ActuatorTargetSpec {
public:
    low::model::TargetKind target_kind() const override;
    std::shared_ptr<const low::model::BuildActuatorForce> force_builder() const override;
    velor_utils::Result<LowActuatorBatch, CompileError> build_low_actuators(
        const std::vector<size_t>& matched, const std::vector<korvane_scene_descriptor::actuator::Actuator>& actuators,
        const velorin_core::model::Model& model) const override;
    bool matches(const korvane_scene_descriptor::actuator::Actuator& actuator) const override;
};

}  // namespace velorin_actuator::builder
