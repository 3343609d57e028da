#include "velorin_core/algorithm/impulse_method/solver/dense.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "velorin_core/algorithm/impulse_method/islanded.hpp"
#include "velorin_fixtures/island_store.hpp"

namespace velorin_core::algorithm::impulse_method {
namespace {

using solver::common::SolverBackend;
using solver::common::SolverConfig;
using solver::common::SolverType;
using namespace testing;

// A body of mass 2 moving with (tangential 5, normal -1) onto a contact with friction mu.
IslandLayout sliding_contact(float mu) {
    IslandLayout island;
    island.blocks = {diagonal_block({2.0f, 2.0f})};
    island.velocity = {5.0f, -1.0f};
    island.unilateral = {{{{1}, {1.0f}}, contact_normal()}, {{{0}, {1.0f}}, friction_row(0, mu)}};
    return island;
}

TEST(DensePgs, FrictionIsClampedToMuTimesNormalImpulse) {
    for (const SolverType type : {SolverType::PGS, SolverType::PVSOR, SolverType::PSOR}) {
        islanded::IslandedDynamicSystem store;
        build_store(store, {sliding_contact(0.5f)});
        store.solve(dense_config(type), nullptr);
        // The normal impulse stops the approach (2 · 1); friction removes at most 0.5 · 2 of momentum.
        EXPECT_NEAR(store.lambda[0], 2.0f, 1e-5f) << static_cast<int>(type);
        EXPECT_NEAR(store.lambda[1], -1.0f, 1e-5f);
        EXPECT_NEAR(store.velocity[0], 4.5f, 1e-5f);
        EXPECT_NEAR(store.velocity[1], 0.0f, 1e-5f);
        EXPECT_NEAR(store.acceleration[0], -50.0f, 1e-2f);
        EXPECT_FALSE(store.results[0].unilateral.discoverage);
    }
}

TEST(DensePgs, StickingFrictionStopsTheSlideInsideTheCone) {
    islanded::IslandedDynamicSystem store;
    IslandLayout island = sliding_contact(10.0f);
    island.velocity = {0.5f, -1.0f};
    build_store(store, {island});
    store.solve(dense_config(), nullptr);
    EXPECT_NEAR(store.velocity[0], 0.0f, 1e-5f);
    EXPECT_NEAR(store.lambda[1], -1.0f, 1e-5f);
}

TEST(DensePgs, BouncinessTargetsSeparationVelocity) {
    islanded::IslandedDynamicSystem store;
    IslandLayout island;
    island.blocks = {diagonal_block({1.0f})};
    island.velocity = {-1.0f};
    UnilateralForceParams params = contact_normal();
    params.bounciness = 0.5f;
    island.unilateral = {{{{0}, {1.0f}}, params}};
    build_store(store, {island});
    store.solve(dense_config(), nullptr);
    EXPECT_NEAR(store.velocity[0], 0.5f, 1e-6f);
    EXPECT_NEAR(store.lambda[0], 1.5f, 1e-6f);
}

TEST(DensePgs, NoRowsIntegratesFreeMotion) {
    islanded::IslandedDynamicSystem store;
    IslandLayout island;
    island.blocks = {diagonal_block({2.0f})};
    island.velocity = {1.0f};
    island.explicit_force = {4.0f};
    build_store(store, {island});
    store.solve(dense_config(), nullptr);
    EXPECT_FLOAT_EQ(store.acceleration[0], 2.0f);
    EXPECT_FLOAT_EQ(store.velocity[0], 1.02f);
    EXPECT_EQ(store.results[0].unilateral, (solver::common::IterationResult{0, 0.0f, false}));
}

TEST(DensePgs, JointDampingFoldsIntoTheMassMatrix) {
    // H = m (1 + h c): v = m v0 / (m (1 + h c)).
    islanded::IslandedDynamicSystem store;
    IslandLayout island;
    island.blocks = {diagonal_block({2.0f})};
    island.velocity = {1.0f};
    island.joint_damping = {10.0f};
    island.unilateral = {{{{0}, {1.0f}}, contact_normal(100.0f)}};  // separating: never active
    build_store(store, {island});
    store.solve(dense_config(), nullptr);
    EXPECT_NEAR(store.velocity[0], 1.0f / 1.1f, 1e-6f);
    EXPECT_EQ(store.lambda[0], 0.0f);
}

TEST(DensePgs, ZeroIterationsStillApplyProjectedStartImpulses) {
    islanded::IslandedDynamicSystem store;
    IslandLayout island;
    island.blocks = {diagonal_block({1.0f})};
    island.velocity = {0.0f};
    island.unilateral = {{{{0}, {1.0f}}, contact_normal(), -3.0f}};  // projected to 0
    island.equality = {{{{0}, {1.0f}}, ForceParams{}, 0.25f}};
    build_store(store, {island});
    store.solve(dense_config(SolverType::PGS, 0), nullptr);
    EXPECT_EQ(store.lambda[0], 0.0f);
    EXPECT_FLOAT_EQ(store.velocity[0], 0.25f);
    EXPECT_EQ(store.results[0].unilateral, (solver::common::IterationResult{0, 0.0f, false}));
    EXPECT_EQ(store.results[0].equality, (solver::common::IterationResult{0, 0.0f, false}));
}

// Two coupled contact rows on one body at rest, and a start impulse of last step's pressing
// contact. Where nothing presses any more, that start would push the body away at 4 units a
// step, with no sweep left to take it back: both back ends drop it. Where the contacts still
// press, the start is kept.
TEST(ProjectedSweeps, DropAWarmStartThatScoresWorseThanNone) {
    for (const SolverBackend backend : {SolverBackend::Dense, SolverBackend::Sparse}) {
        for (const float pressing : {0.0f, -10.0f}) {
            islanded::IslandedDynamicSystem store;
            IslandLayout island;
            island.blocks = {diagonal_block({1.0f, 1.0f})};
            island.velocity = {0.0f, pressing};
            island.unilateral = {{{{0, 1}, {0.6f, 0.8f}}, contact_normal(), 2.0f},
                                 {{{0, 1}, {-0.6f, 0.8f}}, contact_normal(), 3.0f}};
            build_store(store, {island});
            SolverConfig config = dense_config(SolverType::PGS, 0);
            config.backend = backend;
            store.solve(config, nullptr);
            const std::string label = std::string(backend == SolverBackend::Dense ? "dense" : "sparse") +
                                      ", pressing " + std::to_string(pressing);
            if (pressing == 0.0f) {
                EXPECT_EQ(store.velocity[1], 0.0f) << label;
                EXPECT_EQ(store.lambda[0] + store.lambda[1], 0.0f) << label;
            } else {
                EXPECT_EQ(store.lambda[0] + store.lambda[1], 5.0f) << label;
            }
        }
    }
}

TEST(DensePgs, EqualityAndUnilateralRowsTogether) {
    // Two dofs tied by v0 - v1 = 0 (equality), dof 1 held by a contact; both end at rest.
    islanded::IslandedDynamicSystem store;
    IslandLayout island;
    island.blocks = {diagonal_block({1.0f, 3.0f})};
    island.velocity = {-2.0f, -2.0f};
    island.unilateral = {{{{1}, {1.0f}}, contact_normal()}};
    island.equality = {{{{0, 1}, {1.0f, -1.0f}}, ForceParams{}}};
    build_store(store, {island});
    store.solve(dense_config(), nullptr);
    EXPECT_NEAR(store.velocity[0], 0.0f, 1e-4f);
    EXPECT_NEAR(store.velocity[1], 0.0f, 1e-4f);
    EXPECT_NEAR(store.lambda[0], 8.0f, 1e-3f);  // total momentum 1·2 + 3·2
    EXPECT_EQ(store.results[0].num_equality, 1u);
    EXPECT_EQ(store.results[0].num_unilateral, 1u);
}

// Two nearly parallel equality rows on a unit mass: the block's eigenvalues are 2 and 5e-5,
// where Gauss-Seidel creeps along the small one for thousands of sweeps. Solved through the
// block's factor, both rows hold after one sweep, with contact rows beside them or without.
TEST(DensePgs, IllConditionedEqualityBlockIsSolvedOutright) {
    for (const bool contact : {false, true}) {
        SCOPED_TRACE(contact ? "with a contact" : "alone");
        islanded::IslandedDynamicSystem store;
        IslandLayout island;
        island.blocks = {diagonal_block({1.0f, 1.0f, 1.0f})};
        island.velocity = {1.0f, 2.0f, -1.0f};
        island.equality = {{{{0}, {1.0f}}, ForceParams{}}, {{{0, 1}, {1.0f, 0.01f}}, ForceParams{}}};
        if (contact) island.unilateral = {{{{2}, {1.0f}}, contact_normal()}};
        build_store(store, {island});
        store.solve(dense_config(SolverType::PGS, 100), nullptr);
        EXPECT_NEAR(store.velocity[0], 0.0f, 1e-5f);
        EXPECT_NEAR(store.velocity[1], 0.0f, 1e-3f);
        EXPECT_LE(store.results[0].equality.num_iter, 2u);
        EXPECT_FALSE(store.results[0].equality.discoverage);
    }
}

TEST(DensePgs, SingularEqualityBlockFallsBackAndStaysFinite) {
    // Two identical hard equality rows make J_e H⁻¹ J_eᵀ singular; the island must still solve.
    islanded::IslandedDynamicSystem store;
    IslandLayout island;
    island.blocks = {diagonal_block({1.0f, 1.0f})};
    island.velocity = {1.0f, -1.0f};
    island.unilateral = {{{{1}, {1.0f}}, contact_normal()}};
    island.equality = {{{{0}, {1.0f}}, ForceParams{}}, {{{0}, {1.0f}}, ForceParams{}}};
    build_store(store, {island});
    EXPECT_NO_THROW(store.solve(dense_config(), nullptr));
    for (const float value :
         {store.velocity[0], store.velocity[1], store.lambda[0], store.eq_lambda[0], store.eq_lambda[1]}) {
        EXPECT_TRUE(std::isfinite(value));
    }
    EXPECT_NEAR(store.velocity[0], 0.0f, 1e-4f);
    EXPECT_NEAR(store.velocity[1], 0.0f, 1e-5f);
}

TEST(DensePgs, NaNStartMultiplierReportsNonFiniteInsteadOfStopping) {
    islanded::IslandedDynamicSystem store;
    IslandLayout island = sliding_contact(0.5f);
    island.unilateral[0].start = std::numeric_limits<float>::quiet_NaN();
    build_store(store, {island});
    EXPECT_NO_THROW(store.solve(dense_config(), nullptr));
    EXPECT_EQ(store.results[0].unilateral.num_iter, 1u);
    EXPECT_TRUE(store.results[0].unilateral.discoverage);
}

TEST(Tol0, RowOfZerosNeverBlocksAndNaNIsIgnored) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> a{2.0f, 0.0f, nan, 0.0f};  // column-major: row 0 = [2, nan], row 1 = [0, 0]
    std::vector<float> tol(2);
    solver::dense::compute_tol0(algebra_sparse::dense_view(a.data(), 2, 2, 2), tol, 1e-3f);
    EXPECT_FLOAT_EQ(tol[0], 5e-4f);
    EXPECT_EQ(tol[1], std::numeric_limits<float>::infinity());

