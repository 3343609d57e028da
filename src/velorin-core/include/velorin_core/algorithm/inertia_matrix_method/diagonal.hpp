#pragma once
// Selected diagonal entries of the mass matrix at arbitrary coordinates,
// without a world: the "locked" inertia of each requested dof (no armature).

#include <cstdint>
#include <span>
#include <string_view>

#include "velor_utils/mem/object.hpp"
#include "velorin_core/model/link.hpp"
#include "velorin_core/model/scene.hpp"

namespace velorin_core::algorithm::inertia_matrix_method {

inline constexpr std::string_view kDiagonalLengthMismatch = "requested DoF and diagonal inertia lengths must match";

struct DiagonalRequest {
    std::span<const float> dof_pos;  // per coordinate
    std::span<const uint64_t> dofs;  // requested dof indices
    std::span<float> diagonal;       // one output per requested dof
};

void compute_generalized_inertia_diagonal(const model::LowPhyScene& scene, const model::LinkInertias& link_inertias,
                                          const DiagonalRequest& request, velor_utils::mem::ObjectPools& pools);

}  // namespace velorin_core::algorithm::inertia_matrix_method
