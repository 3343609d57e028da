#include "velorin_core/algorithm/impulse_method/solver/primal_newton_sparse.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Eigen/Cholesky>
#include <algorithm>
#include <cmath>

#include "velorin_core/algorithm/impulse_method/solver/primal_newton.hpp"
#include "velorin_fixtures/random_island.hpp"

namespace velorin_core::algorithm::impulse_method::solver::primal_newton_sparse {
namespace {

using common::SolverType;
using testing::make_random_island;
using testing::RandomIsland;
using testing::RandomIslandOptions;

float max_difference(std::span<const float> a, std::span<const float> b) {
    EXPECT_EQ(a.size(), b.size());
    float largest = 0.0f;
    for (uint64_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::fabs(a[i] - b[i]));
    return largest;
}

float scale_of(std::span<const float> a) {
    float largest = 1.0f;
    for (const float value : a) largest = std::max(largest, std::fabs(value));
    return largest;
}

struct SparseRun {
    SparseSolveOutcome outcome;
    std::vector<float> v_free;
};

// The primal Newton set-up (free-motion right-hand side, effective mass, inverse, free velocity,
// constraint model) followed by the sparse back end.
SparseRun run_sparse(RandomIsland& island, uint64_t max_iterations, float tolerance, SparseWorkspacePool& pool,
                     velor_utils::mem::ObjectPools& pools) {
    ImpulseDynamicSystem system = island.system(pools, SolverType::Newton, max_iterations, tolerance);
    const uint64_t n = system.num_dofs();
    std::vector<float> rhs(n);
    prepare_free_motion(system, rhs);
    prepare_effective_mass(pool, n, system.num_equality(), system.num_unilateral(), system.mass);
    SparseRun run;
    run.v_free.resize(n);
    common::IslandSolveResult skipped;
    EXPECT_TRUE(invert_to_free_velocity(system, rhs, run.v_free, skipped));
    primal_newton::ConstraintModel model;
    primal_newton::build_constraint_model(model, *system.constraints, system.mass, system.velocity);
    run.outcome = solve_primal_system_sparse(run.v_free, system.constraints->equality, system.constraints->unilateral,
                                             model, max_iterations, pool, system.eq_lambda, system.lambda, tolerance);
    write_velocity_state(system.velocity, system.acceleration, run.outcome.velocity, system.timestep);
    return run;
}

struct Comparison {
    const char* name;
    RandomIslandOptions options;
};

void PrintTo(const Comparison& comparison, std::ostream* out) { *out << comparison.name; }

class SparseNewtonMatchesDense : public ::testing::TestWithParam<Comparison> {};

// Both back ends minimise the same strictly convex cost, so their minimisers agree.
TEST_P(SparseNewtonMatchesDense, OnRandomIslands) {
    // Velocity units; stiff rows (weights near 1e3) leave float32 little room below this.
    constexpr float kTolerance = 1e-5f;
    SparseWorkspacePool pool;
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        const RandomIsland original = make_random_island(seed, GetParam().options);
        RandomIsland dense_island = original;
        RandomIsland sparse_island = original;
        velor_utils::mem::ObjectPools pools;
        ImpulseDynamicSystem dense_system = dense_island.system(pools, SolverType::Newton, 100, kTolerance);
        const common::IslandSolveResult dense_result =
            primal_newton::solve_primal_newton(dense_system, common::SolverBackend::Dense);
        const SparseRun run = run_sparse(sparse_island, 100, kTolerance, pool, pools);

        EXPECT_TRUE(run.outcome.converged) << "seed " << seed << " residual " << run.outcome.residual;
        EXPECT_GT(run.outcome.num_iter, 0u);
        // The tolerance sits at the float32 floor of the stiff islands, which grows with the
        // velocities: a dense solve that stops within rounding of it (1.5x, times the velocity
        // scale above 1) has converged as far as float32 allows.
        const float scale = scale_of(dense_island.velocity);
        const bool dense_converged = !(dense_result.unilateral.discoverage && dense_result.equality.discoverage) ||
                                     dense_result.unilateral.residual < 1.5f * kTolerance * scale;
        EXPECT_TRUE(dense_converged) << "seed " << seed << " residual " << dense_result.unilateral.residual << " after "
                                     << dense_result.unilateral.num_iter << " velocity scale " << scale;
        EXPECT_LT(max_difference(sparse_island.velocity, dense_island.velocity), 1e-3f * scale) << "seed " << seed;
        EXPECT_LT(max_difference(sparse_island.lambda, dense_island.lambda), 1e-3f * scale_of(dense_island.lambda))
            << "seed " << seed;
        EXPECT_LT(max_difference(sparse_island.eq_lambda, dense_island.eq_lambda),
                  1e-3f * scale_of(dense_island.eq_lambda))
            << "seed " << seed;

        // The same through the primal Newton entry point with the sparse back end, which
        // keeps the mass factor where the run above forms M̃⁻¹: equal up to float rounding.
        RandomIsland dispatched = original;
        ImpulseDynamicSystem dispatched_system = dispatched.system(pools, SolverType::Newton, 100, kTolerance);
        const common::IslandSolveResult result =
            primal_newton::solve_primal_newton(dispatched_system, common::SolverBackend::Sparse);
        EXPECT_FALSE(result.unilateral.discoverage || result.equality.discoverage) << "seed " << seed;
        EXPECT_LT(max_difference(dispatched.velocity, sparse_island.velocity), 1e-5f * scale) << "seed " << seed;
        // Stiff rows (weights near 1e3) turn velocity rounding into impulse differences a
        // thousand times larger; a sliding contact's normal offset adds its tangents' entry
        // velocities, each rounded on its own path.
        EXPECT_LT(max_difference(dispatched.lambda, sparse_island.lambda), 2e-4f * scale_of(sparse_island.lambda))
            << "seed " << seed;
    }
}

// The row weights from the kept factor (one triangular solve per row, or one for all rows at
// once) are those from M̃⁻¹.
TEST_P(SparseNewtonMatchesDense, RowWeightsFromTheFactorMatchTheInverse) {
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        RandomIsland from_inverse = make_random_island(seed, GetParam().options);
        // A scale above one makes each weight depend on its row's A (at one, only the added
        // regularisation counts).
        std::fill(from_inverse.eq_scale.begin(), from_inverse.eq_scale.end(), 2.0f);
        std::fill(from_inverse.uni_scale.begin(), from_inverse.uni_scale.end(), 2.0f);
        RandomIsland from_factor = from_inverse;
        velor_utils::mem::ObjectPools pools;
        ImpulseDynamicSystem inverse_system = from_inverse.system(pools, SolverType::Newton, 100, 1e-5f);
        ImpulseDynamicSystem factor_system = from_factor.system(pools, SolverType::Newton, 100, 1e-5f);
        ASSERT_TRUE(invert_diag_inertia_matrix(inverse_system.mass, inverse_system.elimination_tree, pools));
        std::vector<float> unused(factor_system.num_dofs(), 1.0f);
        ASSERT_TRUE(solve_diag_inertia_matrix_in_place(factor_system.mass, factor_system.elimination_tree, unused));
        primal_newton::ConstraintModel expected;
        primal_newton::build_constraint_model(expected, *inverse_system.constraints, inverse_system.mass,
                                              inverse_system.velocity);
        primal_newton::ConstraintModel model;
        primal_newton::build_constraint_model(model, *factor_system.constraints,
                                              {factor_system.mass, factor_system.elimination_tree},
                                              factor_system.velocity, pools);
        // And from the factor for all rows at once, through the island's dense rows.
        primal_newton::padded_dense::DenseRows dense;
        primal_newton::padded_dense::fill_dense_rows(factor_system.constraints->equality.jacobian,
                                                     factor_system.constraints->unilateral.jacobian,
                                                     factor_system.num_dofs(), dense);
        ASSERT_TRUE(dense.active);
        primal_newton::DenseRowScratch scratch;
        primal_newton::ConstraintModel all_rows;
        primal_newton::build_constraint_model(all_rows, *factor_system.constraints,
                                              {factor_system.mass, factor_system.elimination_tree},
                                              factor_system.velocity, dense, scratch);
        for (const primal_newton::ConstraintModel* built : {&model, &all_rows}) {
            ASSERT_EQ(built->uni_weight.size(), expected.uni_weight.size());
            ASSERT_EQ(built->eq_weight.size(), expected.eq_weight.size());
            for (size_t i = 0; i < expected.uni_weight.size(); ++i) {
                EXPECT_NEAR(built->uni_weight[i], expected.uni_weight[i], 1e-4f * std::fabs(expected.uni_weight[i]))
                    << "seed " << seed << " row " << i;
            }
            for (size_t i = 0; i < expected.eq_weight.size(); ++i) {
                EXPECT_NEAR(built->eq_weight[i], expected.eq_weight[i], 1e-4f * std::fabs(expected.eq_weight[i]))
                    << "seed " << seed << " row " << i;
            }
            EXPECT_EQ(built->normal_rows, expected.normal_rows);
            EXPECT_EQ(built->left_out_rows, expected.left_out_rows);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Islands, SparseNewtonMatchesDense,
                         ::testing::Values(Comparison{"MixedRows", {}},
                                           Comparison{"StiffContacts", {{4, 6, 2, 5}, 2, 4, 6, 1.0f, 1e-3f, true}},
                                           Comparison{"EqualityOnly", {{2, 3, 7}, 4, 0, 0, 0.0f, 0.05f, true}},
                                           // Large enough for the dense back end's factor reuse.
                                           Comparison{"LargeIsland", {{8, 9, 10}, 6, 6, 8, 0.5f, 0.01f, true}},
                                           // Serial chains, which the dense rows solve without a tree walk.
                                           Comparison{"Chains", {.group_sizes = {1, 6, 10}, .chains = true}}),
                         [](const ::testing::TestParamInfo<Comparison>& info) { return std::string(info.param.name); });

TEST(SparseNewton, ZeroIterationsKeepsFreeVelocityAndReportsItsForces) {
    RandomIsland island = make_random_island(21, {});
    SparseWorkspacePool pool;
    velor_utils::mem::ObjectPools pools;
    const SparseRun run = run_sparse(island, 0, 1e-6f, pool, pools);
    EXPECT_EQ(run.outcome.num_iter, 0u);
    EXPECT_THAT(run.outcome.velocity, ::testing::Pointwise(::testing::FloatEq(), run.v_free));
    EXPECT_FALSE(run.outcome.converged);  // v_free violates the rows
    float largest_force = 0.0f;
    for (const float force : island.lambda) largest_force = std::max(largest_force, std::fabs(force));
    EXPECT_GT(largest_force, 0.0f);
}

TEST(SparseNewton, RepeatedStructureReusesAnalysis) {
    RandomIsland island = make_random_island(22, {});
    SparseWorkspacePool pool;
    velor_utils::mem::ObjectPools pools;
    RandomIsland first = island;
    run_sparse(first, 50, 1e-6f, pool, pools);
    ASSERT_EQ(pool.entries.size(), 1u);
    SparsePattern& pattern = pool.entries[0].pattern;
    EXPECT_TRUE(pattern.analysed);
    // The same couplings again: nothing to analyse.
    EXPECT_FALSE(pattern.analyse());
    // A new coupling between two dofs that were not neighbours: a new analysis.
    const uint64_t n = pattern.n;
    uint64_t a = 0;
    uint64_t b = 0;
    for (uint64_t i = 0; i < n && b == 0; ++i) {
        for (uint64_t j = i + 1; j < n; ++j) {
            if (!std::binary_search(pattern.adjacency[i].begin(), pattern.adjacency[i].end(), j)) {
                a = i;
                b = j;
                break;
            }
        }
    }
    ASSERT_NE(b, 0u);
    const uint64_t clique[] = {a, b};
    SparsePattern::mark_clique(pattern.adjacency, clique);
    EXPECT_TRUE(pattern.analyse());
}

TEST(SparsePattern, MinimumDegreeEliminatesLeavesFirstWithoutFill) {
    SparsePattern pattern;
    pattern.resize(5);
    // A star around dof 2.
    for (const uint64_t leaf : {0, 1, 3, 4}) {
        const uint64_t pair[] = {2, leaf};
        SparsePattern::mark_clique(pattern.adjacency, pair);
    }
    ASSERT_TRUE(pattern.analyse());
    EXPECT_THAT(pattern.order, ::testing::ElementsAre(0, 1, 3, 2, 4));
    EXPECT_EQ(pattern.num_hessian_slots(), 9u);
    EXPECT_EQ(pattern.num_factor_slots(), 9u);  // no fill
    EXPECT_EQ(pattern.hessian_slot(2, 4), pattern.hessian_slot(4, 2));
    try {
        (void)pattern.hessian_slot(0, 1);
        ADD_FAILURE() << "no stop";
    } catch (const velor_utils::FatalError& error) {
        EXPECT_STREQ(error.what(), "no entry found for key");
    }
}

// Fills a workspace's Hessian with a dense SPD matrix on its pattern.
void set_hessian(SparseWorkspace& workspace, const Eigen::MatrixXf& h) {
    const SparsePattern& pattern = workspace.pattern;
    workspace.hessian.resize(pattern.num_hessian_slots());
    workspace.factored_hessian.resize(pattern.num_hessian_slots());
    workspace.factor.resize(pattern.num_factor_slots());
    for (uint64_t slot = 0; slot < pattern.num_hessian_slots(); ++slot) {
        workspace.hessian[slot] = h(static_cast<Eigen::Index>(pattern.hessian_rows[slot]),
                                    static_cast<Eigen::Index>(pattern.hessian_columns[slot]));
    }
}

TEST(SparseCholesky, SolvesRandomSparseSystemsAndReusesItsFactor) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    const uint64_t n = 14;
    SparseWorkspace workspace(n, 0, 0);
    Eigen::MatrixXf h = Eigen::MatrixXf::Zero(n, n);
    for (int edge = 0; edge < 20; ++edge) {
        const uint64_t i = std::uniform_int_distribution<uint64_t>(0, n - 1)(rng);
        const uint64_t j = std::uniform_int_distribution<uint64_t>(0, n - 1)(rng);
        if (i == j) continue;
        const uint64_t pair[] = {std::min(i, j), std::max(i, j)};
        SparsePattern::mark_clique(workspace.pattern.adjacency, pair);
        const float value = uniform(rng);
        h(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = value;
        h(static_cast<Eigen::Index>(j), static_cast<Eigen::Index>(i)) = value;
    }
    h.diagonal().array() += 6.0f;  // diagonally dominant
    workspace.pattern.analyse();
    set_hessian(workspace, h);
    Eigen::VectorXf rhs(n);
    for (uint64_t i = 0; i < n; ++i) rhs[static_cast<Eigen::Index>(i)] = uniform(rng);
    const Eigen::VectorXf expected = h.cast<double>().llt().solve(rhs.cast<double>()).cast<float>();

    for (int pass = 0; pass < 2; ++pass) {
        workspace.direction.assign(rhs.data(), rhs.data() + n);
        ASSERT_TRUE(solve_sparse_cholesky(workspace));
        EXPECT_TRUE(workspace.factor_valid);
        for (uint64_t i = 0; i < n; ++i) {
            EXPECT_NEAR(workspace.direction[i], expected[static_cast<Eigen::Index>(i)], 1e-5f) << "pass " << pass;
        }
    }

    // A zero pivot fails the solve.
    set_hessian(workspace, Eigen::MatrixXf::Identity(n, n) * 0.0f);
    workspace.direction.assign(n, 1.0f);
    EXPECT_FALSE(solve_sparse_cholesky(workspace));
    EXPECT_FALSE(workspace.factor_valid);
}

TEST(SparseWorkspacePool, LookupEvictionAndBudget) {
    SparseWorkspacePool pool;
    SparseWorkspace& first = pool.workspace(4, 1, 2);
    const uint64_t retained = pool.retained;
    EXPECT_EQ(&pool.workspace(4, 1, 2), &first);
    EXPECT_EQ(pool.retained, retained);

    pool.workspace(5, 0, 0);
    pool.workspace(6, 0, 0);
    pool.entries[0].stamp = 5;
    pool.entries[1].stamp = 3;
    pool.entries[2].stamp = 3;
    // A workspace that grew past the budget: the upkeep evicts by least recent use,
    // the first of equal stamps first, moving the last entry into its slot.
    pool.entries[0].hessian.reserve(kWorkspaceBudgetBytes / sizeof(float) + 1);
    pool.upkeep();
    ASSERT_EQ(pool.entries.size(), 0u);  // the grown one is the last to go, and still too big
    EXPECT_EQ(pool.retained, 0u);

    SparseWorkspacePool ordered;
    ordered.workspace(4, 0, 0);
    ordered.workspace(5, 0, 0);
    ordered.workspace(6, 0, 0);
    ordered.entries[0].stamp = 5;
    ordered.entries[1].stamp = 3;
    ordered.entries[2].stamp = 3;
    ordered.entries[1].hessian.reserve(kWorkspaceBudgetBytes / sizeof(float) + 1);
    ordered.upkeep();
    ASSERT_EQ(ordered.entries.size(), 2u);
    EXPECT_EQ(ordered.entries[0].n, 4u);
    EXPECT_EQ(ordered.entries[1].n, 6u);
}

}  // namespace
}  // namespace velorin_core::algorithm::impulse_method::solver::primal_newton_sparse
