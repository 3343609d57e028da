#pragma once
// The per-world island system: every constraint row of one step, stored island by
// island, with the per-dof state and mass-matrix blocks the island solvers need.
// The constraint assembly stage fills it (its row placement writes each step's rows in
// one pass; the writers below append rows one at a time); solve()
// solves every island, on the calling thread or spread over the worker pool by cost.

#include <array>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "algebra_sparse/csr.hpp"
#include "algebra_sparse/csv.hpp"
#include "velorin_core/algorithm/impulse_method/solver/common.hpp"
#include "velorin_core/algorithm/impulse_method/solver/constraint.hpp"
#include "velorin_core/algorithm/impulse_method/solver/impulse_dynamic_system.hpp"

namespace velorin_core::algorithm::impulse_method::islanded {

using solver::common::IslandSolveResult;
using solver::common::SolverConfig;
using solver::constraint::ForceParams;
using solver::constraint::FrictionLink;
using solver::constraint::UnilateralForceParams;

struct UnilateralConstraints {
    algebra_sparse::CsrMatrixSet jacobian;  // one matrix per island, island-local columns
    std::vector<float> bounciness;
    std::vector<float> position_error;
    std::vector<float> inv_eff_mass_scale;
    std::vector<float> inv_eff_mass_add;
    std::vector<float> lambda_lower_bound;
    std::vector<float> lambda_upper_bound;
    std::vector<FrictionLink> friction;  // normal_jacobi_index is island-local
    std::vector<float> inv_mass_reference;

    void clear();
};

struct EqualityConstraints {
    algebra_sparse::CsrMatrixSet jacobian;
    std::vector<float> position_error;
    std::vector<float> inv_eff_mass_scale;
    std::vector<float> inv_eff_mass_add;

    void clear();
};

// Generalized damping forces: one sparse row per force over the columns of its mass
// group (dimension = the group's dof count), its coefficient and the island-local
// index of its mass group.
struct IslandedImplicitDampingForces {
    algebra_sparse::CsVecSet jacobian;
    std::vector<uint64_t> articulation_indices;
    std::vector<float> coefficients;

    void clear();
};

// Ranges of one island into the arrays of the store; consecutive islands hold
// consecutive ranges.
struct IslandPartition {
    uint64_t dof_offset = 0;
    uint64_t num_dofs = 0;
    uint64_t massgroup_offset = 0;  // first entry in the block offset arrays (num_massgroups + 1 per island)
    uint64_t num_massgroups = 0;    // must be > 0
    uint64_t mass_element_offset = 0;
    uint64_t num_mass_elements = 0;
    uint64_t unilateral_offset = 0;
    uint64_t num_unilateral = 0;
    uint64_t equality_offset = 0;
    uint64_t num_equality = 0;
    uint64_t damping_offset = 0;
    uint64_t num_damping_forces = 0;
    bool has_joint_damping = false;
    // False when the island's mass blocks were left out of the store, for an island whose
    // free motion goes through the articulated-body recursion, which reads the world's blocks.
    bool mass_laid_out = true;
    // An island whose dofs lie back to back in world order, from world_dof_offset on, is
    // solved on views of the world's per-dof arrays (IslandedDynamicSystem::world), not on
    // copies in the store.
    bool in_world_order = false;
    uint64_t world_dof_offset = 0;
};

// The world's per-dof arrays, world dof order, as the solve stage hands them to the store.
struct WorldDofArrays {
    std::span<float> velocity;      // in and out
    std::span<float> acceleration;  // out
    std::span<const float> bias_force;
    std::span<const float> explicit_force;
    std::span<const float> explicit_acceleration;
    std::span<const float> joint_damping;
};

struct IslandSolveReport {
    std::vector<std::pair<uint64_t, uint64_t>> link_ranges;  // filled by the solve stage
    solver::common::Elapsed solve_time;
    uint64_t num_unilateral = 0;
    uint64_t num_equality = 0;
    uint64_t num_articulations = 0;  // set by the solve stage
    uint64_t num_dofs = 0;
};

// Solver statistics of one step (the solve stage owns the component holding it).
struct SolveConstraintsReport {
    std::vector<IslandSolveReport> islands;
    uint64_t num_islands = 0;
    uint64_t max_island_rows = 0;
    uint64_t total_unilateral_rows = 0;
    uint64_t total_equality_rows = 0;
    uint64_t max_unilateral_iterations = 0;
    uint64_t max_equality_iterations = 0;
    float mean_unilateral_iterations = 0.0f;
    float mean_equality_iterations = 0.0f;
    float min_unilateral_residual = 0.0f;
    float max_unilateral_residual = 0.0f;
    float min_equality_residual = 0.0f;
    float max_equality_residual = 0.0f;
    // What the solve could not honour: islands whose rows did not converge (or were left
    // out, or skipped), islands skipped for a mass block that is not positive definite, and
    // unilateral rows left out with impulse 0.
    uint64_t num_unconverged_islands = 0;
    uint64_t num_skipped_islands = 0;
    uint64_t num_left_out_rows = 0;
};

class IslandedDynamicSystem {
public:
    // Per dof, island order (island 0's dofs first, ascending world dof order within an island).
    std::vector<float> velocity;      // in and out
    std::vector<float> acceleration;  // out
    std::vector<float> explicit_force;
    std::vector<float> explicit_acceleration;  // multiplied by the mass matrix in the solvers
    std::vector<float> bias_force;
    std::vector<float> joint_damping;  // per-dof damping rate
    // Parent dof of each dof inside its mass group, group-local, parent < child,
    // UINT64_MAX for a root. Extended in place by generalized damping.
    std::vector<uint64_t> elimination_tree;
    std::vector<uint64_t> row_to_block;  // filled by the solve, unless row_to_block_ready
    // Set by a caller that filled row_to_block from the block offsets for every island (the
    // constraint stage, once per island layout); reset() clears it.
    bool row_to_block_ready = false;

