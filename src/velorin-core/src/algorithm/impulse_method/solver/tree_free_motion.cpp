// The free motion of long islands by the articulated-body recursion.
#include <algorithm>
#include <span>

#include <fmt/format.h>

#include "korvane_math/lane_arrays.hpp"
#include "velor_utils/fatal.hpp"
#include "velor_utils/slice.hpp"
#include "velorin_core/algorithm/articulated_body.hpp"
#include "velorin_core/algorithm/impulse_method/solver/impulse_dynamic_system.hpp"

namespace velorin_core::algorithm::impulse_method::solver {

namespace {

constexpr const char* kBlockNotArticulation = "mass block {} holds {} dofs, its articulation {}";
constexpr const char* kBlockNotWritten = "mass block of articulation {} read before the step wrote it";

// The world's dense block of the island's block b, which is that of one articulation: row-major
// and symmetric, so it reads as the column-major block the store would hold.
std::span<const float> world_block(const ImpulseDynamicSystem& system, uint64_t b) {
    // This is the block the step wrote for the whole scene. The island's block number b is only
    // used to find the articulation, whose scene-wide index then selects the written flag and the
    // offset.
    const articulated_body::TreeInput& input = *system.tree.input;
    const uint64_t index = system.tree.articulations[b];
    const model::Articulation& articulation = input.scene->articulations[index];
    const uint64_t k = system.mass.block_size(b);
    if (articulation.dof_count != k) {
        velor_utils::fatal(fmt::format(fmt::runtime(kBlockNotArticulation), b, k, articulation.dof_count));
    }
    // The flag is tested before the offset is used, so an unwritten block stops the program
    // instead of handing back whatever the matrix storage holds. An index past the end of the
    // flags counts as unwritten too.
    if (index >= input.block_written.size() || input.block_written[index] == 0) {
        velor_utils::fatal(fmt::format(fmt::runtime(kBlockNotWritten), index));
    }
    velor_utils::slice::check(index, 1, input.block_offsets.size());
    const uint64_t offset = input.block_offsets[index];
    velor_utils::slice::check(offset, k * k, input.mass_matrix.size());
    // The k * k floats lie contiguously from the offset: with k = 3 and offset 18 the span covers
    // elements 18 to 26.
    return input.mass_matrix.subspan(offset, k * k);
}

// Entry (d, d) of the world's block of the island's block b: a waiting block's from the
// diagonal the step kept for it.
float world_diagonal(const ImpulseDynamicSystem& system, uint64_t b, uint64_t d) {
    const articulated_body::TreeInput& input = *system.tree.input;
    const model::Articulation& articulation = input.scene->articulations[system.tree.articulations[b]];
    // In the dense block the row stride is the dof count, so for 3 dofs entry (2, 2) is element 8.
    // A waiting block must not reach world_block, which is fatal for a block not yet written; its
    // diagonal is indexed by scene-wide dof instead.
    if (!articulated_body::block_waits(articulation)) return world_block(system, b)[d * articulation.dof_count + d];
    velor_utils::slice::check(articulation.dof_start + d, 1, input.waiting_diagonal.size());
    return input.waiting_diagonal[articulation.dof_start + d];
}

}  // namespace

void tree_free_motion_force(const ImpulseDynamicSystem& system, std::span<float> rhs) {
    const std::span<const float> explicit_acceleration = system.explicit_acceleration;
    // With no explicit acceleration the product M a vanishes, so this function reads no world
    // block and leaves the whole right-hand side to free_motion_force.
    if (!korvane_math::lane_arrays::any_nonzero(explicit_acceleration)) {
        free_motion_force(system, rhs);
        return;
    }
    // M a block by block, as free_motion_force forms it from the store's blocks.
    for (uint64_t b = 0; b < system.mass.num_blocks(); ++b) {
        const uint64_t first = system.mass.row_offsets[b];
        const uint64_t k = system.mass.block_size(b);
        // The block is wrapped as a matrix of its own with a single block, so its offsets start at
        // zero: k = 6 gives rows {0, 6} and elements {0, 36}. The subspans of the two vectors do
        // the shift to the block's place in the island.
        const uint64_t rows[2] = {0, k};
        const uint64_t elements[2] = {0, k * k};
        const algebra_sparse::DiagonalBlockMatrixView block{world_block(system, b), rows, elements, {}};
        algebra_sparse::mul_bd_vec(block, explicit_acceleration.subspan(first, k), rhs.subspan(first, k));
    }
    for (uint64_t i = 0; i < rhs.size(); ++i) rhs[i] += system.explicit_force[i] - system.bias_force[i];
}

// The null test must come first, as the other functions here dereference the input unchecked. Any
// unilateral or equality row, or one nonzero damping coefficient, rules the recursion out; an
// empty coefficient list passes. The count test is needed because articulations is indexed by mass
// block number.
bool uses_tree_free_motion(const ImpulseDynamicSystem& system) {
    if (system.tree.input == nullptr || system.num_dofs() < kTreeFreeMotionMinDofs) return false;
    if (system.num_unilateral() + system.num_equality() != 0) return false;
    if (system.tree.articulations.size() != system.mass.num_blocks()) return false;
    return std::all_of(system.damping.coefficients.begin(), system.damping.coefficients.end(),
                       [](float g) { return g == 0.0f; });
}

// Solves in place: acc enters as the right-hand side force and leaves as the acceleration. When an
// articulation fails, the return is immediate and acc is left mixed, with earlier blocks solved
// and the failing one already reduced by its damping force, so it can't be reused as a right-hand
// side.
bool solve_tree_free_motion(ImpulseDynamicSystem& system, std::span<float> acc) {
    const uint64_t n = system.num_dofs();
    const float h = system.timestep;
    // Joint damping K = rate · M_dd joins the diagonal implicitly, as the dense path folds it.
    auto extra_guard = system.pools->take_sized<float>(n);
    std::vector<float>& extra = *extra_guard;
    // The solver reads these entries even when there is no joint damping and the loop below writes
    // none of them, so they must start at zero.
    std::fill(extra.begin(), extra.end(), 0.0f);
    const articulated_body::TreeInput& input = *system.tree.input;
    for (uint64_t b = 0; b < system.mass.num_blocks(); ++b) {
        const uint64_t first = system.mass.row_offsets[b];
        const uint64_t k = system.mass.block_size(b);
        const model::Articulation& articulation = input.scene->articulations[system.tree.articulations[b]];
        if (articulation.dof_count != k) {
            velor_utils::fatal(fmt::format(fmt::runtime(kBlockNotArticulation), b, k, articulation.dof_count));
        }
        if (system.joint_damping) {
            for (uint64_t d = 0; d < k; ++d) {
                // The system solved is (M + h K) a = f - K v. With rate 2, M_dd 3, velocity 0.5
                // and h 0.01, the damping is 6, the force drops by 3 and the diagonal gains 0.06.
                const float damping = (*system.joint_damping)[first + d] * world_diagonal(system, b, d);
                acc[first + d] -= damping * system.velocity[first + d];
                extra[first + d] = h * damping;
            }
        }
        if (!articulated_body::solve_articulation(input, articulation, std::span<const float>(extra).subspan(first, k),
                                                  acc.subspan(first, k), *system.pools)) {
            return false;
        }
    }
    return true;
}

}  // namespace velorin_core::algorithm::impulse_method::solver
