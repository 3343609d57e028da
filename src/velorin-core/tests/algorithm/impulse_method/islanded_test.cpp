/*
 * Exercises the island layer around the solvers: the choice of back end, the sharing out of
 * islands by cost, the storage of rows by the writers, and the results and statistics of a solve.
 * The system tests fill a store, run `solve` on it and read back velocities, results or the
 * report. Tests of broken input expect a `FatalError` with an exact message, so rewording a
 * message means changing its test as well.
 */
#include "velorin_core/algorithm/impulse_method/islanded.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <gtest/gtest.h>

#include "velor_utils/fatal.hpp"
#include "velorin_core/algorithm/impulse_method/islanded/parallel.hpp"
#include "velorin_core/algorithm/impulse_method/islanded/statistics.hpp"
#include "velorin_fixtures/island_store.hpp"

namespace velorin_core::algorithm::impulse_method {
namespace {

using islanded::IslandedDynamicSystem;
using solver::common::SolverBackend;
using solver::common::SolverConfig;
using solver::common::SolverType;
using namespace testing;

// The last row count on the dense side and the first on the sparse side are both listed, 64 and 65
// for PGS, 192 and 193 for Newton, so turning a `>` into `>=` fails here. An explicitly configured
// back end wins at any size: 1000 rows stay dense and a single row stays sparse.
TEST(BackendChoice, ThresholdsAreStrict) {
    struct Case {
        SolverType type;
        SolverBackend configured;
        uint64_t rows;
        SolverBackend expected;
    };
    const Case cases[] = {
        {SolverType::PGS, SolverBackend::Automatic, 64, SolverBackend::Dense},
        {SolverType::PGS, SolverBackend::Automatic, 65, SolverBackend::Sparse},
        {SolverType::PVSOR, SolverBackend::Automatic, 65, SolverBackend::Sparse},
        {SolverType::Newton, SolverBackend::Automatic, 65, SolverBackend::Dense},
        {SolverType::Newton, SolverBackend::Automatic, 192, SolverBackend::Dense},
        {SolverType::Newton, SolverBackend::Automatic, 193, SolverBackend::Sparse},
        {SolverType::PGS, SolverBackend::Dense, 1000, SolverBackend::Dense},
        {SolverType::Newton, SolverBackend::Dense, 1000, SolverBackend::Dense},
        {SolverType::PGS, SolverBackend::Sparse, 1, SolverBackend::Sparse},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(solver::common::choose_backend(c.type, c.configured, c.rows), c.expected) << c.rows;
    }
}

// Text that does not match exactly, wrong case or a leading space included, falls back to
// `Automatic` rather than failing. The last part changes the environment of the whole process, so
// it ends by unsetting the variable to keep the override away from later tests.
TEST(BackendChoice, EnvironmentOverrideIsExactLowerCase) {
    using solver::common::backend_from_text;
    EXPECT_EQ(backend_from_text("sparse"), SolverBackend::Sparse);
    EXPECT_EQ(backend_from_text("dense"), SolverBackend::Dense);
    EXPECT_EQ(backend_from_text("Sparse"), SolverBackend::Automatic);
    EXPECT_EQ(backend_from_text(" dense"), SolverBackend::Automatic);
    EXPECT_EQ(backend_from_text(nullptr), SolverBackend::Automatic);
    // A set value that names no back end is reported, naming the variable and the accepted values.
    using solver::common::unknown_backend_warning;
    EXPECT_EQ(unknown_backend_warning("garbage"),
              "VELORIN_SOLVER_BACKEND=garbage is not a solver back end (accepted: sparse, dense); the back end is "
              "chosen by island size");
    EXPECT_EQ(unknown_backend_warning("dense"), std::nullopt);
    EXPECT_EQ(unknown_backend_warning(nullptr), std::nullopt);
    EXPECT_EQ(unknown_backend_warning(""), std::nullopt);  // cleared, not misspelt

    ::setenv(solver::common::kSolverBackendVariable, "dense", 1);
    EXPECT_EQ(solver::common::backend_from_environment(), SolverBackend::Dense);
    ::setenv(solver::common::kSolverBackendVariable, "sparse", 1);
    EXPECT_EQ(solver::common::backend_from_environment(), SolverBackend::Sparse);  // read afresh
    ::unsetenv(solver::common::kSolverBackendVariable);
    EXPECT_EQ(solver::common::backend_from_environment(), SolverBackend::Automatic);
}

TEST(IslandSplit, CostModelAndThresholds) {
    islanded::IslandPartition p;
    p.num_unilateral = 3;
    p.num_equality = 2;
    p.num_dofs = 6;
    EXPECT_EQ(islanded::island_cost(p), 55.0);  // R (R + n) = 5 · 11

    // Shared out from outside the pool: pieces of at least the share cost, at
    // most four a thread and one an island; below two pieces' worth, inline.
    struct Share {
        double cost;
        uint64_t islands;
        uint64_t workers;
        uint64_t pieces;
    };
    // The first two cases put the share cost at 20000: 39999 is short of two shares, 40000 makes
    // two, and 130000 / 20000 = 6.5 rounds down to 6. With one worker the cap is 8, four pieces
    // each for the worker and the calling thread. Three islands cap the count at 3, and a NaN cost
    // falls back to one inline piece.
    for (const Share c : {Share{39999.0, 100, 32, 1}, Share{40000.0, 100, 32, 2}, Share{130000.0, 100, 32, 6},
                          Share{1e9, 100, 1, 8}, Share{1e9, 3, 32, 3}, Share{std::nan(""), 100, 32, 1}}) {
        EXPECT_EQ(islanded::share_count(c.cost, c.islands, c.workers), c.pieces) << c.cost << " " << c.islands;
    }
}

// Two islands are needed, since in the first one store and island row indices coincide and a
// missing conversion would go unnoticed.
TEST(IslandWriters, FrictionLinksBecomeIslandLocal) {
    IslandedDynamicSystem store;
    IslandLayout first;
    first.blocks = {diagonal_block({1.0f})};
    first.velocity = {0.0f};
    first.unilateral = {{{{0}, {1.0f}}, contact_normal()}, {{{0}, {1.0f}}, contact_normal()}};
    IslandLayout second;
    second.blocks = {diagonal_block({1.0f, 1.0f})};
    second.velocity = {0.0f, 0.0f};
    // The fixture's row map sends this island's rows to store rows 2 and 3; the friction row's
    // normal (store row 2) is stored island-locally as 0.
    second.unilateral = {{{{1}, {1.0f}}, contact_normal()}, {{{0}, {1.0f}}, friction_row(0, 0.3f)}};
    build_store(store, {first, second});
    // There is one friction entry per row, the normals included, so store row 3 is also entry 3.
    ASSERT_EQ(store.unilateral.friction.size(), 4u);
    EXPECT_EQ(store.unilateral.friction[3].present, 1u);
    EXPECT_EQ(store.unilateral.friction[3].normal_jacobi_index, 0u);
    EXPECT_FLOAT_EQ(store.unilateral.friction[3].friction, 0.3f);
    EXPECT_EQ(store.unilateral.jacobian.size(), 2u);
    // The Jacobian holds one matrix per island, as wide as that island's dof count.
    EXPECT_EQ(store.unilateral.jacobian.view(1).ncols, 2u);
}

// An island orders its dofs by mass group, so a row's local columns need not
// ascend with its world columns: it is stored sorted by the local ones.
TEST(IslandWriters, RowsAreStoredInIslandColumnOrder) {
    IslandedDynamicSystem store;
    store.reset(3, 1);
    // World dof 1 becomes local 2 and world dof 2 becomes local 1. The pushed values 1, 2, 3
    // therefore sit at local columns 0, 2, 1 and are stored as 1, 3, 2 once sorted.
    const std::vector<uint64_t> dof_map{0, 2, 1};
    {
        islanded::IslandEqualityConstraintsWriter writer(store.equality, 3, dof_map);
        writer.push(std::vector<uint64_t>{0, 1, 2}, std::vector<float>{1.0f, 2.0f, 3.0f}, {});
    }
    const algebra_sparse::CsVecView row = store.equality.jacobian.view(0).row(0);
    ASSERT_EQ(row.nnz(), 3u);
    EXPECT_EQ(std::vector<uint64_t>(row.indices.begin(), row.indices.end()), (std::vector<uint64_t>{0, 1, 2}));
    EXPECT_EQ(std::vector<float>(row.values.begin(), row.values.end()), (std::vector<float>{1.0f, 3.0f, 2.0f}));
}

// The same writer takes both bad rows, so the second push also shows that it still checks its
// input after a refusal.
TEST(IslandWriters, BrokenRowsStopWithTheirMessages) {
    IslandedDynamicSystem store;
    store.reset(2, 1);
    const std::vector<uint64_t> dof_map{1, 0};
    islanded::IslandEqualityConstraintsWriter writer(store.equality, 2, dof_map);
    try {
        // Both entries map to local column 1. Sorting cannot separate them, and equal neighbours
        // break the ascending order.
        writer.push(std::vector<uint64_t>{0, 0}, std::vector<float>{1.0f, 1.0f}, {});  // one column twice
        // Reached only if the push did not throw; `FAIL` then records the failure and returns from
        // the test.
        FAIL();
    } catch (const velor_utils::FatalError& e) {
        EXPECT_STREQ(e.what(), "sparse element indices must be in ascending order");
    }
    try {
        // Not exactly zero: a magnitude this small already counts as zero.
        writer.push(std::vector<uint64_t>{0}, std::vector<float>{1e-11f}, {});
        FAIL();
    } catch (const velor_utils::FatalError& e) {
        EXPECT_STREQ(e.what(), "Cannot push zero value to Sparse Vec");
    }
}

// Velocities outlive a reset because they are state carried from step to step, whereas `lambda` is
// emptied since rows are appended afresh. Shrinking from 3 dofs to 2 here leaves the first two
// velocities in place.
TEST(IslandedSystem, ResetKeepsPerDofValuesOnlyWhenTheCountIsUnchanged) {
    IslandedDynamicSystem store;
    store.reset(3, 4);
    store.velocity = {1.0f, 2.0f, 3.0f};
    store.lambda = {5.0f};
    store.reset(3, 4);
    EXPECT_EQ(store.velocity, (std::vector<float>{1.0f, 2.0f, 3.0f}));
    EXPECT_TRUE(store.lambda.empty());
    store.reset(2, 4);
    EXPECT_EQ(store.velocity, (std::vector<float>{1.0f, 2.0f}));
    EXPECT_EQ(store.mass_values.size(), 4u);
}

// Solver type and back end keep their defaults, so the back end is not pinned as it is in
// `dense_config`.
SolverConfig pgs_config() {
    SolverConfig config;
    config.max_iterations = 100;
    config.tolerance = 1e-6f;
    config.timestep = 0.01f;
    return config;
}

// `count` independent falling bodies, each resting on a contact; heavy enough to run in parallel.
std::vector<IslandLayout> many_islands(uint64_t count, uint64_t rows_each) {
    std::vector<IslandLayout> islands;
    for (uint64_t k = 0; k < count; ++k) {
        IslandLayout island;
        // Mass and speed differ from island to island, so results written to the wrong slice would
        // show up in a comparison.
        island.blocks = {diagonal_block({1.0f + static_cast<float>(k)})};
        island.velocity = {-1.0f - 0.1f * static_cast<float>(k)};
        // All rows act on the same dof with the same coefficient, which raises the cost without
        // changing the motion the contacts must stop.
        for (uint64_t r = 0; r < rows_each; ++r) island.unilateral.push_back({{{0}, {1.0f}}, contact_normal()});
        islands.push_back(island);
    }
    return islands;
}

TEST(IslandedSystem, ParallelSolveMatchesTheSerialAnswer) {
    IslandedDynamicSystem parallel;
    // The total is 32 · 1640 = 52480, enough for two shares of 20000.
    build_store(parallel, many_islands(32, 40));  // each island costs 40 · 41
    std::vector<double> prefix;
    islanded::fill_prefix_cost_sums(parallel.partitions, prefix);
    // Guards the point of the test: with a single piece the solve would run inline and the
    // comparison would prove nothing about sharing.
    ASSERT_GT(islanded::share_count(prefix.back(), 32, 4), 1u);  // the caller shares the islands out
    islanded::SolveConstraintsReport report;
    parallel.solve(pgs_config(), &report);

    IslandedDynamicSystem serial;
    build_store(serial, many_islands(32, 40));
    // `run_inner` is called directly here, without `solve`, so the results need their slots
    // beforehand.
    serial.results.resize(serial.partitions.size());
    // Without a report nobody reads the solve times: the clock is left alone and they stay zero.
    auto untimed = pgs_config();
    untimed.timed = false;
    for (uint64_t k = 0; k < serial.partitions.size(); ++k) {
        // A task covers the half-open range [k, k + 1), a single island.
        islanded::ParallelTask{&serial, k, k + 1}.run_inner(untimed, velor_utils::mem::mem_pool());
    }
    // Compared exactly, not within a tolerance: how islands are shared out must not alter the
    // arithmetic inside one.
    EXPECT_EQ(parallel.velocity, serial.velocity);
    for (const solver::common::IslandSolveResult& result : serial.results) {
        EXPECT_EQ(result.elapsed.seconds, 0u);
        EXPECT_EQ(result.elapsed.nanoseconds, 0u);
    }
    // One non-zero time is enough, since a coarse clock may read zero for a short solve.
    EXPECT_TRUE(
        std::any_of(parallel.results.begin(), parallel.results.end(),
                    [](const solver::common::IslandSolveResult& result) { return result.elapsed.nanoseconds > 0; }));
    for (const float v : parallel.velocity) EXPECT_NEAR(v, 0.0f, 1e-5f);
    EXPECT_EQ(report.num_islands, 32u);
    EXPECT_EQ(report.total_unilateral_rows, 1280u);
    EXPECT_EQ(report.max_island_rows, 40u);
    EXPECT_EQ(report.islands.size(), 32u);
    EXPECT_EQ(report.islands[3].num_dofs, 1u);
}

TEST(IslandedSystem, StatisticsOfAnEmptyWorld) {
    IslandedDynamicSystem store;
    store.reset(0, 0);
    islanded::SolveConstraintsReport report;
    // Stale entries from an earlier use of the report, which the solve has to clear.
    report.islands.resize(3);
    store.solve(pgs_config(), &report);
    EXPECT_EQ(report.num_islands, 0u);
    EXPECT_TRUE(report.islands.empty());
    // With no rows to compare, the extremes keep their starting values, so a reader must check the
    // counts before using them.
    EXPECT_EQ(report.min_unilateral_residual, std::numeric_limits<float>::max());
    EXPECT_EQ(report.max_equality_residual, -std::numeric_limits<float>::max());
}

TEST(IslandedSystem, StatisticsWeightMeansByRowsAndSkipNaN) {
    using solver::common::IslandSolveResult;
    std::vector<IslandSolveResult> results(3);
    results[0].num_unilateral = 1;
    results[0].unilateral = {10, 0.5f, false};
    results[1].num_unilateral = 3;
    // The NaN residual must not reach the minimum or maximum, yet this island's 2 iterations still
    // count in the mean with weight 3.
    results[1].unilateral = {2, std::numeric_limits<float>::quiet_NaN(), false};
    results[2].num_equality = 2;  // equality only: leaves the unilateral statistics alone
    results[2].equality = {7, 0.25f, false};
    islanded::SolveConstraintsReport report;
    islanded::write_statistics({}, results, report);
    EXPECT_FLOAT_EQ(report.mean_unilateral_iterations, 4.0f);  // (10 · 1 + 2 · 3) / 4
    EXPECT_EQ(report.max_unilateral_iterations, 10u);
    EXPECT_EQ(report.min_unilateral_residual, 0.5f);
    EXPECT_EQ(report.max_unilateral_residual, 0.5f);
    EXPECT_EQ(report.max_equality_iterations, 7u);
    // The second island has 3 rows, more than the 1 and 2 of the others.
    EXPECT_EQ(report.max_island_rows, 3u);
}

TEST(IslandedSystem, IslandWithoutMassGroupsIsABrokenInvariant) {
    IslandedDynamicSystem store;
    build_store(store, many_islands(1, 1));
    // Changed after the build, so everything else in the store stays consistent and this check
    // alone can fire.
    store.partitions[0].num_massgroups = 0;
    try {
        store.solve(pgs_config(), nullptr);
        FAIL();
    } catch (const velor_utils::FatalError& e) {
        EXPECT_STREQ(e.what(), "assertion failed: partition.num_massgroups > 0");
    }
}

TEST(IslandedSystem, DampingRangesBeyondTheStoreAreBrokenInvariants) {
    IslandedDynamicSystem store;
    build_store(store, many_islands(2, 1));
    // The fixture adds no damping coefficients, so the offset is 0 and the range ends at 0 + 3,
    // past a count of 0.
    store.partitions[0].num_damping_forces = 3;
    try {
        store.solve(pgs_config(), nullptr);
        FAIL();
    } catch (const velor_utils::FatalError& e) {
        EXPECT_STREQ(e.what(), "range end 3 exceeds damping forces count 0");
    }
}

}  // namespace
}  // namespace velorin_core::algorithm::impulse_method
