#pragma once
// A new world's data for a compiled model, at the model's initial positions.

#include <vector>

#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/model.hpp"

namespace velorin_hl::data {

// One float per coordinate: hinges and slides at their reference coordinate,
// balls at the identity, floating bases at their root link's authored pose.
std::vector<float> compute_init_dof_pos(const velorin_core::model::Model& model);

// LowDataBuilder::build, then the initial positions written from coordinate 0.
velorin_core::data::InstanceState make_data(const velorin_core::model::Model& model);

}  // namespace velorin_hl::data
