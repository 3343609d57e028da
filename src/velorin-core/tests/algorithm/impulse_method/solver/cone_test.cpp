/*
 * Checks the cost functions of the primal Newton solver for bounded rows and for contacts with an
 * elliptic friction cone. Tables pin down state, cost and force zone by zone, while the sliding
 * zone is tested through properties: forces on the cone surface, a symmetric block and forces
 * equal to the negative cost gradient. `elliptic_cone_cost` is compared with the cost from
 * `elliptic_cone_potential` as well, so the two must be changed together.
 */
#include "velorin_core/algorithm/impulse_method/solver/primal_newton/cone.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace velorin_core::algorithm::impulse_method::solver::primal_newton {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(BoundedRowCost, QuadraticBetweenBoundsLinearBeyond) {
    struct Case {
        float r, lower, upper, cost, force, hessian;
    };
    // The force is −D r clamped to the bounds. For r = 1 that is −2, clamped to −0.5, and the cost
    // is 0.5 · 1 − ½ · 0.25 / 2 = 0.4375.
    const float d = 2.0f;
    const Case cases[] = {
        {0.5f, 0.0f, kInf, 0.0f, 0.0f, 0.0f},        // separating contact row: no force, no cost
        {-0.5f, 0.0f, kInf, 0.25f, 1.0f, 2.0f},      // pressing: ½ D r², −D r
        {1.0f, -0.5f, 0.5f, 0.4375f, -0.5f, 0.0f},   // beyond the lower bound: c·r − ½c²/D
        {-1.0f, -0.5f, 0.5f, 0.4375f, 0.5f, 0.0f},   // beyond the upper bound
        {0.1f, -0.5f, 0.5f, 0.01f, -0.2f, 2.0f},     // inside
        {0.25f, -0.5f, 0.5f, 0.0625f, -0.5f, 2.0f},  // exactly at the bound stays quadratic
    };
    for (const Case& c : cases) {
        const RowCost rc = bounded_row_cost(c.r, d, c.lower, c.upper);
        EXPECT_NEAR(rc.cost, c.cost, 1e-6f) << c.r << " [" << c.lower << ", " << c.upper << "]";
        EXPECT_FLOAT_EQ(rc.force, c.force);
        // Curvature is D while the force is unclamped and 0 once a bound holds it, so exact
        // comparison works.
        EXPECT_EQ(rc.hessian, c.hessian);
    }
}

// Entry 0 of `r` and `d` belongs to the normal, the rest to the tangents, and `mu` starts at the
// first tangent. In the sticking case every row is a plain quadratic: ½ · 1 + ½ · 0.01 = 0.505.
TEST(EllipticCone, ZonesForcesAndCosts) {
    struct Case {
        const char* name;
        std::vector<float> r, d, mu;
        uint8_t state;
        float cost;
        std::vector<float> forces;
    };
    const std::vector<Case> cases = {
        {"frictionless separating", {0.5f, 1.0f}, {2.0f, 2.0f}, {0.0f}, kInactive, 0.0f, {0.0f, 0.0f}},
        {"frictionless pressing", {-0.5f, 1.0f}, {2.0f, 2.0f}, {0.0f, 0.7f}, kQuadratic, 0.25f, {1.0f, 0.0f}},
        {"separating, no slip",
         {0.5f, 0.0f, 0.0f},
         {1.0f, 1.0f, 1.0f},
         {0.5f, 0.5f},
         kInactive,
         0.0f,
         {0.0f, 0.0f, 0.0f}},
        {"pressing, no slip", {-1.0f, 0.0f}, {2.0f, 3.0f}, {0.5f}, kQuadratic, 1.0f, {2.0f, 0.0f}},
        {"pressing, small slip sticks", {-1.0f, 0.1f}, {1.0f, 1.0f}, {1.0f}, kQuadratic, 0.505f, {1.0f, -0.1f}},
        {"separating faster than it slides", {2.0f, 0.5f}, {1.0f, 1.0f}, {1.0f}, kInactive, 0.0f, {0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        const ContactPotential p = elliptic_cone_potential(c.r, c.d, c.mu);
        EXPECT_EQ(p.state, c.state) << c.name;
        EXPECT_NEAR(p.cost, c.cost, 1e-6f) << c.name;
        EXPECT_NEAR(elliptic_cone_cost(c.r, c.d, c.mu), c.cost, 1e-6f) << c.name;
        // Compares as many forces as the case lists.
        for (size_t j = 0; j < c.forces.size(); ++j) EXPECT_NEAR(p.forces[j], c.forces[j], 1e-6f) << c.name << " " << j;
    }
}

TEST(EllipticCone, SlidingContactLiesOnTheConeSurface) {
    // Pressing with a large slip: f0 > 0, √Σ (f_j / μ_j)² = f0, symmetric block, friction opposes slip.
    const std::vector<float> r{-0.2f, 1.5f, -0.7f};
    // Unequal friction coefficients make the cone truly elliptic, so a mix-up of the two would
    // show.
    const std::vector<float> d{4.0f, 4.0f, 4.0f};
    const std::vector<float> mu{0.5f, 0.8f};
    const ContactPotential p = elliptic_cone_potential(r, d, mu);
    ASSERT_EQ(p.state, kCone);
    EXPECT_GT(p.forces[0], 0.0f);
    // Dividing each tangential force by its own coefficient turns the ellipse into a circle whose
    // radius is the normal force.
    const float tangential = std::hypot(p.forces[1] / mu[0], p.forces[2] / mu[1]);
    EXPECT_NEAR(tangential, p.forces[0], 1e-5f);
    // A negative product means that force and slip have opposite signs.
    EXPECT_LT(p.forces[1] * r[1], 0.0f);
    EXPECT_LT(p.forces[2] * r[2], 0.0f);
    for (uint64_t i = 0; i < 3; ++i) {
        for (uint64_t j = 0; j < 3; ++j) EXPECT_FLOAT_EQ(p.block_at(i, j), p.block_at(j, i));
    }
    EXPECT_NEAR(elliptic_cone_cost(r, d, mu), p.cost, 1e-7f);
}

TEST(EllipticCone, ForcesAreTheNegativeCostGradient) {
    const std::vector<float> r{-0.3f, 0.8f, 0.2f};
    const std::vector<float> d{2.0f, 3.0f, 3.0f};
    const std::vector<float> mu{0.6f, 0.6f};
    const ContactPotential p = elliptic_cone_potential(r, d, mu);
    for (uint64_t j = 0; j < 3; ++j) {
        // Fresh copies on each pass, so only component j moves away from `r`.
        std::vector<float> plus = r, minus = r;
        plus[j] += 1e-3f;
        minus[j] -= 1e-3f;
        // Central difference over 2 · 1e-3. The tolerance leaves room for float rounding, which
        // the division by such a small step magnifies.
        const float gradient = (elliptic_cone_cost(plus, d, mu) - elliptic_cone_cost(minus, d, mu)) / 2e-3f;
        EXPECT_NEAR(-gradient, p.forces[j], 2e-3f) << j;
    }
}

}  // namespace
}  // namespace velorin_core::algorithm::impulse_method::solver::primal_newton
