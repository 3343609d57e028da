#pragma once
// Per-world joint-space mass matrix and bias forces.

#include <string_view>
#include <vector>

#include "velorin_core/data/any_data.hpp"

namespace velorin_core::pipeline::inertia_force {

// inertia_matrix: the dense symmetric block of every articulation, packed;
// entry (r, c) of articulation a lies at mass_matrix_offset + r·dof_count + c.
// bias_force: one entry per dof (global index): mass matrix × acceleration +
// bias = applied forces.
class InertiaMatrixBiasForce final : public data::DataImpl<InertiaMatrixBiasForce> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::pipeline::inertia_force::InertiaMatrixBiasForce";
    std::vector<float> inertia_matrix;
    std::vector<float> bias_force;
};

}  // namespace velorin_core::pipeline::inertia_force