    std::vector<float> lambda;     // unilateral multipliers, island order: start values in, solution out
    std::vector<float> eq_lambda;  // equality multipliers

    UnilateralConstraints unilateral;
    EqualityConstraints equality;
    std::vector<IslandPartition> partitions;  // sized and filled by the assembly stage
    std::vector<double> prefix_cost_sums;  // filled when the islands are shared out over the pool
    std::vector<IslandSolveResult> results;

    // Mass matrix of all islands: packed column-major blocks, one per mass group;
    // per island num_massgroups + 1 block row offsets (island-local dofs from 0) and
    // block element offsets (cumulative squared sizes from 0).
    std::vector<float> mass_values;
    std::vector<uint64_t> block_row_offsets;
    std::vector<uint64_t> block_element_offsets;

    IslandedImplicitDampingForces damping;

    // Read and written in place for the islands laid out in world order.
    WorldDofArrays world;

    // Sizes the per-dof arrays and the mass values (new entries 0, reallocating only when the
    // sizes change) and empties the rows, multipliers, block offsets and damping forces.
    void reset(uint64_t num_dofs, uint64_t num_mass_elements);
    // Empties the rows, multipliers and damping forces; the island layout (partitions' dof and
    // mass ranges, block offsets, elimination tree) stays for a step with the same islands.
    void reset_rows();

