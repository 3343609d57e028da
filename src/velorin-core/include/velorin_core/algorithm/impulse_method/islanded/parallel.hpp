#pragma once
// The cost model and the cost-balanced sharing of islands over the worker pool.

#include <cstdint>
#include <span>

#include "velor_utils/mem/object.hpp"
#include "velorin_core/algorithm/impulse_method/islanded.hpp"
#include "velorin_core/algorithm/impulse_method/solver/impulse_dynamic_system.hpp"

namespace velorin_core::algorithm::impulse_method::islanded {

// From a thread outside the pool a world's islands are cut into pieces of at
// least this cost, solved by the caller and as many workers as there are
// pieces beyond its own: a piece must pay for waking a sleeping worker.
// Measured: a hand-off costs 20 to 70 us on a loaded machine
// (pool-dispatch-bench, shared batches), islands take 5 to 7 ns a cost unit
// (contact-step-bench, boxes on a plane), so a piece below 10,000 units
// loses; at twice that, a helper gains about as much as its wake-up costs.
// At most kSharesPerThread pieces go to each thread, so that the caller and
// its helpers even out pieces that take longer than their cost says.
inline constexpr double kMinShareCost = 20000.0;
inline constexpr uint64_t kSharesPerThread = 4;

inline constexpr const char* kNoMassGroups = "assertion failed: partition.num_massgroups > 0";
inline constexpr const char* kSplitBeyondLength = "mid > len";
// {} = range end, damping force count.
inline constexpr const char* kRangeBeyondDamping = "range end {} exceeds damping forces count {}";

// R · (R + n) for R rows over n dofs: the work of a dense solve.
double island_cost(const IslandPartition& partition);
// prefix[i] = cost_0 + … + cost_i.
void fill_prefix_cost_sums(std::span<const IslandPartition> partitions, std::vector<double>& prefix);

// How many pieces islands of this total cost are cut into when shared out from
// outside the pool of `workers` workers: 1 (solve them on the caller) below
// twice kMinShareCost.
uint64_t share_count(double cost, uint64_t islands, uint64_t workers);

// A window of consecutive islands of a store; windows never overlap.
struct ParallelTask {
    IslandedDynamicSystem* system = nullptr;
    uint64_t first_island = 0;
    uint64_t end_island = 0;

    // Solves every island of the window on the calling thread with `pools`.
    void run_inner(const SolverConfig& config, velor_utils::mem::ObjectPools& pools) const;
};

// Solves every island of the store: from outside the pool shared out in pieces
// (share_count) between the caller and a few workers, each piece solved with
// the object pools of the thread it runs on; on a worker (a world of a batch)
// all on that worker, without adding up costs.
void solve_islands(IslandedDynamicSystem& store, const SolverConfig& config);

// Solves one island with the back end chosen for its size and the configuration.
IslandSolveResult solve_island(solver::ImpulseDynamicSystem& system, const SolverConfig& config, uint64_t rows);

}  // namespace velorin_core::algorithm::impulse_method::islanded
