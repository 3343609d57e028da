#pragma once
// ActuatorModelBuilder: the compile plug-in that turns the World's actuators
// into low actuators through its target compilers (joint, tendon, adhesion, in
// that order), registers the force, damping and constraint plug-ins and adds
// the activation stages a model needs.

#include <memory>
#include <string_view>
#include <vector>

#include "velorin_actuator/builder/target.hpp"
#include "velorin_hl/compile/plugin.hpp"

namespace velorin_actuator::builder {

inline constexpr std::string_view kDampratioOnTendon =
    "Position actuator {} with dampratio cannot be attached to tendon {} yet";
inline constexpr std::string_view kNegativeDamping = "Negative damping is not supported";
inline constexpr std::string_view kUnsupported = "{} {} actuator is not supported now, will be ignored";
inline constexpr std::string_view kDuplicateKind = "Extension for target type {} already exists";
inline constexpr std::string_view kMultipleSpecs = "Multiple actuator target specs matched actuator {} {}";
inline constexpr std::string_view kDuplicateName = "Duplicate actuator name {} ";
inline constexpr std::string_view kLogTarget = "velorin_actuator::builder";
// A force-ranged actuator with more damping than this acts as a row.
inline constexpr float kConstraintDamping = 1e-6f;

class ActuatorModelBuilder final : public velorin_hl::compile::PluginImpl<ActuatorModelBuilder> {
public:
    static constexpr std::string_view kTypePath = "velorin_actuator::builder::ActuatorModelBuilder";

    // With the built-in target compilers: joint, tendon, adhesion.
    ActuatorModelBuilder();
    struct Empty {};
    explicit ActuatorModelBuilder(Empty) {}

    // Appends the target compiler's dependencies, then the compiler itself.
    void register_spec(std::shared_ptr<const ActuatorTargetSpec> spec);

    std::vector<velorin_hl::compile::PluginDep> deps() const override;
    velor_utils::Result<void, CompileError> build(velorin_hl::compile::BuildContext& context) const override;

private:
    std::vector<velorin_hl::compile::PluginDep> deps_;
    std::vector<std::shared_ptr<const ActuatorTargetSpec>> specs_;
};

}  // namespace velorin_actuator::builder
