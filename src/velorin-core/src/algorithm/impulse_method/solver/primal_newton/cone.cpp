/*
 * Evaluates what constraint rows cost at a velocity, and tests whether a step keeps every
 * unilateral row on the same smooth piece of that cost. Work runs over the model's normal rows:
 * one without tangents is a bounded scalar row, one with tangents is an elliptic cone whose
 * tangent rows are reached through it. The cost functions compute residuals from the velocity,
 * while the step tests read residuals and directions from the plan, which must be filled first.
 */
#include "velorin_core/algorithm/impulse_method/solver/primal_newton/cone.hpp"

#include <cmath>

#include <fmt/format.h>

#include "algebra_sparse/dense.hpp"
#include "velor_utils/fatal.hpp"

namespace velorin_core::algorithm::impulse_method::solver::primal_newton {

using detail::classify;
using detail::ConeZone;
using detail::frictionless;
constexpr uint64_t kDim = kMaxContactDim;

// The first tangent's coefficient scaled by √((1/D₁) / (1/D₀)).
float cone_friction(std::span<const float> weights, std::span<const float> friction) {
    // With weights 4 and 1 and coefficient 0.5 the ratio is 1 / 0.25 = 4, so the result is 0.5 * 2
    // = 1. Equal weights return the coefficient itself. Both weights are divided by, and a first
    // tangent must exist.
    return friction[0] * std::sqrt((1.0f / weights[1]) / (1.0f / weights[0]));
}

ContactPotential elliptic_cone_potential(std::span<const float> r, std::span<const float> d,
                                         std::span<const float> friction) {
    return elliptic_cone_potential(r, d, friction, cone_friction(d, friction));
}

namespace detail {

// Fills cost, forces and Hessian of a contact in the cone zone, from 0.5 * dm * (n - mu * t)^2.
// Both mu and t are divisors, so neither may be zero here. With d[0] = 4, mu = 1, n = 0 and t = 1,
// dm is 2, nt is -1, the cost is 1 and the normal force is 2.
void fill_cone_zone(const ConeZone& zone, uint64_t dim, std::span<const float> d, std::span<const float> friction,
                    ContactTerms& terms, ContactBlock& block) {
    const float mu = zone.mu;
    const float dm = d[0] / (mu * mu * (1.0f + mu * mu));
    const float nt = zone.n - mu * zone.t;
    terms.cost = 0.5f * dm * nt * nt;
    terms.forces[0] = -mu * dm * nt;
    for (uint64_t j = 1; j < dim; ++j) terms.forces[j] = (mu * dm * nt / zone.t) * zone.u[j] * friction[j - 1];
    // w carries the chain rule from the scaled variables n and u back to the residuals: mu for the
    // normal, each tangent's own coefficient for the rest.
    std::array<float, kDim> w{};
    w[0] = mu;
    for (uint64_t j = 1; j < dim; ++j) w[j] = friction[j - 1];
    // Rows of the block are kDim apart whatever dim is, so a smaller contact leaves the entries
    // beyond dim untouched.
    auto at = [&](uint64_t i, uint64_t j) -> float& { return block[i * kDim + j]; };
    at(0, 0) = 1.0f;
    for (uint64_t j = 1; j < dim; ++j) at(0, j) = at(j, 0) = -mu * zone.u[j] / zone.t;
    const float t3 = zone.t * zone.t * zone.t;
    for (uint64_t i = 1; i < dim; ++i) {
        for (uint64_t j = 1; j < dim; ++j) at(i, j) = mu * zone.n * zone.u[i] * zone.u[j] / t3;
    }
    // The second derivative in u is an outer product plus this multiple of the identity, so it is
    // added after the outer product is stored and before the scaling below.
    for (uint64_t i = 1; i < dim; ++i) at(i, i) += mu * mu - mu * zone.n / zone.t;
    for (uint64_t i = 0; i < dim; ++i) {
        for (uint64_t j = 0; j < dim; ++j) at(i, j) *= dm * w[i] * w[j];
    }
    for (uint64_t j = 0; j < dim; ++j) terms.diagonal[j] = block[j * kDim + j];
}

}  // namespace detail

// Cost alone, for callers that need no forces or Hessian; its cone branch must keep the same
// formula as fill_cone_zone, or costs and gradients would disagree.
float elliptic_cone_cost(std::span<const float> r, std::span<const float> d, std::span<const float> friction) {
    const float mu = cone_friction(d, friction);
    if (frictionless(mu)) {
        const float f0 = -d[0] * r[0];
        // Only a pushing normal costs anything: with d[0] = 10, a residual of -0.1 costs 0.05 and
        // 0.1 costs nothing. NaN takes the first branch so that it reaches the total instead of
        // passing as zero.
        return (f0 >= 0.0f || std::isnan(f0)) ? 0.5f * d[0] * r[0] * r[0] : 0.0f;
    }
    const ConeZone zone = classify(r, friction, mu);
    if (zone.state == kQuadratic) {
        const uint64_t count = std::min<uint64_t>({r.size(), d.size(), kDim});
        float cost = 0.0f;
        for (uint64_t j = 0; j < count; ++j) cost += 0.5f * d[j] * r[j] * r[j];
        return cost;
    }
    if (zone.state == kCone) {
        const float dm = d[0] / (mu * mu * (1.0f + mu * mu));
        const float nt = zone.n - mu * zone.t;
        return 0.5f * dm * nt * nt;
    }
    return 0.0f;
}

void prepare_primal_residuals(std::span<const float> v, const constraint::EqualityConstraintsView& equality,
                              const constraint::UnilateralConstraintsView& unilateral,
                              std::span<const float> uni_residual_offset, PrimalConstraintEvaluationPlan& plan) {
    // The flag is the sole test and v is not compared, so whoever changes the velocity must clear
    // it or the old residuals stay in use.
    if (plan.residuals_current) return;
    for (uint64_t i = 0; i < equality.nrows(); ++i) {
        plan.eq_residual[i] = equality.jacobian.row_dot(i, v) + equality.position_error[i];
    }
    for (uint64_t i = 0; i < unilateral.nrows(); ++i) {
        plan.uni_residual[i] = unilateral.jacobian.row_dot(i, v) + uni_residual_offset[i];
    }
    plan.residuals_current = true;
}

ContactInputs fill_contact_inputs(uint64_t normal_row, const ContactTangents& tangents, std::span<const float> v,
                                  const constraint::UnilateralConstraintsView& unilateral,
                                  const ConstraintModel& model) {
    const uint64_t dim = static_cast<uint64_t>(tangents.count) + 1;
    // The normal counts as one dimension beside the tangents, and the limit is checked before
    // anything is gathered.
    if (dim > kMaxContactDim) {
        velor_utils::fatal(fmt::format(fmt::runtime(kContactDimensionExceeded), dim, kMaxContactDim));
    }
    return detail::gather_contact(
        normal_row, tangents, tangents.count, unilateral.friction, model.uni_weight,
        [&](uint64_t row) { return unilateral.jacobian.row_dot(row, v) + model.uni_residual_offset[row]; });
}

// Neither reads nor writes a plan, so it can be called at any trial velocity without disturbing
// cached residuals.
float evaluate_constraint_cost(std::span<const float> v, const constraint::EqualityConstraintsView& equality,
                               const constraint::UnilateralConstraintsView& unilateral, const ConstraintModel& model) {
    float cost = 0.0f;
    for (uint64_t i = 0; i < equality.nrows(); ++i) {
        const float r = equality.jacobian.row_dot(i, v) + equality.position_error[i];
        cost += 0.5f * model.eq_weight[i] * r * r;
    }
    for (const uint64_t row : model.normal_rows) {
        const ContactTangents& tangents = model.contact_tangents[row];
        if (tangents.count == 0) {
            const float r = unilateral.jacobian.row_dot(row, v) + model.uni_residual_offset[row];
            cost += bounded_row_cost(r, model.uni_weight[row], unilateral.lambda_lower_bound[row],
                                     unilateral.lambda_upper_bound[row])
                        .cost;
        } else {
            // The cone's mu is derived again from the weights here, while the step tests read
            // model.cone_friction; changing the weights means refreshing that array too.
            const ContactInputs in = fill_contact_inputs(row, tangents, v, unilateral, model);
            cost += elliptic_cone_cost(in.residual_span(), in.weight_span(), in.friction_span());
        }
    }
    return cost;
}

bool plain_row_stays_on_piece(const PrimalConstraintEvaluationPlan& plan,
                              const constraint::UnilateralConstraintsView& unilateral, const ConstraintModel& model,
                              uint64_t row, float alpha) {
    const float r = plan.uni_residual[row];
    const float weight = model.uni_weight[row];
    const float lower = unilateral.lambda_lower_bound[row];
    const float upper = unilateral.lambda_upper_bound[row];
    const RowCost before = bounded_row_cost(r, weight, lower, upper);
    const RowCost after = bounded_row_cost(r + alpha * plan.uni_direction[row], weight, lower, upper);
    // A clamped row is linear in its residual with the bound as force: the side counts too.
    if (!same_bits(before.hessian, after.hessian)) return false;
    // Zero Hessian at both ends is not enough: a row moving from its lower to its upper bound has
    // that too, but its force differs.
    return before.hessian != 0.0f || same_bits(before.force, after.force);
}

bool contact_stays_on_piece(const PrimalConstraintEvaluationPlan& plan,
                            const constraint::UnilateralConstraintsView& unilateral, const ConstraintModel& model,
                            uint64_t row, float alpha) {
    const ContactTangents& tangents = model.contact_tangents[row];
    const ContactInputs at_start =
        fill_contact_affine_inputs(row, tangents, unilateral.friction, model.uni_weight, plan, 0.0f);
    const ContactInputs at_end =
        fill_contact_affine_inputs(row, tangents, unilateral.friction, model.uni_weight, plan, alpha);
    const float mu = model.cone_friction[row];
    const uint8_t state =
        elliptic_cone_potential(at_start.residual_span(), at_start.weight_span(), at_start.friction_span(), mu).state;
    // Inside the cone zone the Hessian varies with the residual, so a contact starting there fails
    // even if it ends there.
    if (state == kCone) return false;
    return elliptic_cone_potential(at_end.residual_span(), at_end.weight_span(), at_end.friction_span(), mu).state ==
           state;
}

// Equality rows are not tested because their cost is one quadratic everywhere. With no normal rows
// the answer is true, and the first row to change piece ends the search.
bool step_stays_on_piece(const PrimalConstraintEvaluationPlan& plan,
                         const constraint::UnilateralConstraintsView& unilateral, const ConstraintModel& model,
                         float alpha) {
    for (const uint64_t row : model.normal_rows) {
        const bool stays = model.contact_tangents[row].count == 0
                               ? plain_row_stays_on_piece(plan, unilateral, model, row, alpha)
                               : contact_stays_on_piece(plan, unilateral, model, row, alpha);
        if (!stays) return false;
    }
    return true;
}

}  // namespace velorin_core::algorithm::impulse_method::solver::primal_newton
