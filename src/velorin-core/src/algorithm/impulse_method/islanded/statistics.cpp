/*
 * Folds the results of the solved islands into one report. write_statistics first resets the
 * totals, then passes each result through two KindStatistics, one for equality rows and one for
 * unilateral rows, and at the end rebuilds the per-island entries. A KindStatistics holds
 * references into the report, so the report's own fields are the running state and must be reset
 * before the first add.
 */
#include "velorin_core/algorithm/impulse_method/islanded/statistics.hpp"

#include <limits>

namespace velorin_core::algorithm::impulse_method::islanded {

namespace {

constexpr float kFloatMax = std::numeric_limits<float>::max();

struct KindStatistics {
    uint64_t& max_iterations;
    float& mean_iterations;
    float& min_residual;
    float& max_residual;
    uint64_t rows_so_far = 0;

    void add(const solver::common::IterationResult& result, uint64_t rows) {
        // An island without rows of this kind must not touch the range, and as the first one it
        // would make the mean below 0 / 0.
        if (rows == 0) return;
        if (result.num_iter > max_iterations) max_iterations = result.num_iter;
        // The mean is weighted by rows: 10 iterations over 2 rows, then 4 over 6 rows, give (10 *
        // 2 + 4 * 6) / 8 = 5.5, not 7. It needs the row count from before this island, so
        // rows_so_far grows afterwards.
        mean_iterations = (mean_iterations * static_cast<float>(rows_so_far) +
                           static_cast<float>(result.num_iter) * static_cast<float>(rows)) /
                          static_cast<float>(rows_so_far + rows);
        rows_so_far += rows;
        // Comparisons with NaN are false, so a NaN residual leaves the range as it is.
        if (result.residual < min_residual) min_residual = result.residual;
        if (result.residual > max_residual) max_residual = result.residual;
    }
};

}  // namespace

void write_statistics(std::span<const IslandPartition> partitions, std::span<const IslandSolveResult> results,
                      SolveConstraintsReport& report) {
    report.max_island_rows = 0;
    report.total_unilateral_rows = 0;
    report.total_equality_rows = 0;
    report.max_unilateral_iterations = 0;
    report.max_equality_iterations = 0;
    report.mean_unilateral_iterations = 0.0f;
    report.mean_equality_iterations = 0.0f;
    // Both ranges start inverted so that the first ordinary residual replaces both ends. A kind
    // without rows keeps min above max.
    report.min_unilateral_residual = kFloatMax;
    report.max_unilateral_residual = -kFloatMax;
    report.min_equality_residual = kFloatMax;
    report.max_equality_residual = -kFloatMax;
    report.num_unconverged_islands = 0;
    report.num_skipped_islands = 0;
    report.num_left_out_rows = 0;
    KindStatistics equality{report.max_equality_iterations, report.mean_equality_iterations,
                            report.min_equality_residual, report.max_equality_residual};
    KindStatistics unilateral{report.max_unilateral_iterations, report.mean_unilateral_iterations,
                              report.min_unilateral_residual, report.max_unilateral_residual};
    for (const IslandSolveResult& result : results) {
        equality.add(result.equality, result.num_equality);
        unilateral.add(result.unilateral, result.num_unilateral);
        report.total_equality_rows += result.num_equality;
        report.total_unilateral_rows += result.num_unilateral;
        const uint64_t rows = result.num_equality + result.num_unilateral;
        if (rows > report.max_island_rows) report.max_island_rows = rows;
        if (!result.converged()) ++report.num_unconverged_islands;
        if (result.mass_not_positive_definite) ++report.num_skipped_islands;
        report.num_left_out_rows += result.rows_left_out;
    }
    report.num_islands = results.size();
    report.islands.resize(results.size());
    for (uint64_t i = 0; i < results.size(); ++i) {
        IslandSolveReport& island = report.islands[i];
        island.solve_time = results[i].elapsed;
        island.num_unilateral = results[i].num_unilateral;
        island.num_equality = results[i].num_equality;
        island.num_articulations = 0;
        // Results and partitions are paired by index; a result beyond the last partition reports
        // zero dofs.
        island.num_dofs = i < partitions.size() ? partitions[i].num_dofs : 0;
        island.link_ranges.clear();
    }
}

}  // namespace velorin_core::algorithm::impulse_method::islanded
