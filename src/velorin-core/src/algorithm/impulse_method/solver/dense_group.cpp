/*
 * Gathers islands and sweeps their unilateral problems side by side once kIslands of them are
 * waiting. The caller fills the slot returned by next_system, then add either finishes that island
 * at once or keeps a pointer to its output. The outputs of waiting islands are written in flush,
 * so the referenced results must stay alive, and a last flush must come before they are read.
 */
#include "velorin_core/algorithm/impulse_method/solver/dense_group.hpp"

#include "velorin_core/algorithm/impulse_method/solver/iteration.hpp"

namespace velorin_core::algorithm::impulse_method::solver::dense {

ImpulseDynamicSystem& DenseSweepGroup::next_system() {
    ImpulseDynamicSystem& system = systems_[waiting_];
    system = ImpulseDynamicSystem{};
    return system;
}

bool DenseSweepGroup::takes(const ImpulseDynamicSystem& system) {
    return system.solver_type == common::SolverType::PGS && system.max_iterations > 0 &&
           takes_rows(system.num_unilateral());
}

void DenseSweepGroup::add(common::IslandSolveResult& out) {
    if (waiting_ > 0 && systems_[waiting_].max_iterations != systems_[0].max_iterations) {
        // A group shares one sweep limit: the islands waiting go first.
        const ImpulseDynamicSystem joining = systems_[waiting_];
        flush();
        // The flush set waiting_ to 0, so the code below looks in slot 0. With three islands
        // waiting, the joining one moves from slot 3 to slot 0.
        systems_[0] = joining;
    }
    ImpulseDynamicSystem& system = systems_[waiting_];
    DenseSolve& solve = solves_[waiting_].emplace();
    if (!prepare_dense(system, solve)) {
        out = finish_dense(system, solve);
        // waiting_ is not advanced here, so the next island reuses this slot.
        solves_[waiting_].reset();
        return;
    }
    outs_[waiting_] = &out;
    if (++waiting_ == kIslands) flush();
}

void DenseSweepGroup::flush() {
    if (waiting_ == 0) return;
    if (waiting_ == 1) {
        // One island alone sweeps faster by itself.
        sweep_unilateral(systems_[0], *solves_[0]);
    } else {
        std::array<lin_eq_solver::MixedDLCP*, kIslands> problems{};
        uint64_t longest = 0;
        for (uint64_t k = 0; k < waiting_; ++k) {
            problems[k] = &*solves_[k]->unilateral;
            // One scratch buffer serves the whole group, so sizes 6, 12 and 9 ask for room for 12.
            longest = std::max(longest, problems[k]->size());
        }
        std::array<lin_eq_solver::SweepRun, kIslands> runs{};
        const uint64_t limit = systems_[0].max_iterations;
        {
            auto scratch = systems_[0].pools->take_scratch<float>(lin_eq_solver::side_by_side_scratch_size(longest));
            lin_eq_solver::solve_side_by_side(std::span(problems).first(waiting_), limit, runs, *scratch);
        }
        for (uint64_t k = 0; k < waiting_; ++k) {
            DenseSolve& solve = *solves_[k];
            solve.result.unilateral = judge_sweeps(runs[k], *solve.unilateral, systems_[k].tolerance, solve.left_out);
        }
    }
    for (uint64_t k = 0; k < waiting_; ++k) {
        *outs_[k] = finish_dense(systems_[k], *solves_[k]);
        solves_[k].reset();
    }
    waiting_ = 0;
}

}  // namespace velorin_core::algorithm::impulse_method::solver::dense
