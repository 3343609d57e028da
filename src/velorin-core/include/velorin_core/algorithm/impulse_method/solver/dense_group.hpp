#pragma once
// Dense PGS islands solved in groups, whose unilateral rows' sweeps run side by side, one
// island a lane (lin_eq_solver::solve_side_by_side): the row's bookkeeping of a sweep is then
// shared among the islands of a group. Each island ends as solve_dense alone leaves it, to
// the bit: the lanes do the single island's arithmetic.

#include <array>
#include <cstdint>
#include <optional>

#include "lin_eq_solver/side_by_side.hpp"
#include "velorin_core/algorithm/impulse_method/solver/common.hpp"
#include "velorin_core/algorithm/impulse_method/solver/dense.hpp"
#include "velorin_core/algorithm/impulse_method/solver/impulse_dynamic_system.hpp"

namespace velorin_core::algorithm::impulse_method::solver::dense {

class DenseSweepGroup {
public:
    static constexpr uint64_t kIslands = lin_eq_solver::kSideBySideLanes;
    // Fewer contact rows sweep cheaper alone (their x fits two registers, and they end in a
    // few sweeps) than in a lane group, which pays its lay-out and waits for its slowest lane.
    static constexpr uint64_t kMinRows = 9;

    // A fresh system in the next free place, for the caller to fill; it stays there, unmoved,
    // until the group has solved it.
    ImpulseDynamicSystem& next_system();
    // Whether the system may join a group: plain Gauss-Seidel with a sweep limit, between
    // kMinRows and a lane's most contact rows. (Which systems go to solve_dense at all is the
    // caller's choice.)
    static bool takes(const ImpulseDynamicSystem& system);
    // The row-count part of takes, for callers that have only an island's counts.
    static bool takes_rows(uint64_t unilateral_rows) {
        return unilateral_rows >= kMinRows && unilateral_rows <= lin_eq_solver::kSideBySideMaxRows;
    }
    // Prepares the system next_system() handed out; its result is written to `out` when it is
    // solved: at once when it has no unilateral sweeps waiting, else with the group.
    void add(common::IslandSolveResult& out);
    // Sweeps and finishes the islands waiting.
    void flush();

private:
    std::array<ImpulseDynamicSystem, kIslands> systems_;
    std::array<std::optional<DenseSolve>, kIslands> solves_;
    std::array<common::IslandSolveResult*, kIslands> outs_{};
    uint64_t waiting_ = 0;
};

}  // namespace velorin_core::algorithm::impulse_method::solver::dense
