// The free motion of long islands by the articulated-body recursion.
#include <algorithm>

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"
#include "velorin_core/algorithm/articulated_body.hpp"
#include "velorin_core/algorithm/impulse_method/solver/impulse_dynamic_system.hpp"

namespace velorin_core::algorithm::impulse_method::solver {

namespace {

constexpr const char* kBlockNotArticulation = "mass block {} holds {} dofs, its articulation {}";

}  // namespace

bool uses_tree_free_motion(const ImpulseDynamicSystem& system) {
    if (system.tree.input == nullptr || system.num_dofs() < kTreeFreeMotionMinDofs) return false;
    if (system.num_unilateral() + system.num_equality() != 0) return false;
    if (system.tree.articulations.size() != system.mass.num_blocks()) return false;
    return std::all_of(system.damping.coefficients.begin(), system.damping.coefficients.end(),
                       [](float g) { return g == 0.0f; });
}

bool solve_tree_free_motion(ImpulseDynamicSystem& system, std::span<float> acc) {
    const uint64_t n = system.num_dofs();
    const float h = system.timestep;
    // Joint damping K = rate · M_dd joins the diagonal implicitly, as the dense path folds it.
    auto extra_guard = system.pools->take_sized<float>(n);
    std::vector<float>& extra = *extra_guard;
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
            const algebra_sparse::DenseMatrixView block = system.mass.view_block(b);
            for (uint64_t d = 0; d < k; ++d) {
                const float damping = (*system.joint_damping)[first + d] * block(d, d);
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
