/*
 * Lets a caller change one simulation state: control inputs go straight into its actuator data,
 * while parameters are first copied from the model into the state, so that later edits leave the
 * model untouched.
 */
#include "velorin_actuator/ext.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "velor_utils/slice.hpp"
#include "velorin_actuator/low/data.hpp"
#include "velorin_actuator/low/model.hpp"

namespace velorin_actuator::ext {

void set_actuator_ctrls(velorin_core::data::InstanceState& data, std::span<const float> values, size_t offset) {
    std::vector<float>& ctrls = data.query<low::data::ActuatorData&>().ctrls;
    velor_utils::slice::check(offset, values.size(), ctrls.size());  // nothing is written unless all fit
    std::copy(values.begin(), values.end(), ctrls.begin() + static_cast<std::ptrdiff_t>(offset));
}

void override_buf(velorin_core::data::InstanceState& data, const velorin_core::model::Model& model) {
    using low::model::LowActuatorMutableParamsSet;
    // A second call keeps the copy that is already there, so parameter edits made earlier in this
    // state survive.
    if (data.contains<LowActuatorMutableParamsSet>()) return;
    data.insert(LowActuatorMutableParamsSet(model.modules().query_ref<LowActuatorMutableParamsSet>()));
}

}  // namespace velorin_actuator::ext
