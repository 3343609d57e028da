#include "velorin_core/algorithm/impulse_method/islanded/parallel.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"
#include "velor_utils/thread_pool/native.hpp"
#include "velorin_core/algorithm/impulse_method/solver/dense.hpp"
#include "velorin_core/algorithm/impulse_method/solver/dense_group.hpp"
#include "velorin_core/algorithm/impulse_method/solver/primal_newton.hpp"
#include "velorin_core/algorithm/impulse_method/solver/sparse.hpp"

namespace velorin_core::algorithm::impulse_method::islanded {

namespace {

using solver::common::SolverBackend;
using solver::common::SolverType;

constexpr const char* kMassLeftOut = "island {} holds no mass blocks but does not take the articulated-body path";
constexpr const char* kMatrixCountMismatch = "island system holds {} {} Jacobians for {} islands";

template <class T>
std::span<T> cut(std::vector<T>& array, uint64_t offset, uint64_t count) {
    if (offset + count > array.size()) velor_utils::fatal(kSplitBeyondLength);
    return std::span<T>(array).subspan(offset, count);
}

// The island's view of a world per-dof array.
template <class T>
std::span<T> world_cut(std::span<T> array, uint64_t offset, uint64_t count) {
    if (offset > array.size() || count > array.size() - offset) velor_utils::fatal(kSplitBeyondLength);
    return array.subspan(offset, count);
}

// Binds the island's per-dof arrays: views of the world's arrays for an island in world
// order, its slices of the store otherwise.
void bind_dof_arrays(IslandedDynamicSystem& store, const IslandPartition& p, solver::ImpulseDynamicSystem& island) {
    if (p.in_world_order) {
        const WorldDofArrays& world = store.world;
        const uint64_t o = p.world_dof_offset;
        const uint64_t n = p.num_dofs;
        island.velocity = world_cut(world.velocity, o, n);
        island.acceleration = world_cut(world.acceleration, o, n);
        island.bias_force = world_cut(world.bias_force, o, n);
        island.explicit_force = world_cut(world.explicit_force, o, n);
        island.explicit_acceleration = world_cut(world.explicit_acceleration, o, n);
        if (p.has_joint_damping) island.joint_damping = world_cut(world.joint_damping, o, n);
        return;
    }
    for_each_dof_array([&](auto a) {
        constexpr DofArrayRow row = kDofArrays[a];
        if (!row.only_when_damped || p.has_joint_damping) {
            row.bind(island, cut(store.*row.store, p.dof_offset, p.num_dofs));
        }
    });
}

// Island i's matrix of a row kind; a store that holds no matrices at all (a step without
// rows) gives every island an empty one.
algebra_sparse::CsrMatrixView island_matrix(const algebra_sparse::CsrMatrixSet& set, uint64_t island, uint64_t rows,
                                            uint64_t columns) {
    if (set.size() != 0) return set.view(island);
    if (rows != 0) velor_utils::fatal(algebra_sparse::kMatrixIndexOutOfBounds);
    static constexpr uint64_t kNoRowsOffsets[1] = {0};
    return {{}, kNoRowsOffsets, {}, columns};
}

// Island i's rows, cut out of the store and checked.
solver::constraint::ConstraintViews island_rows(IslandedDynamicSystem& store, uint64_t i) {
    const IslandPartition& p = store.partitions[i];
    UnilateralConstraints& u = store.unilateral;
    EqualityConstraints& e = store.equality;
    const uint64_t uo = p.unilateral_offset;
    const uint64_t un = p.num_unilateral;
    const solver::constraint::UnilateralConstraintsView unilateral{island_matrix(u.jacobian, i, un, p.num_dofs),
                                                                   cut(u.bounciness, uo, un),
                                                                   cut(u.position_error, uo, un),
                                                                   cut(u.inv_eff_mass_scale, uo, un),
                                                                   cut(u.inv_eff_mass_add, uo, un),
                                                                   cut(u.lambda_lower_bound, uo, un),
                                                                   cut(u.lambda_upper_bound, uo, un),
                                                                   cut(u.friction, uo, un),
                                                                   cut(u.inv_mass_reference, uo, un)};
    unilateral.assert_valid();
    const uint64_t eo = p.equality_offset;
    const uint64_t en = p.num_equality;
    const solver::constraint::EqualityConstraintsView equality{
        island_matrix(e.jacobian, i, en, p.num_dofs), cut(e.position_error, eo, en), cut(e.inv_eff_mass_scale, eo, en),
        cut(e.inv_eff_mass_add, eo, en)};
    equality.assert_valid();
    return {unilateral, equality};
}

// An island without rows: empty matrices of its width and nothing else to cut or check.
// Written where they are kept, since the views are large to copy.
void set_no_rows(const IslandedDynamicSystem& store, uint64_t i, uint64_t columns,
                 solver::constraint::ConstraintViews& views) {
    views.unilateral.jacobian = island_matrix(store.unilateral.jacobian, i, 0, columns);
    views.equality.jacobian = island_matrix(store.equality.jacobian, i, 0, columns);
}

// Whether an island without rows goes to the dense back end (see solve_island), whose
// answer is then the free motion alone.
bool solves_free_motion_alone(const solver::ImpulseDynamicSystem& island, const SolverConfig& config) {
    if (solver::uses_tree_free_motion(island)) return true;
    return config.solver_type != SolverType::Newton &&
           solver::common::choose_backend(config.solver_type, config.backend, 0) == SolverBackend::Dense;
}

// Whether solve_island gives the island, which has rows, to solve_dense.
bool solves_dense(const solver::ImpulseDynamicSystem& island, const SolverConfig& config, uint64_t rows) {
    if (rows == 0 || solver::uses_tree_free_motion(island) || config.solver_type == SolverType::Newton) return false;
    return solver::common::choose_backend(config.solver_type, config.backend, rows) == SolverBackend::Dense;
}

void check_matrix_count(const algebra_sparse::CsrMatrixSet& set, uint64_t islands, const char* kind) {
    if (set.size() != islands && set.size() != 0) {
        velor_utils::fatal(fmt::format(fmt::runtime(kMatrixCountMismatch), set.size(), kind, islands));
    }
}

// Island i's system, bound to its slices of the store.
void bind_island(IslandedDynamicSystem& store, uint64_t i, const SolverConfig& config,
                 velor_utils::mem::ObjectPools& pools, solver::ImpulseDynamicSystem& island) {
    const IslandPartition& p = store.partitions[i];
    const uint64_t un = p.num_unilateral;
    const uint64_t en = p.num_equality;
    if (un != 0 || en != 0) island.constraints = island_rows(store, i);
    if (p.num_massgroups == 0) velor_utils::fatal(kNoMassGroups);
    const std::span<const uint64_t> block_rows = cut(store.block_row_offsets, p.massgroup_offset, p.num_massgroups + 1);
    const std::span<uint64_t> row_to_block = cut(store.row_to_block, p.dof_offset, p.num_dofs);
    if (!store.row_to_block_ready) algebra_sparse::compute_row_to_block(block_rows, row_to_block);

    bind_dof_arrays(store, p, island);
    island.max_iterations = config.max_iterations;
    island.relaxation = config.relaxation;
    island.tolerance = config.tolerance;
    island.solver_type = config.solver_type;
    island.mass = {cut(store.mass_values, p.mass_element_offset, p.num_mass_elements), block_rows,
                   cut(store.block_element_offsets, p.massgroup_offset, p.num_massgroups + 1), row_to_block};
    island.elimination_tree = cut(store.elimination_tree, p.dof_offset, p.num_dofs);
    const IslandedImplicitDampingForces& d = store.damping;
    if (p.damping_offset + p.num_damping_forces > d.coefficients.size()) {
        velor_utils::fatal(fmt::format(fmt::runtime(kRangeBeyondDamping), p.damping_offset + p.num_damping_forces,
                                       d.coefficients.size()));
    }
    if (p.num_damping_forces != 0) {
        island.damping = {
            d.jacobian.view().range(p.damping_offset, p.damping_offset + p.num_damping_forces),
            std::span<const uint64_t>(d.articulation_indices).subspan(p.damping_offset, p.num_damping_forces),
            std::span<const float>(d.coefficients).subspan(p.damping_offset, p.num_damping_forces)};
    }
    island.pools = &pools;
    island.lambda = cut(store.lambda, p.unilateral_offset, un);
    island.eq_lambda = cut(store.eq_lambda, p.equality_offset, en);
    island.timestep = config.timestep;
    island.timed = config.timed;
    if (config.trees != nullptr) island.tree = config.trees->of_island(i);
    // Without rows the dense back end's answer is the free motion, which reads no row
    // views; the other back ends are handed empty ones of the island's width.
    if (un == 0 && en == 0 && !solves_free_motion_alone(island, config)) {
        set_no_rows(store, i, p.num_dofs, island.constraints.emplace());
    }
    if (!p.mass_laid_out && !solver::uses_tree_free_motion(island)) {
        velor_utils::fatal(fmt::format(fmt::runtime(kMassLeftOut), i));
    }
}

// Whether the window holds two or more islands that may join a group of dense projected
// sweeps (the cheap part of the test of solves_dense and DenseSweepGroup::takes): only then
// are they grouped.
bool several_dense_islands(const IslandedDynamicSystem& store, uint64_t first, uint64_t end,
                           const SolverConfig& config) {
    if (config.solver_type != SolverType::PGS) return false;
    uint64_t count = 0;
    for (uint64_t i = first; i < end && count < 2; ++i) {
        const IslandPartition& p = store.partitions[i];
        const uint64_t rows = p.num_unilateral + p.num_equality;
        if (solver::dense::DenseSweepGroup::takes_rows(p.num_unilateral) &&
            solver::common::choose_backend(config.solver_type, config.backend, rows) == SolverBackend::Dense) {
            ++count;
        }
    }
    return count >= 2;
}

}  // namespace

double island_cost(const IslandPartition& partition) {
    const uint64_t rows = partition.num_unilateral + partition.num_equality;
    return static_cast<double>(rows * (rows + partition.num_dofs));
}

void fill_prefix_cost_sums(std::span<const IslandPartition> partitions, std::vector<double>& prefix) {
    prefix.clear();
    double sum = 0.0;
    for (const IslandPartition& partition : partitions) {
        sum += island_cost(partition);
        prefix.push_back(sum);
    }
}

void ParallelTask::run_inner(const SolverConfig& config, velor_utils::mem::ObjectPools& pools) const {
    IslandedDynamicSystem& store = *system;
    const uint64_t islands = store.partitions.size();
    check_matrix_count(store.unilateral.jacobian, islands, "unilateral");
    check_matrix_count(store.equality.jacobian, islands, "equality");
    if (!several_dense_islands(store, first_island, end_island, config)) {
        for (uint64_t i = first_island; i < end_island; ++i) {
            solver::ImpulseDynamicSystem island;
            bind_island(store, i, config, pools, island);
            const IslandPartition& p = store.partitions[i];
            store.results[i] = solve_island(island, config, p.num_unilateral + p.num_equality);
        }
        return;
    }
    // Dense PGS islands wait in the group, whose sweeps run side by side.
    solver::dense::DenseSweepGroup group;
    for (uint64_t i = first_island; i < end_island; ++i) {
        solver::ImpulseDynamicSystem& island = group.next_system();
        bind_island(store, i, config, pools, island);
        const IslandPartition& p = store.partitions[i];
        const uint64_t rows = p.num_unilateral + p.num_equality;
        if (solves_dense(island, config, rows) && solver::dense::DenseSweepGroup::takes(island)) {
            group.add(store.results[i]);
        } else {
            store.results[i] = solve_island(island, config, rows);
        }
    }
    group.flush();
}

uint64_t share_count(double cost, uint64_t islands, uint64_t workers) {
    if (!(cost >= 2.0 * kMinShareCost)) return 1;
    const double pieces = std::floor(cost / kMinShareCost);
    const uint64_t most = std::min<uint64_t>(islands, kSharesPerThread * (workers + 1));
    return pieces >= static_cast<double>(most) ? most : std::max<uint64_t>(static_cast<uint64_t>(pieces), 1);
}

namespace {

// The islands of a store shared out from a thread outside the pool: the
// caller solves pieces of them too, and only as many workers help as there
// are pieces worth a hand-off.
void share_islands(IslandedDynamicSystem& store, const SolverConfig& config,
                   velor_utils::thread_pool::native::ThreadPool& pool) {
    fill_prefix_cost_sums(store.partitions, store.prefix_cost_sums);
    const std::span<const double> prefix = store.prefix_cost_sums;
    const uint64_t islands = prefix.size();
    const double cost = prefix.back();
    const uint64_t pieces = share_count(cost, islands, pool.num_threads());
    if (pieces < 2) {
        ParallelTask{&store, 0, islands}.run_inner(config, velor_utils::mem::mem_pool());
        return;
    }
    // Piece j starts at the first island whose prefix sum passes j / pieces of the cost.
    auto first_of = [&](uint64_t j) -> uint64_t {
        if (j == 0) return 0;
        if (j >= pieces) return islands;
        const double boundary = cost * static_cast<double>(j) / static_cast<double>(pieces);
        return static_cast<uint64_t>(std::upper_bound(prefix.begin(), prefix.end(), boundary) - prefix.begin());
    };

    pool.share_leaves(
        pieces,
        [&](uint64_t j) {
            const ParallelTask piece{&store, first_of(j), first_of(j + 1)};
            piece.run_inner(config, velor_utils::mem::mem_pool());
        },
        pieces - 1);
}

}  // namespace

void solve_islands(IslandedDynamicSystem& store, const SolverConfig& config) {
    const uint64_t islands = store.partitions.size();
    if (islands == 0) return;
    auto& pool = velor_utils::thread_pool::native::thread_pool();
    // One island has nothing to share out. On a worker the world is one of a
    // batch that the pool already spreads over its workers: sharing its islands
    // would wake idle workers (a system call each) for pieces this thread
    // mostly takes back itself, and leave the batch's other worlds less of the
    // machine.
    if (islands == 1 || pool.is_worker_thread()) {
        ParallelTask{&store, 0, islands}.run_inner(config, velor_utils::mem::mem_pool());
        return;
    }
    share_islands(store, config, pool);
}

IslandSolveResult solve_island(solver::ImpulseDynamicSystem& system, const SolverConfig& config, uint64_t rows) {
    // A long island without rows takes the O(n) free-motion path under every solver and back end.
    if (solver::uses_tree_free_motion(system)) return solver::dense::solve_dense(system);
    const SolverBackend backend = solver::common::choose_backend(config.solver_type, config.backend, rows);
    if (config.solver_type == SolverType::Newton) return solver::primal_newton::solve_primal_newton(system, backend);
    if (backend == SolverBackend::Sparse) return solver::sparse::solve_sparse(system);
    return solver::dense::solve_dense(system);
}

}  // namespace velorin_core::algorithm::impulse_method::islanded
