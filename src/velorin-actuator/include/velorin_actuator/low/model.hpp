#pragma once
// Model components of the actuators.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "velorin_actuator/low/data.hpp"
#include "velorin_core/model/overridable.hpp"
#include "velorin_core/plugin/module.hpp"

namespace velorin_actuator::low::model {

// The compiled actuators; every world gets its controls.
class LowActuatorModel final : public velorin_core::plugin::ModuleImpl<LowActuatorModel> {
public:
    static constexpr std::string_view kTypePath = "velorin_actuator::low::model::LowActuatorModel";
    uint64_t num_ctrls = 0;

    std::vector<std::unique_ptr<velorin_core::data::AnyData>> on_require_data_plugins(
        const velorin_core::model::Model& model) const override {
        (void)model;
        auto data = std::make_unique<data::ActuatorData>();
        data->ctrls.assign(num_ctrls, 0.0f);
        std::vector<std::unique_ptr<velorin_core::data::AnyData>> out;
        out.push_back(std::move(data));
        return out;
    }
};

// The actuators' changeable parameters, one record per actuator; a world that
// overrides one holds its own copy.
struct ActuatorParams {
    float gain = 1.0f;
    float bias[3] = {0.0f, 0.0f, 0.0f};
};

class LowActuatorMutableParamsSet final : public velorin_core::model::OverridableImpl<LowActuatorMutableParamsSet> {
public:
    static constexpr std::string_view kTypePath = "velorin_actuator::low::model::LowActuatorMutableParamsSet";
    std::vector<ActuatorParams> params;
};

}  // namespace velorin_actuator::low::model
