#pragma once
// A new world's data for a compiled model, at the model's initial positions.

#include <vector>

#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/model.hpp"

namespace velorin_hl::data {

// One float per coordinate: the neutral coordinates, overwritten by every
// joint's described initial value and every floating base's initial pose.
std::vector<float> compute_init_dof_pos(const velorin_core::model::Model& model);

// LowDataBuilder::build, then the initial positions written from coordinate 0.
velorin_core::data::InstanceState make_data(const velorin_core::model::Model& model);

}  // namespace velorin_hl::data