    // Six rows in a stride of seven: rows 0-3 go four at a time, rows 4-5 one by one.
    std::vector<float> b(7 * 6, 100.0f);  // the padding row would win if it were read
    const float entries[6][6] = {{1, -3, 2, nan, 0, 0},   {0, 0, 0, 0, 0, 0},    {-0.0f, 0, 0, 0, 0, -0.5f},
                                 {nan, nan, 4, -8, 0, 0}, {nan, 2, 0, 0, 0, -6}, {0, 0, 0, 0, 0, 0.25f}};
    for (uint64_t r = 0; r < 6; ++r) {
        for (uint64_t c = 0; c < 6; ++c) b[c * 7 + r] = entries[r][c];
    }
    std::vector<float> tol6(6);
    solver::dense::compute_tol0(algebra_sparse::dense_view(b.data(), 6, 6, 7), tol6, 1.0f);
    const std::vector<float> expected{1.0f / 3.0f, std::numeric_limits<float>::infinity(), 2.0f, 0.125f, 1.0f / 6.0f,
                                      4.0f};
    EXPECT_EQ(tol6, expected);
}

TEST(FactoriseFullRank, AcceptsPositiveDefiniteAndRefusesDependentRows) {
    for (const int k : {1, 2, 3, 6}) {
        algebra_sparse::DenseMatrix a = algebra_sparse::DenseMatrix::Random(k, k);
        a = (a * a.transpose()).eval() + algebra_sparse::DenseMatrix::Identity(k, k);
        Eigen::LDLT<algebra_sparse::DenseMatrix> factor;
        ASSERT_TRUE(solver::dense::factorise_full_rank(algebra_sparse::dense_view(a), factor)) << k;
        EXPECT_TRUE((a * factor.solve(algebra_sparse::DenseMatrix::Identity(k, k)))
                        .isApprox(algebra_sparse::DenseMatrix::Identity(k, k), 1e-4f))
            << k;
    }
    // Row 2 = scale · row 1 of J, so A = J Jᵀ has rank 1; in float32 the second pivot is
    // rounding, not zero (for 3 it even passes an exact zero-determinant test).
    for (const float scale : {1.3f, 2.0f, 3.0f}) {
        algebra_sparse::DenseMatrix j(2, 3);
        j << 0.7f, -0.4f, 1.1f, 0.7f * scale, -0.4f * scale, 1.1f * scale;
        const algebra_sparse::DenseMatrix a = j * j.transpose();
        Eigen::LDLT<algebra_sparse::DenseMatrix> factor;
        EXPECT_FALSE(solver::dense::factorise_full_rank(algebra_sparse::dense_view(a), factor)) << scale;
    }
}

}  // namespace
}  // namespace velorin_core::algorithm::impulse_method
