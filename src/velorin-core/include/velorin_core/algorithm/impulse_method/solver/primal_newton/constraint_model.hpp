#pragma once
// Per-row data of the primal Newton cost: row weights, the constant part of the
// unilateral residuals, and the grouping of unilateral rows into contacts (a normal
// row with up to five friction tangents) and plain rows.

#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "algebra_sparse/diag.hpp"
#include "velor_utils/mem/object.hpp"
#include "velorin_core/algorithm/impulse_method/solver/constraint.hpp"
#include "velorin_core/algorithm/impulse_method/solver/primal_newton/padded_dense.hpp"

namespace velorin_core::algorithm::impulse_method::solver::primal_newton {

struct ContactTangents {
    std::array<uint64_t, constraint::kMaxContactTangents> rows{};
    uint8_t count = 0;  // 0: a plain unilateral row
};

struct ConstraintModel {
    std::vector<float> eq_weight;
    std::vector<float> uni_weight;
    std::vector<float> uni_residual_offset;  // position_error + bounciness · (J_u,i · v₀)
    std::vector<float> tangent_base_weight;  // the row's weight against its own diagonal: its tangents'
    std::vector<ContactTangents> contact_tangents;
    std::vector<uint64_t> normal_rows;  // every row that is not a friction tangent, ascending
    std::vector<float> cone_friction;   // by normal row of a contact with tangents: its cone_friction
    uint64_t left_out_rows = 0;         // rows no solve can honour (left_out_rows.hpp), given no impulse
    bool visits_every_row = false;      // normal_rows and their contacts take in every unilateral row

    void reset() {
        eq_weight.clear();
        uni_weight.clear();
        uni_residual_offset.clear();
        tangent_base_weight.clear();
        contact_tangents.clear();
        normal_rows.clear();
        cone_friction.clear();
        left_out_rows = 0;
        visits_every_row = false;
    }
};

inline constexpr const char* kTooManyTangents = "contact has more than 5 tangent constraints";
inline constexpr const char* kTangentWithoutFriction = "contact tangent must carry friction metadata";

// A_i = J_i M̃⁻¹ J_iᵀ with the inverse blocks; the row's weight D = 1 / R with
// R = max((scale − 1)|A| + add, 1e-6 · max(|A|, 1e-20)), with constraint::referenced_regulariser
// in place of the first term for a row with an inverse mass reference. Inline: the model takes it once per row.
inline float row_weight(float effective_inverse_mass, float inv_eff_mass_scale, float inv_eff_mass_add,
                        float inv_mass_reference) {
    // std::fmax for a second operand that is never NaN (here a positive number): the first
    // when it is larger, otherwise (NaN included) the second. One instruction, not a call.
    auto max_with = [](float a, float positive) { return a > positive ? a : positive; };
    const float magnitude = std::fabs(effective_inverse_mass);
    const float soft =
        inv_mass_reference > 0.0f
            ? constraint::referenced_regulariser(inv_eff_mass_scale, inv_eff_mass_add, inv_mass_reference)
            : (inv_eff_mass_scale - 1.0f) * magnitude + inv_eff_mass_add;
    const float regularisation = max_with(soft, 1e-6f * max_with(magnitude, 1e-20f));
    return 1.0f / regularisation;
}

// Fills the model for one island. v0 is the velocity at entry; inverse_mass holds M̃⁻¹.
// The rows every back end leaves out (left_out_rows.hpp: unusable bounds, a friction row
// beyond five on one contact) are in neither normal_rows nor a contact, so they get no impulse.
void build_constraint_model(ConstraintModel& model, const constraint::ConstraintViews& views,
                            const algebra_sparse::DiagonalBlockMatrixView& inverse_mass, std::span<const float> v0);

// The mass matrix as its blocks' factors (M̃ = Lᵀ D L with a unit L below the diagonal and
// 1/D on it, as solve_diag_inertia_matrix_in_place leaves them) with the elimination tree
// they were factored along.
struct FactoredMass {
    algebra_sparse::DiagonalBlockMatrixView factor;
    std::span<const uint64_t> elimination_tree;
};

// The same model from the factors: A_i = yᵀ D⁻¹ y with y = L⁻ᵀ J_iᵀ, one triangular solve
// along the row's dofs and their ancestors, and M̃⁻¹ is never formed.
void build_constraint_model(ConstraintModel& model, const constraint::ConstraintViews& views, const FactoredMass& mass,
                            std::span<const float> v0, velor_utils::mem::ObjectPools& pools);

// Scratch of the model built from the dense rows.
struct DenseRowScratch {
    std::vector<float> solved_rows;     // L⁻ᵀ Jᵀ by dof
    std::vector<float> inverse_masses;  // A_r, one per row (padded)
    std::vector<float> row_velocities;  // J_r v₀, one per row (padded)
};

// The same model with every row's A_i at once, from the island's dense rows (active, and
// filled from `views`): one triangular solve whose every step is a multiply-add over the rows.
void build_constraint_model(ConstraintModel& model, const constraint::ConstraintViews& views, const FactoredMass& mass,
                            std::span<const float> v0, const padded_dense::DenseRows& dense, DenseRowScratch& scratch);

}  // namespace velorin_core::algorithm::impulse_method::solver::primal_newton
