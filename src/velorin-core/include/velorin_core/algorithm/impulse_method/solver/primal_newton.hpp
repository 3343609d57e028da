#pragma once
// Primal Newton solver: minimises ½ (v − v_free)ᵀ M̃ (v − v_free) + Σ row costs over the
// island velocity v, with elliptic friction cones for contacts. Dense path here; the
// sparse path takes the same prepared model.

#include "velorin_core/algorithm/impulse_method/solver/common.hpp"
#include "velorin_core/algorithm/impulse_method/solver/impulse_dynamic_system.hpp"
#include "velorin_core/algorithm/impulse_method/solver/primal_newton/constraint_model.hpp"

namespace velorin_core::algorithm::impulse_method::solver::primal_newton {

// Sparse selects the sparse back end, any other value the dense one.
common::IslandSolveResult solve_primal_newton(ImpulseDynamicSystem& system, common::SolverBackend backend);

}  // namespace velorin_core::algorithm::impulse_method::solver::primal_newton
