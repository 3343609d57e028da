#pragma once
// Row costs of the primal Newton solver, their forces (negative derivatives with
// respect to the row residual) and Hessian coefficients: quadratic equality rows,
// bounded unilateral rows, and contacts on an elliptic friction cone.

#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "velorin_core/algorithm/impulse_method/solver/constraint.hpp"
#include "velorin_core/algorithm/impulse_method/solver/primal_newton/constraint_model.hpp"

namespace velorin_core::algorithm::impulse_method::solver::primal_newton {

inline constexpr uint64_t kMaxContactDim = constraint::kMaxContactTangents + 1;
inline constexpr const char* kContactDimensionExceeded = "elliptic contact dimension {} exceeds supported maximum {}";

enum ContactState : uint8_t { kInactive = 0, kQuadratic = 1, kCone = 2 };

// Exact comparison of two floats as stored (tells 0 from −0, and matches equal NaNs).
inline bool same_bits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

struct RowCost {
    float cost = 0.0f;
    float force = 0.0f;
    float hessian = 0.0f;  // D when unclamped, 0 when clamped
};

// Inline: every evaluation and line-search trial takes them once per row.
inline RowCost equality_row_cost(float residual, float weight) {
    return {0.5f * weight * residual * residual, -weight * residual, weight};
}
inline RowCost bounded_row_cost(float residual, float weight, float lower, float upper) {
    const float unclamped = -weight * residual;
    if (unclamped < lower) return {lower * (lower * 0.5f) / weight - lower * (residual + lower / weight), lower, 0.0f};
    if (unclamped > upper) return {upper * (upper * 0.5f) / weight - upper * (residual + upper / weight), upper, 0.0f};
    return {0.5f * weight * residual * residual, unclamped, weight};
}

struct ContactPotential {
    float cost = 0.0f;
    std::array<float, kMaxContactDim> forces{};
    std::array<float, kMaxContactDim * kMaxContactDim> block{};  // 6 × 6, row by row
    uint8_t state = kInactive;

    float block_at(uint64_t i, uint64_t j) const { return block[i * kMaxContactDim + j]; }
};

// Inputs: residuals and weights of normal, tangent 1, …; friction[k] belongs to tangent k + 1.
ContactPotential elliptic_cone_potential(std::span<const float> residuals, std::span<const float> weights,
                                         std::span<const float> friction);
// The friction coefficient of the contact's cone in its weighted residual space (from the
// weights and friction of its normal and first tangent, which a solve does not change).
float cone_friction(std::span<const float> weights, std::span<const float> friction);
// The same potential with the contact's cone_friction given: a solve takes it once per contact
// rather than at every evaluation (two divisions and a square root before the cone's own).
ContactPotential elliptic_cone_potential(std::span<const float> residuals, std::span<const float> weights,
                                         std::span<const float> friction, float mu);
float elliptic_cone_cost(std::span<const float> residuals, std::span<const float> weights,
                         std::span<const float> friction);

struct PrimalConstraintEvaluationPlan {
    std::vector<float> eq_residual;
    std::vector<float> uni_residual;
    std::vector<float> eq_direction;   // J_e d
    std::vector<float> uni_direction;  // J_u d
    bool residuals_current = false;
};

void prepare_primal_residuals(std::span<const float> v, const constraint::EqualityConstraintsView& equality,
                              const constraint::UnilateralConstraintsView& unilateral,
                              std::span<const float> uni_residual_offset, PrimalConstraintEvaluationPlan& plan);

struct ContactInputs {
    std::array<float, kMaxContactDim> residuals{};
    std::array<float, kMaxContactDim> weights{};
    std::array<float, kMaxContactDim - 1> friction{};
    uint64_t dim = 0;

    std::span<const float> residual_span() const { return {residuals.data(), dim}; }
    std::span<const float> weight_span() const { return {weights.data(), dim}; }
    std::span<const float> friction_span() const { return {friction.data(), dim - 1}; }
};

// Residuals from v (J · v + offset).
ContactInputs fill_contact_inputs(uint64_t normal_row, const ContactTangents& tangents, std::span<const float> v,
                                  const constraint::UnilateralConstraintsView& unilateral,
                                  const ConstraintModel& model);
// Residuals r + α (J d) from the plan.
ContactInputs fill_contact_affine_inputs(uint64_t normal_row, const ContactTangents& tangents,
                                         std::span<const constraint::FrictionLink> friction,
                                         std::span<const float> uni_weight, const PrimalConstraintEvaluationPlan& plan,
                                         float alpha);

// Whether every row keeps its piece of the cost (quadratic with the same coefficient,
// clamped at the same bound, or inactive; no contact on the cone) from the current
// residuals r of the plan to r + α J d. The cost is then one quadratic along the step, and a full
// Newton step (α = 1) lands on its minimiser.
bool step_stays_on_piece(const PrimalConstraintEvaluationPlan& plan,
                         const constraint::UnilateralConstraintsView& unilateral, const ConstraintModel& model,
                         float alpha);
// The same for one row of normal_rows: a plain row, or the contact it is the normal of.
bool plain_row_stays_on_piece(const PrimalConstraintEvaluationPlan& plan,
                              const constraint::UnilateralConstraintsView& unilateral, const ConstraintModel& model,
                              uint64_t row, float alpha);
bool contact_stays_on_piece(const PrimalConstraintEvaluationPlan& plan,
                            const constraint::UnilateralConstraintsView& unilateral, const ConstraintModel& model,
                            uint64_t row, float alpha);

// Σ row and contact costs at v, without the mass term.
float evaluate_constraint_cost(std::span<const float> v, const constraint::EqualityConstraintsView& equality,
                               const constraint::UnilateralConstraintsView& unilateral, const ConstraintModel& model);

}  // namespace velorin_core::algorithm::impulse_method::solver::primal_newton
