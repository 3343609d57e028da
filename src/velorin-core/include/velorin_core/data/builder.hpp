#pragma once
// LowDataBuilder: a fresh world's data for a model.

#include "velorin_core/data/instance_state.hpp"

namespace velorin_core::model {
class Model;
}  // namespace velorin_core::model

namespace velorin_core::data {

struct LowDataBuilder {
    // Transforms, link and dof kinematics, dynamics, friction-loss and limit
    // multipliers sized for the model's scene, then every module's own
    // per-world data (a later module's object replaces an earlier one of its type).
    static InstanceState build(const model::Model& model);
};

}  // namespace velorin_core::data
