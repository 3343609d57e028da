#pragma once
// Row costs of the primal Newton solver, their forces (negative derivatives with
// respect to the row residual) and Hessian coefficients: quadratic equality rows,
// bounded unilateral rows, and contacts on an elliptic friction cone.

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "velor_utils/fatal.hpp"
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

using ContactBlock = std::array<float, kMaxContactDim * kMaxContactDim>;  // 6 × 6, row by row

struct ContactPotential {
    float cost = 0.0f;
    std::array<float, kMaxContactDim> forces{};
    ContactBlock block{};
    uint8_t state = kInactive;

    float block_at(uint64_t i, uint64_t j) const { return block[i * kMaxContactDim + j]; }
};

// What an evaluation reads of a contact's potential: its cost, forces and zone, and the diagonal
// of its block (the whole block is kept apart, and written in the cone zone only).
struct ContactTerms {
    float cost = 0.0f;
    std::array<float, kMaxContactDim> forces{};
    std::array<float, kMaxContactDim> diagonal{};
    uint8_t state = kInactive;
};

// Inputs: residuals and weights of normal, tangent 1, …; friction[k] belongs to tangent k + 1.
ContactPotential elliptic_cone_potential(std::span<const float> residuals, std::span<const float> weights,
                                         std::span<const float> friction);
// The friction coefficient of the contact's cone in its weighted residual space (from the
// weights and friction of its normal and first tangent, which a solve does not change).
float cone_friction(std::span<const float> weights, std::span<const float> friction);

namespace detail {

inline constexpr float kConeTiny = 1e-20f;

struct ConeZone {
    uint8_t state;
    float mu, n, t;
    std::array<float, kMaxContactDim> u{};
};

// Zone of the contact on the elliptic cone (state 0 inactive, 1 quadratic, 2 cone).
[[gnu::always_inline]] inline ConeZone classify(std::span<const float> r, std::span<const float> friction, float mu) {
    ConeZone zone{kInactive, mu, mu * r[0], 0.0f};
    float sum = 0.0f;
    for (uint64_t j = 1; j < r.size(); ++j) {
        zone.u[j] = friction[j - 1] * r[j];
        sum += zone.u[j] * zone.u[j];
    }
    zone.t = std::sqrt(sum);
    if (zone.t <= kConeTiny) {
        zone.state = zone.n >= 0.0f ? kInactive : kQuadratic;
    } else if (zone.n >= mu * zone.t) {
        zone.state = kInactive;
    } else if (mu * zone.n + zone.t <= 0.0f) {
        zone.state = kQuadratic;
    } else {
        zone.state = kCone;
    }
    return zone;
}

inline bool frictionless(float mu) { return mu <= kConeTiny || !std::isfinite(mu); }

// The cone zone's cost, forces and block (zero on entry): out of line, as only sliding contacts
// take it.
void fill_cone_zone(const ConeZone& zone, uint64_t dim, std::span<const float> d, std::span<const float> friction,
                    ContactTerms& terms, ContactBlock& block);

}  // namespace detail

// The terms of the potential below, its block written to `cone_block` in the cone zone only
// (left as it is in the others). Inline: every evaluation and line-search trial takes it once
// per contact, and most contacts rest or part (only the cone zone is a call).
[[gnu::always_inline]] inline ContactTerms elliptic_cone_terms(std::span<const float> r, std::span<const float> d,
                                                               std::span<const float> friction, float mu,
                                                               ContactBlock& cone_block) {
    ContactTerms out;
    const uint64_t dim = r.size();
    if (detail::frictionless(mu)) {
        const float f0 = -d[0] * r[0];
        if (f0 >= 0.0f || std::isnan(f0)) {
            out.cost = 0.5f * d[0] * r[0] * r[0];
            out.forces[0] = f0;
            out.diagonal[0] = d[0];
            out.state = d[0] != 0.0f ? kQuadratic : kInactive;
        }
        return out;
    }
    const detail::ConeZone zone = detail::classify(r, friction, mu);
    out.state = zone.state;
    if (zone.state == kQuadratic) {
        for (uint64_t j = 0; j < dim; ++j) {
            out.cost += 0.5f * d[j] * r[j] * r[j];
            out.forces[j] = -d[j] * r[j];
            out.diagonal[j] = d[j];
        }
    } else if (zone.state == kCone) {
        cone_block.fill(0.0f);
        detail::fill_cone_zone(zone, dim, d, friction, out, cone_block);
    }
    return out;
}

// The same potential with the contact's cone_friction given: a solve takes it once per contact
// rather than at every evaluation (two divisions and a square root before the cone's own).
inline ContactPotential elliptic_cone_potential(std::span<const float> r, std::span<const float> d,
                                                std::span<const float> friction, float mu) {
    ContactPotential out;
    const ContactTerms terms = elliptic_cone_terms(r, d, friction, mu, out.block);
    out.cost = terms.cost;
    out.forces = terms.forces;
    out.state = terms.state;
    if (terms.state != kCone) {
        for (uint64_t j = 0; j < r.size(); ++j) out.block[j * kMaxContactDim + j] = terms.diagonal[j];
    }
    return out;
}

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
namespace detail {
template <class RowValue>
[[gnu::always_inline]] inline ContactInputs gather_contact(uint64_t normal_row, const ContactTangents& tangents,
                                                           uint64_t count,
                                                           std::span<const constraint::FrictionLink> links,
                                                           std::span<const float> weights, RowValue residual_of) {
    ContactInputs in;
    in.dim = count + 1;
    in.residuals[0] = residual_of(normal_row);
    in.weights[0] = weights[normal_row];
    for (uint64_t k = 0; k < count; ++k) {
        const uint64_t row = tangents.rows[k];
        if (links[row].present != 1) velor_utils::fatal(kTangentWithoutFriction);
        in.residuals[k + 1] = residual_of(row);
        in.weights[k + 1] = weights[row];
        in.friction[k] = links[row].friction;
    }
    return in;
}
}  // namespace detail

inline constexpr uint8_t kAnyCount = 0xff;

// Residuals r + α (J d) from the plan, for a contact of kCount tangents (kAnyCount: as many as
// it has; a count known when compiled unrolls the loops over its rows). Inline: every
// evaluation and line-search trial takes it once per contact.
template <uint8_t kCount = kAnyCount>
[[gnu::always_inline]] inline ContactInputs fill_contact_affine_inputs(
    uint64_t normal_row, const ContactTangents& tangents, std::span<const constraint::FrictionLink> friction,
    std::span<const float> uni_weight, const PrimalConstraintEvaluationPlan& plan, float alpha) {
    const uint64_t count = kCount == kAnyCount ? tangents.count : kCount;
    return detail::gather_contact(normal_row, tangents, count, friction, uni_weight, [&](uint64_t row) {
        return plan.uni_residual[row] + alpha * plan.uni_direction[row];
    });
}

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
