#pragma once
// Per-world actuator state.

#include <string_view>
#include <vector>

#include "velorin_core/data/any_data.hpp"

namespace velorin_actuator::low::data {

class ActuatorData final : public velorin_core::data::DataImpl<ActuatorData> {
public:
    static constexpr std::string_view kTypePath = "velorin_actuator::low::data::ActuatorData";
    std::vector<float> ctrls;  // one per control
};

}  // namespace velorin_actuator::low::data