    // Solves every island; writes the statistics when a report is given.
    void solve(const SolverConfig& config, SolveConstraintsReport* report);
};

// The per-dof arrays of the store, one row each. This one table drives the
// store's reset, the gather into island order (constraint assembly), the
// slices each island's solve sees, and the scatter of the results back into
// the world; its order is the order of DofArray.
enum class DofArray : uint8_t {
    Velocity,
    Acceleration,
    BiasForce,
    ExplicitForce,
    ExplicitAcceleration,
    JointDamping,
};
inline constexpr size_t kDofArrayCount = 6;

struct DofArrayRow {
    DofArray array;
    std::vector<float> IslandedDynamicSystem::*store;
    void (*bind)(solver::ImpulseDynamicSystem& island, std::span<float> slice);  // the island's view
    bool only_when_damped;  // bound only for islands that carry joint damping
    bool written_back;      // a result of the solve, scattered into the world
};

inline constexpr std::array<DofArrayRow, kDofArrayCount> kDofArrays = {{
    {DofArray::Velocity, &IslandedDynamicSystem::velocity,
     [](solver::ImpulseDynamicSystem& i, std::span<float> s) { i.velocity = s; }, false, true},
    {DofArray::Acceleration, &IslandedDynamicSystem::acceleration,
     [](solver::ImpulseDynamicSystem& i, std::span<float> s) { i.acceleration = s; }, false, true},
    {DofArray::BiasForce, &IslandedDynamicSystem::bias_force,
     [](solver::ImpulseDynamicSystem& i, std::span<float> s) { i.bias_force = s; }, false, false},
    {DofArray::ExplicitForce, &IslandedDynamicSystem::explicit_force,
     [](solver::ImpulseDynamicSystem& i, std::span<float> s) { i.explicit_force = s; }, false, false},
    {DofArray::ExplicitAcceleration, &IslandedDynamicSystem::explicit_acceleration,
     [](solver::ImpulseDynamicSystem& i, std::span<float> s) { i.explicit_acceleration = s; }, false, false},
    {DofArray::JointDamping, &IslandedDynamicSystem::joint_damping,
     [](solver::ImpulseDynamicSystem& i, std::span<float> s) { i.joint_damping = s; }, true, false},
}};

// Calls f(std::integral_constant<size_t, I>) for every row I of kDofArrays, so
// that kDofArrays[I] is a constant inside f and the loop costs what six
// hand-written lines would.
template <class F>
constexpr void for_each_dof_array(F&& f) {
    [&]<size_t... I>(std::index_sequence<I...>) { (f(std::integral_constant<size_t, I>{}), ...); }
    (std::make_index_sequence<kDofArrayCount>{});
}

// Magnitudes at or below this are rejected by the writers (the row buffers already drop 1e-4).
inline constexpr float kWriterZeroThreshold = 1e-10f;

// What the island writers share: construction begins the island's Jacobian and finish()
// (or the destructor) ends it with the island's dof count as column count; rows are
// counted, and a row of a row buffer (row(r) → sparse row, params[r]) is pushed through
// the writer's own push.
template <class Writer, class Target>
class IslandRowsWriter {
public:
    IslandRowsWriter(const IslandRowsWriter&) = delete;
    IslandRowsWriter& operator=(const IslandRowsWriter&) = delete;

    template <class Buffer>
    void push(const Buffer& buffer, uint64_t row) {
        const algebra_sparse::CsVecView entries = buffer.row(row);
        static_cast<Writer&>(*this).push(entries.indices, entries.values, buffer.params.at(row));
    }
    uint64_t num_rows() const { return rows_; }
    void finish() {
        if (finished_) return;
        finished_ = true;
        target_.jacobian.end_matrix(start_, columns_);
    }

protected:
    IslandRowsWriter(Target& target, uint64_t island_num_dofs, std::span<const uint64_t> dof_to_island_dof)
        : target_(target),
          start_(target.jacobian.begin_matrix()),
          columns_(island_num_dofs),
          dof_to_island_dof_(dof_to_island_dof) {}
    ~IslandRowsWriter() { finish(); }

    Target& target_;
    algebra_sparse::CsrMatrixStart start_;
    uint64_t columns_;
    std::span<const uint64_t> dof_to_island_dof_;
    uint64_t rows_ = 0;
    bool finished_ = false;
};

// Appends equality rows to one island. Create one per island, in island order, for every
// island (also those without equality rows).
class IslandEqualityConstraintsWriter : public IslandRowsWriter<IslandEqualityConstraintsWriter, EqualityConstraints> {
public:
    IslandEqualityConstraintsWriter(EqualityConstraints& target, uint64_t island_num_dofs,
                                    std::span<const uint64_t> dof_to_island_dof)
        : IslandRowsWriter(target, island_num_dofs, dof_to_island_dof) {}

    using IslandRowsWriter::push;
    // One row: world dof columns (ascending) and their values.
    void push(std::span<const uint64_t> world_columns, std::span<const float> values, const ForceParams& params);
};

// Appends unilateral rows to one island; as the equality writer, plus the friction
// links: a row's normal_jacobi_index (a source buffer row) is mapped through
// `row_map` (buffer row → store row) and made island-local by `island_first_row`.
class IslandUnilateralConstraintsWriter
    : public IslandRowsWriter<IslandUnilateralConstraintsWriter, UnilateralConstraints> {
public:
    IslandUnilateralConstraintsWriter(UnilateralConstraints& target, uint64_t island_num_dofs,
                                      std::span<const uint64_t> dof_to_island_dof, std::span<const uint64_t> row_map,
                                      uint64_t island_first_row)
        : IslandRowsWriter(target, island_num_dofs, dof_to_island_dof),
          row_map_(row_map),
          island_first_row_(island_first_row) {}

    using IslandRowsWriter::push;
    void push(std::span<const uint64_t> world_columns, std::span<const float> values,
              const UnilateralForceParams& params);

private:
    std::span<const uint64_t> row_map_;
    uint64_t island_first_row_;
};

}  // namespace velorin_core::algorithm::impulse_method::islanded
