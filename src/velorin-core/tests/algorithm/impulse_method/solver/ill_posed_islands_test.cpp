// Ill-posed islands that every back end and solver type must answer alike and soundly:
// dependent equality rows, rows with unusable bounds, a mass block that is not positive
// definite and a friction row too many. None may stop the process, and none may be
// reported as converged unless its rows hold.

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <Eigen/Dense>

#include "velorin_core/algorithm/impulse_method/islanded.hpp"
#include "velorin_fixtures/island_store.hpp"

namespace velorin_core::algorithm::impulse_method {
namespace {

using islanded::IslandedDynamicSystem;
using solver::common::SolverBackend;
using solver::common::SolverConfig;
using solver::common::SolverType;
using namespace testing;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Variant {
    const char* name;
    SolverType type;
    SolverBackend backend;
};

constexpr Variant kVariants[] = {
    {"PGS dense", SolverType::PGS, SolverBackend::Dense},
    {"PGS sparse", SolverType::PGS, SolverBackend::Sparse},
    {"PVSOR dense", SolverType::PVSOR, SolverBackend::Dense},
    {"PVSOR sparse", SolverType::PVSOR, SolverBackend::Sparse},
    {"PSOR dense", SolverType::PSOR, SolverBackend::Dense},
    {"PSOR sparse", SolverType::PSOR, SolverBackend::Sparse},
    {"Newton dense", SolverType::Newton, SolverBackend::Dense},
    {"Newton sparse", SolverType::Newton, SolverBackend::Sparse},
};

SolverConfig config_of(const Variant& variant, uint64_t iterations = 2000) {
    SolverConfig config;
    config.max_iterations = iterations;
    // The Newton residual is its step, which float32 resolves to about 1e-6 on stiff rows.
    config.tolerance = variant.type == SolverType::Newton ? 1e-5f : 1e-6f;
    config.relaxation = 1.2f;
    config.timestep = 0.01f;
    config.solver_type = variant.type;
    config.backend = variant.backend;
    return config;
}

void solve(IslandedDynamicSystem& store, const IslandLayout& island, const SolverConfig& config) {
    build_store(store, {island});
    EXPECT_NO_THROW(store.solve(config, nullptr));
}

// Three dofs tied by J₁ v = 0 and again by k · J₁ v = 0 (hard rows, no regularisation), with
// a contact that wants v₁ ≥ 0.01.
IslandLayout dependent_equality_rows(float k) {
    IslandLayout island;
    island.blocks = {diagonal_block({1.0f, 2.0f, 1.5f})};
    island.velocity = {0.5f, -1.0f, 0.3f};
    island.unilateral = {{{{1}, {1.0f}}, contact_normal(-0.01f)}};
    island.equality = {{{{0, 1, 2}, {1.0f, -1.0f, 0.5f}}, ForceParams{}},
                       {{{0, 1, 2}, {k, -k, 0.5f * k}}, ForceParams{}}};
    return island;
}

// The known answer: both constraints active, v = v₀ + M⁻¹ (J₁ᵀ μ + e₁ λ) with J₁ v = 0, v₁ = 0.01.
Eigen::Vector3d dependent_rows_answer(double* contact_impulse) {
    const Eigen::Vector3d v0(0.5, -1.0, 0.3);
    const Eigen::Vector3d inverse_mass(1.0, 0.5, 1.0 / 1.5);
    Eigen::Matrix<double, 3, 2> j;
    j << 1.0, 0.0, -1.0, 1.0, 0.5, 0.0;  // columns: J₁ᵀ, e₁
    const Eigen::Matrix2d a = j.transpose() * inverse_mass.asDiagonal() * j;
    const Eigen::Vector2d target(0.0, 0.01);
    const Eigen::Vector2d impulses = a.ldlt().solve(target - j.transpose() * v0);
    *contact_impulse = impulses(1);
    return v0 + inverse_mass.asDiagonal() * (j * impulses);
}

TEST(IllPosedIslands, DependentEqualityRowsShareTheLoadAndTheContactHolds) {
    double contact_impulse = 0.0;
    const Eigen::Vector3d expected = dependent_rows_answer(&contact_impulse);
    ASSERT_GT(contact_impulse, 0.1);  // the contact is active in this fixture
    for (const float k : {1.3f, 2.0f, 3.0f}) {
        for (const Variant& variant : kVariants) {
            const std::string name = std::string(variant.name) + " k=" + std::to_string(k);
            IslandedDynamicSystem store;
            solve(store, dependent_equality_rows(k), config_of(variant));
            EXPECT_GE(store.velocity[1], 0.01f - 1e-4f) << name;
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(store.velocity[i], expected(i), 2e-4) << name << " dof " << i;
            EXPECT_NEAR(store.lambda[0], contact_impulse, 1e-3) << name;
            // The dependent rows share J₁'s impulse μ as μ₁ + k μ₂ (Newton's forces are its stiff
            // weights times float32 residuals, so they carry a few more units of rounding).
            const double mu = 1.0 * (store.velocity[0] - 0.5);
            const double impulse_tolerance = variant.type == SolverType::Newton ? 5e-3 : 1e-3;
            EXPECT_NEAR(store.eq_lambda[0] + k * store.eq_lambda[1], mu, impulse_tolerance) << name;
            EXPECT_FALSE(store.results[0].unilateral.discoverage) << name;
            EXPECT_FALSE(store.results[0].equality.discoverage) << name;
            EXPECT_LT(store.results[0].unilateral.num_iter, 2000u) << name;
        }
    }
}

TEST(IllPosedIslands, RowsWithUnusableBoundsAreLeftOutWithZeroImpulse) {
    struct Bounds {
        const char* name;
        float lower, upper;
    };
    const Bounds cases[] = {{"NaN lower", kNaN, kInf}, {"NaN upper", 0.0f, kNaN}, {"inverted", 1.0f, 0.0f}};
    for (const Bounds& bounds : cases) {
        for (const Variant& variant : kVariants) {
            const std::string name = std::string(variant.name) + " " + bounds.name;
            IslandLayout island;
            island.blocks = {diagonal_block({1.0f, 1.0f})};
            island.velocity = {-1.0f, -1.0f};
            UnilateralForceParams broken = contact_normal();
            broken.lambda_lower_bound = bounds.lower;
            broken.lambda_upper_bound = bounds.upper;
            UnilateralForceParams healthy = contact_normal();
            healthy.force.inv_eff_mass_add = 1e-3f;  // soft enough for Newton's forces to be exact in float32
            island.unilateral = {{{{0}, {1.0f}}, broken, 5.0f}, {{{1}, {1.0f}}, healthy}};
            IslandedDynamicSystem store;
            solve(store, island, config_of(variant, 200));
            EXPECT_EQ(store.lambda[0], 0.0f) << name;
            EXPECT_EQ(store.velocity[0], -1.0f) << name;  // the stale start impulse is not applied
            // The healthy row is still solved: λ (1 + 1e-3) = 1 · 1.
            EXPECT_NEAR(store.lambda[1], 1.0f / 1.001f, 2e-4f) << name;
            EXPECT_NEAR(store.velocity[1], -1.0f + 1.0f / 1.001f, 2e-4f) << name;
            EXPECT_EQ(store.results[0].rows_left_out, 1u) << name;
            EXPECT_TRUE(store.results[0].unilateral.discoverage) << name;
            EXPECT_LT(store.results[0].unilateral.num_iter, 100u) << name;  // the dropped row holds nothing back
        }
    }
}

TEST(IllPosedIslands, ASixthFrictionRowIsLeftOutByEverySolver) {
    for (const Variant& variant : kVariants) {
        IslandLayout island;
        island.blocks = {diagonal_block({1.0f, 1.0f})};
        island.velocity = {1.0f, -1.0f};
        UnilateralForceParams normal = contact_normal();
        normal.force.inv_eff_mass_add = 1e-3f;
        island.unilateral = {{{{1}, {1.0f}}, normal}};
        for (int k = 0; k < 6; ++k) island.unilateral.push_back({{{0}, {1.0f}}, friction_row(0, 0.1f), 0.05f});
        IslandedDynamicSystem store;
        solve(store, island, config_of(variant, 200));
        EXPECT_EQ(store.lambda[6], 0.0f) << variant.name;
        EXPECT_EQ(store.results[0].rows_left_out, 1u) << variant.name;
        EXPECT_TRUE(store.results[0].unilateral.discoverage) << variant.name;
        for (const float v : store.velocity) EXPECT_TRUE(std::isfinite(v)) << variant.name;
    }
}

TEST(IllPosedIslands, MassBlockNotPositiveDefiniteIsReportedAlikeWithOrWithoutRows) {
    for (const bool with_rows : {false, true}) {
        for (const Variant& variant : kVariants) {
            const std::string name = std::string(variant.name) + (with_rows ? " with rows" : " without rows");
            IslandLayout island;
            island.blocks = {{1.0f, 2.0f, 2.0f, 1.0f}};  // eigenvalues 3 and −1
            island.velocity = {1.0f, -1.0f};
            if (with_rows) island.unilateral = {{{{1}, {1.0f}}, contact_normal()}};
            IslandedDynamicSystem store;
            build_store(store, {island});
            islanded::SolveConstraintsReport report;
            EXPECT_NO_THROW(store.solve(config_of(variant), &report));
            const solver::common::IslandSolveResult& result = store.results[0];
            EXPECT_TRUE(result.mass_not_positive_definite) << name;
            EXPECT_TRUE(result.unilateral.discoverage) << name;
            EXPECT_TRUE(result.equality.discoverage) << name;
            EXPECT_EQ(store.velocity, (std::vector<float>{1.0f, -1.0f})) << name;
            EXPECT_EQ(store.acceleration, (std::vector<float>{0.0f, 0.0f})) << name;
            EXPECT_EQ(report.num_skipped_islands, 1u) << name;
            EXPECT_EQ(report.num_unconverged_islands, 1u) << name;
        }
    }
}

// A soft island that takes every solver several iterations: a sliding contact with two
// friction rows, a plain box row and an equality row, all coupled through the masses.
IslandLayout coupled_island() {
    IslandLayout island;
    island.blocks = {{2.0f, 0.5f, 0.5f, 1.0f}, diagonal_block({1.5f})};
    island.velocity = {3.0f, -1.0f, 0.5f};
    UnilateralForceParams normal = contact_normal(-0.02f);
    normal.force.inv_eff_mass_add = 0.02f;
    UnilateralForceParams friction = friction_row(0, 0.4f);
    friction.force.inv_eff_mass_add = 0.02f;
    UnilateralForceParams box = contact_normal(0.1f);
    box.lambda_lower_bound = -0.3f;
    box.lambda_upper_bound = 0.3f;
    box.force.inv_eff_mass_add = 0.02f;
    island.unilateral = {{{{0, 1}, {0.3f, 1.0f}}, normal},
                         {{{0, 2}, {1.0f, 0.2f}}, friction},
                         {{{2}, {1.0f}}, friction},
                         {{{1, 2}, {0.5f, -1.0f}}, box}};
    island.equality = {{{{0, 2}, {1.0f, 1.0f}}, ForceParams{1.0f, 0.02f, 0.05f}}};
    return island;
}

const solver::common::IterationResult& slowest_kind(const solver::common::IslandSolveResult& result) {
    return result.equality.num_iter > result.unilateral.num_iter ? result.equality : result.unilateral;
}

TEST(ConvergenceReport, FlagAndCountAtAndBelowTheLimit) {
    for (const Variant& variant : kVariants) {
        IslandedDynamicSystem unlimited;
        solve(unlimited, coupled_island(), config_of(variant, 100000));
        ASSERT_TRUE(unlimited.results[0].converged()) << variant.name;
        const uint64_t needed = slowest_kind(unlimited.results[0]).num_iter;
        ASSERT_GE(needed, 2u) << variant.name;

        IslandedDynamicSystem at_limit;
        solve(at_limit, coupled_island(), config_of(variant, needed));
        EXPECT_TRUE(at_limit.results[0].converged()) << variant.name;
        EXPECT_EQ(slowest_kind(at_limit.results[0]).num_iter, needed) << variant.name;
        EXPECT_EQ(at_limit.velocity, unlimited.velocity) << variant.name;

        IslandedDynamicSystem short_of_it;
        solve(short_of_it, coupled_island(), config_of(variant, needed - 1));
        EXPECT_FALSE(short_of_it.results[0].converged()) << variant.name;
        EXPECT_EQ(slowest_kind(short_of_it.results[0]).num_iter, needed - 1) << variant.name;
    }
}

// Tolerances float32 cannot meet, with a limit that would never end: the sweeps stop once
// they no longer change the impulses, and say whether the rows hold.
TEST(ConvergenceReport, UnreachableToleranceWithoutLimitStillEnds) {
    for (const float tolerance : {1e-8f, 0.0f}) {
        for (const Variant& variant : kVariants) {
            SolverConfig config = config_of(variant, std::numeric_limits<uint64_t>::max());
            config.tolerance = tolerance;
            IslandedDynamicSystem store;
            solve(store, coupled_island(), config);
            EXPECT_LT(slowest_kind(store.results[0]).num_iter, 10000u) << variant.name << " " << tolerance;
            IslandedDynamicSystem reference;
            solve(reference, coupled_island(), config_of(variant, 100000));
            for (uint64_t i = 0; i < 3; ++i) {
                EXPECT_NEAR(store.velocity[i], reference.velocity[i], 1e-4f) << variant.name << " " << tolerance;
            }
            // The PGS family ends at rest with every row met up to rounding.
            if (variant.type != SolverType::Newton) {
                EXPECT_TRUE(store.results[0].converged()) << variant.name << " " << tolerance;
            }
        }
    }
}

// The tolerance bounds how far a sweep moves the rows' velocities, not their impulses: on a
// light body (J M⁻¹ Jᵀ ≈ 136) an impulse tolerance would stop with the rows far from met.
TEST(ConvergenceReport, ToleranceIsInVelocityUnitsOnLightBodies) {
    for (const Variant& variant : kVariants) {
        if (variant.type == SolverType::Newton) continue;  // its tolerance is on the Newton step
        IslandLayout island;
        island.blocks = {diagonal_block({0.01f, 0.01f})};
        island.velocity = {0.0f, 0.0f};
        island.equality = {{{{0, 1}, {1.0f, 0.6f}}, ForceParams{1.0f, 0.0f, -1.0f}},
                           {{{0, 1}, {0.6f, 1.0f}}, ForceParams{1.0f, 0.0f, 0.5f}}};
        SolverConfig config = config_of(variant, 10000);
        config.tolerance = 1e-3f;
        IslandedDynamicSystem store;
        solve(store, island, config);
        EXPECT_NEAR(store.velocity[0] + 0.6f * store.velocity[1], 1.0f, 0.02f) << variant.name;
        EXPECT_NEAR(0.6f * store.velocity[0] + store.velocity[1], -0.5f, 0.02f) << variant.name;
    }
}

}  // namespace
}  // namespace velorin_core::algorithm::impulse_method
