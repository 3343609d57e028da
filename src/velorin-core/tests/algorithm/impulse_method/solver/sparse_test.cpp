/*
 * Checks the sparse solver against the dense one by solving copies of the same random island and
 * comparing what each leaves in its island's arrays. Further tests pin down how sweeps are counted
 * and ended: with no constraints, with zero rows, with a limit of zero and with a tolerance that
 * cannot be met. The remaining ones cover friction limits, the refusal of Newton and the cached
 * mass-times-Jacobian products. In each solver test the pools are declared before the system that
 * points to them, so they outlive it.
 */
#include "velorin_core/algorithm/impulse_method/solver/sparse.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "velorin_core/algorithm/impulse_method/solver/dense.hpp"
#include "velorin_fixtures/random_island.hpp"

namespace velorin_core::algorithm::impulse_method::solver::sparse {
namespace {

using common::SolverType;
using testing::make_random_island;
using testing::RandomIsland;
using testing::RandomIslandOptions;

// Largest gap between matching components. Two empty vectors give 0, which lets islands without
// unilateral rows or without equality rows go through the same comparison.
float max_difference(const std::vector<float>& a, const std::vector<float>& b) {
    EXPECT_EQ(a.size(), b.size());
    float largest = 0.0f;
    for (uint64_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::fabs(a[i] - b[i]));
    return largest;
}

// Starts at 1, so a tolerance scaled by it is relative for large values and absolute for small
// ones: with a factor of 2e-3, a largest value of 3 allows 6e-3, and one of 0.1 still allows 2e-3.
float max_magnitude(const std::vector<float>& a) {
    float largest = 1.0f;
    for (const float value : a) largest = std::max(largest, std::fabs(value));
    return largest;
}

// The name becomes part of the test's name, so it must be unique in the suite and made of letters,
// digits or underscores.
struct Comparison {
    const char* name;
    SolverType type;
    RandomIslandOptions options;
};

// GoogleTest finds this overload through the argument's namespace and prints the name instead of
// the raw bytes of the struct.
void PrintTo(const Comparison& comparison, std::ostream* out) { *out << comparison.name; }

class SparseMatchesDense : public ::testing::TestWithParam<Comparison> {};

// At convergence both back ends solve the same regularised problem: the dense one
// with the equality rows eliminated, the sparse one sweeping them with the rest.
TEST_P(SparseMatchesDense, OnRandomIslands) {
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        const RandomIsland original = make_random_island(seed, GetParam().options);
        // Each solver gets its own copy because a solve overwrites velocity, acceleration and
        // multipliers; the original stays as the reference for the row counts.
        RandomIsland dense_island = original;
        RandomIsland sparse_island = original;
        velor_utils::mem::ObjectPools pools;
        // The solver tolerance is far tighter than the 2e-3 used in the comparison, so what the
        // sweeps leave unsolved should not decide the result.
        ImpulseDynamicSystem dense_system = dense_island.system(pools, GetParam().type, 20000, 1e-6f);
        ImpulseDynamicSystem sparse_system = sparse_island.system(pools, GetParam().type, 20000, 1e-6f);
        dense::solve_dense(dense_system);
        const common::IslandSolveResult sparse_result = solve_sparse(sparse_system);

        // The original holds one multiplier per row, so its lengths are the expected row counts.
        EXPECT_EQ(sparse_result.num_unilateral, original.lambda.size());
        EXPECT_EQ(sparse_result.num_equality, original.eq_lambda.size());
        // A true flag would mean that the sweeps ran out before reaching the tolerance, and the
        // comparison below would then be between unfinished solutions.
        EXPECT_FALSE(sparse_result.unilateral.discoverage) << "seed " << seed;
        EXPECT_FALSE(sparse_result.equality.discoverage) << "seed " << seed;
        const float scale = max_magnitude(dense_island.velocity);
        EXPECT_LT(max_difference(sparse_island.velocity, dense_island.velocity), 2e-3f * scale) << "seed " << seed;
        // An acceleration is a velocity change divided by the timestep, so the allowed gap grows
        // by the same factor: at a scale of 1 and a timestep of 0.01 it is 0.2.
        EXPECT_LT(max_difference(sparse_island.acceleration, dense_island.acceleration),
                  2e-3f * scale / original.timestep)
            << "seed " << seed;
        EXPECT_LT(max_difference(sparse_island.lambda, dense_island.lambda), 2e-3f * max_magnitude(dense_island.lambda))
            << "seed " << seed;
        EXPECT_LT(max_difference(sparse_island.eq_lambda, dense_island.eq_lambda),
                  2e-3f * max_magnitude(dense_island.eq_lambda))
            << "seed " << seed;
    }
}

// The positional cases fill group sizes, equality rows, plain rows, contacts, friction,
// regularisation and with_rows, in that order. PgsUnilateralOnly thus has 10 dofs and 4 + 4 * 3 =
// 16 unilateral rows, and PsorEqualityOnly has 12 dofs and 4 equality rows. Empty braces keep the
// defaults: 12 dofs, 3 equality and 12 unilateral rows. PgsUnregularised has 3 + 3 + 3 = 9 rows on
// 12 dofs.
INSTANTIATE_TEST_SUITE_P(
    Islands, SparseMatchesDense,
    ::testing::Values(Comparison{"PgsMixedRows", SolverType::PGS, {}},
                      Comparison{"PvsorMixedRows", SolverType::PVSOR, {}},
                      Comparison{"PgsUnilateralOnly", SolverType::PGS, {{4, 6}, 0, 4, 4, 0.8f, 0.02f, true}},
                      Comparison{"PsorEqualityOnly", SolverType::PSOR, {{2, 3, 7}, 4, 0, 0, 0.0f, 0.05f, true}},
                      // ω acts on the unilateral rows only, in both back ends.
                      Comparison{"PsorOverRelaxedMixedRows", SolverType::PSOR, {.relaxation = 1.4f}},
                      Comparison{"PsorUnderRelaxedMixedRows", SolverType::PSOR, {.relaxation = 0.7f}},
                      Comparison{"PgsBouncyContacts", SolverType::PGS, {.bounciness = 0.5f}},
                      Comparison{"PvsorWarmStarted", SolverType::PVSOR, {.warm_start = true}},
                      Comparison{"PgsJointDamping", SolverType::PGS, {.joint_damping = 5.0f}},
                      // Hard rows: J H⁻¹ Jᵀ unregularised, fewer rows than dofs so that they stay
                      // independent (dependent ones are the ill-posed islands' tests).
                      Comparison{"PgsUnregularised", SolverType::PGS, {.contacts = 1, .regularisation = 0.0f}}),
    [](const ::testing::TestParamInfo<Comparison>& info) { return std::string(info.param.name); });

// Tolerances float32 cannot meet: sweeps whose impulses flip their last bit stop there
// instead of running to the limit (with an unbounded limit, for ever), in both back ends.
TEST(SweepStall, RandomIslandsEndAtFloatResolution) {
    // The finite limit has to come first, since the check below sees just the failures recorded so
    // far.
    for (const uint64_t limit : {uint64_t{1000000}, std::numeric_limits<uint64_t>::max()}) {
        if (HasFailure()) return;  // a loop that did not end within the bounded limit would hang unbounded
        for (uint64_t seed = 1; seed <= 12; ++seed) {
            const RandomIsland original = make_random_island(seed, {});
            for (const bool sparse : {false, true}) {
                RandomIsland island = original;
                velor_utils::mem::ObjectPools pools;
                // With a tolerance of 0 an ordinary small residual is not enough to stop, so the
                // rule for stalled sweeps is what gets tested.
                ImpulseDynamicSystem system = island.system(pools, SolverType::PGS, limit, 0.0f);
                const common::IslandSolveResult result = sparse ? solve_sparse(system) : dense::solve_dense(system);
                // A count far below the limit of 1000000 shows that the loop ended by itself and
                // was not cut off.
                EXPECT_LT(result.unilateral.num_iter, 20000u) << "seed " << seed << (sparse ? " sparse" : " dense");
                EXPECT_LT(result.equality.num_iter, 20000u) << "seed " << seed << (sparse ? " sparse" : " dense");
                // At rest every row holds up to float32 rounding, which is all a tolerance of 0 can ask.
                EXPECT_FALSE(result.unilateral.discoverage) << "seed " << seed << (sparse ? " sparse" : " dense");
                EXPECT_FALSE(result.equality.discoverage) << "seed " << seed << (sparse ? " sparse" : " dense");
            }
        }
    }
}

TEST(SolveSparse, WithoutRowsAdvancesFreeMotion) {
    RandomIslandOptions options;
    // Leaves the system's constraints unset, although the island still draws its rows and
    // multipliers.
    options.with_rows = false;
    const RandomIsland original = make_random_island(3, options);
    RandomIsland dense_island = original;
    RandomIsland sparse_island = original;
    velor_utils::mem::ObjectPools pools;
    ImpulseDynamicSystem dense_system = dense_island.system(pools, SolverType::PGS, 10, 1e-6f);
    ImpulseDynamicSystem sparse_system = sparse_island.system(pools, SolverType::PGS, 10, 1e-6f);
    dense::solve_dense(dense_system);
    const common::IslandSolveResult result = solve_sparse(sparse_system);
    // No constraints means that no sweep is counted, and this also passes as converged.
    EXPECT_EQ(result.unilateral, (common::IterationResult{0, 0.0f, false}));
    EXPECT_EQ(result.equality, (common::IterationResult{0, 0.0f, false}));
    // Tighter than the 2e-3 of the iterative comparison, as both back ends just advance the free
    // motion here.
    EXPECT_LT(max_difference(sparse_island.velocity, dense_island.velocity),
              1e-4f * max_magnitude(dense_island.velocity));
}

TEST(SolveSparse, ViewsWithoutRowsRunOneEmptySweep) {
    RandomIslandOptions options;
    // The views are present but hold no rows, in contrast to the test above where they are absent.
    options.equality_rows = options.plain_rows = options.contacts = 0;
    RandomIsland island = make_random_island(4, options);
    velor_utils::mem::ObjectPools pools;
    ImpulseDynamicSystem system = island.system(pools, SolverType::PGS, 10, 1e-6f);
    const common::IslandSolveResult result = solve_sparse(system);
    // One sweep is counted here instead of none: it finds nothing to correct and so converges at
    // once.
    EXPECT_EQ(result.unilateral, (common::IterationResult{1, 0.0f, false}));
    EXPECT_EQ(result.equality, (common::IterationResult{1, 0.0f, false}));
}

TEST(SolveSparse, ZeroIterationLimitStillAppliesWarmStart) {
    RandomIslandOptions options;
    // One contact and no plain rows give exactly three unilateral rows, which the three start
    // multipliers below must match.
    options.contacts = 1;
    options.plain_rows = 0;
    const RandomIsland original = make_random_island(5, options);
    RandomIsland cold = original;
    RandomIsland warm = original;
    warm.lambda = {0.5f, 0.4f, -0.9f};  // normal, then two friction rows clamped to ±μ·0.5
    // Keeps the equality multipliers at zero, so the unilateral start values are the one
    // difference between the warm and the cold island.
    warm.eq_lambda.assign(warm.eq_lambda.size(), 0.0f);
    velor_utils::mem::ObjectPools pools;
    ImpulseDynamicSystem cold_system = cold.system(pools, SolverType::PGS, 0, 1e-6f);
    ImpulseDynamicSystem warm_system = warm.system(pools, SolverType::PGS, 0, 1e-6f);
    const common::IslandSolveResult cold_result = solve_sparse(cold_system);
    const common::IslandSolveResult result = solve_sparse(warm_system);
    // With no sweep allowed, convergence cannot be shown, so the flag is true although the
    // residual is reported as 0.
    EXPECT_EQ(result.unilateral, (common::IterationResult{0, 0.0f, true}));
    EXPECT_EQ(result.equality, (common::IterationResult{0, 0.0f, true}));
    // 0.6 * 0.5 = 0.3, so the start value 0.4 is cut to 0.3 and -0.9 to -0.3.
    const float limit = options.friction * 0.5f;
    EXPECT_FLOAT_EQ(warm.lambda[1], 0.4f < limit ? 0.4f : limit);
    EXPECT_FLOAT_EQ(warm.lambda[2], -limit);
    // The clamped multipliers must also reach the velocity and not just be stored; the cold island
    // shows the motion without them.
    EXPECT_GT(max_difference(warm.velocity, cold.velocity), 1e-4f);
    EXPECT_EQ(cold_result.unilateral.num_iter, 0u);
}

TEST(SolveSparse, FrictionUnderZeroNormalImpulseIsZero) {
    RandomIslandOptions options;
    options.equality_rows = options.plain_rows = 0;
    options.contacts = 1;
    RandomIsland island = make_random_island(6, options);
    // Index 0 is the contact's normal row because there are no plain rows before it.
    island.uni_position_error[0] = 100.0f;  // strongly separating: the normal impulse stays 0
    island.lambda = {0.0f, 0.3f, -0.3f};
    velor_utils::mem::ObjectPools pools;
    ImpulseDynamicSystem system = island.system(pools, SolverType::PGS, 50, 1e-6f);
    solve_sparse(system);
    // Exact comparison works because a friction limit of 0.6 * 0 leaves 0 as the one allowed
    // value, whatever the start multipliers of ±0.3 were.
    EXPECT_EQ(island.lambda[0], 0.0f);
    EXPECT_EQ(island.lambda[1], 0.0f);
    EXPECT_EQ(island.lambda[2], 0.0f);
}

TEST(SolveSparse, NewtonIsABrokenDispatch) {
    RandomIsland island = make_random_island(7, {});
    velor_utils::mem::ObjectPools pools;
    ImpulseDynamicSystem system = island.system(pools, SolverType::Newton, 10, 1e-6f);
    try {
        solve_sparse(system);
        // Reached if the solver returns normally, which would mean that it accepted a type it
        // cannot handle. An exception of another type leaves the test body and fails the test as
        // well.
        ADD_FAILURE() << "no stop";
    } catch (const velor_utils::FatalError& error) {
        EXPECT_STREQ(error.what(), "Newton must be dispatched before the sparse PGS backend");
    }
}

// Row i of the cache must equal the mass matrix times row i of the Jacobian, and diagonal[i] must
// be that product multiplied by row i once more. Both are recomputed here with full matrices.
TEST(ImpulseResponseCache, RowsMatchDenseInverseProducts) {
    const RandomIsland island = make_random_island(8, {});
    const uint64_t n = island.num_dofs();
    // Use the mass matrix itself as the "inverse": the cache only multiplies blocks.
    const algebra_sparse::DiagonalBlockMatrixView mass{island.mass_values, island.row_offsets, island.value_offsets,
                                                       island.row_to_block};
    velor_utils::mem::ObjectPools pools;
    // Sized to one entry per unilateral row beforehand, since the build call fills it in place.
    std::vector<float> diagonal(island.lambda.size());
    auto cache = build_impulse_response_cache(mass, island.row_to_block, island.uni_jacobian.view(), diagonal, pools);
    algebra_sparse::DenseMatrix dense_mass = algebra_sparse::DenseMatrix::Zero(n, n);
    // Copies each block onto the diagonal of a zero matrix; entries between different groups stay
    // 0, as the block form implies.
    for (uint64_t b = 0; b < mass.num_blocks(); ++b) {
        const auto first = static_cast<Eigen::Index>(mass.row_offsets[b]);
        const auto size = static_cast<Eigen::Index>(mass.block_size(b));
        dense_mass.block(first, first, size, size) = mass.view_block(b);
    }
    const algebra_sparse::DenseMatrix j = algebra_sparse::to_dense(island.uni_jacobian.view());
    const algebra_sparse::DenseMatrix w = dense_mass * j.transpose();
    const algebra_sparse::DenseMatrix cached = algebra_sparse::to_dense(cache->view(n));
    // The response to row i is column i of w but row i of the cache, hence the transpose.
    EXPECT_LT((cached - w.transpose()).cwiseAbs().maxCoeff(), 1e-5f);
    for (uint64_t i = 0; i < diagonal.size(); ++i) {
        // A row times a column is a 1x1 matrix in Eigen; the final (0) takes its single value.
        EXPECT_NEAR(diagonal[i], (j.row(static_cast<Eigen::Index>(i)) * w.col(static_cast<Eigen::Index>(i)))(0), 1e-4f);
    }
}

}  // namespace
}  // namespace velorin_core::algorithm::impulse_method::solver::sparse
