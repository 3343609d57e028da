#pragma once
// Per-world actuator state: controls, activations and the warm-start
// multipliers of the joint actuators' rows.

#include <cstdint>
#include <string_view>
#include <vector>

#include "velor_utils/mem/prefetch.hpp"
#include "velorin_core/data/any_data.hpp"
#include "velorin_core/pipeline/constraints/joint/constraint_lambda.hpp"

namespace velorin_actuator::low::data {

// A row's multiplier of the last step it was pushed in (the next starting
// value) and whether it was pushed in the current step.
using RowLambda = velorin_core::pipeline::constraints::joint::ConstraintLambda;

struct ActivationState {
    uint32_t kind = 0;  // 0 none, 1 integrator, 2 filter, 3 exact filter
    float act = 0.0f;
    // act as the step found it, for an actuator advanced before the forces: a failed step puts it back.
    float act_before_step = 0.0f;
};

class ActuatorData final : public velorin_core::data::DataImpl<ActuatorData> {
public:
    static constexpr std::string_view kTypePath = "velorin_actuator::low::data::ActuatorData";
    std::vector<float> ctrls;                      // one per compiled actuator
    std::vector<ActivationState> activations;      // one per compiled actuator
    std::vector<RowLambda> joint_constraint_rows;  // one per joint-kind constraint actuator
    // False where the data was made with every kind 0: no actuator keeps an activation state,
    // and the force laws read the controls alone (a world from memory fetches no kinds). The
    // kinds are fixed when the data is made; data made by hand keeps true and reads them.
    bool activation_kinds_read = true;

    void load_buffers() const { velor_utils::load_lists(ctrls, activations, joint_constraint_rows); }
};

}  // namespace velorin_actuator::low::data
