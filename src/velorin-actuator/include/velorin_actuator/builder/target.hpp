#pragma once
// Target compilers: each compiles the actuators of one target kind into pending
// low actuators and names the force code and constraint plug-in of its kind.

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "korvane_scene_descriptor/actuator.hpp"
#include "velor_utils/result.hpp"
#include "velorin_actuator/low/model.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_core/pipeline/constraints/plugin.hpp"
#include "velorin_hl/compile/error.hpp"
#include "velorin_hl/compile/plugin.hpp"

namespace velorin_actuator::builder {

using velorin_hl::compile::CompileError;

struct PendingLowActuator {
    uint64_t target = 0;
    uint64_t actuator = 0;  // index in the World's actuator list
    low::model::LowActuatorParams params;
    bool implicit_stiffness = false;
    low::model::TargetKind kind = nullptr;  // set by the model builder
};

struct LowActuatorBatch {
    std::vector<PendingLowActuator> pending;
    std::vector<std::pair<size_t, size_t>> ranges;  // per matched actuator, into pending
    std::vector<std::unique_ptr<velorin_core::plugin::Module>> modules;
};

class ActuatorTargetSpec {
public:
    virtual ~ActuatorTargetSpec() = default;
    virtual low::model::TargetKind target_kind() const = 0;
    virtual std::vector<velorin_hl::compile::PluginDep> deps() const { return {}; }
    virtual std::unique_ptr<velorin_core::pipeline::constraints::ConstraintPlugin> constraint_builder() const {
        return nullptr;
    }
    virtual std::shared_ptr<const low::model::BuildActuatorForce> force_builder() const { return nullptr; }
    virtual velor_utils::Result<LowActuatorBatch, CompileError> build_low_actuators(
        const std::vector<size_t>& matched, const std::vector<korvane_scene_descriptor::actuator::Actuator>& actuators,
        const velorin_core::model::Model& model) const = 0;
    virtual bool matches(const korvane_scene_descriptor::actuator::Actuator& actuator) const = 0;
};

// An invalid-actuator-configuration error with this text.
CompileError invalid_actuator(std::string text);

}  // namespace velorin_actuator::builder
