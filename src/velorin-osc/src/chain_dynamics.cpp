/*
 * Copies a chain's entries out of the dynamics that the world stores for all its articulations.
 * The mass matrix is held in one block per articulation and is addressed relative to that
 * articulation's first dof, while the bias forces form one array addressed by the dof index
 * itself. Both readers need the stored component, so holds_dynamics has to be asked first where
 * its absence is possible. Wrong sizes and indices end in a fatal error, not in a returned one.
 */
#include "velorin_osc/chain_dynamics.hpp"

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"
#include "velor_utils/mem/object.hpp"
#include "velorin_core/pipeline/inertia_force/inertia_matrix_bias_force.hpp"

namespace velorin_osc::chain_dynamics {

namespace {

using velorin_core::pipeline::inertia_force::InertiaMatrixBiasForce;

constexpr std::string_view kOutsideBlock = "chain dof outside its articulation's mass-matrix block";
constexpr std::string_view kRowLength = "row length differs from the chain's dofs";
constexpr std::string_view kIndexOutOfRange = "index out of range: the index is {} but the length is {}";

// Returns a reference into values, so the container has to outlive the result. An index equal to
// the size is already fatal.
template <class V>
const auto& checked(const V& values, uint64_t index) {
    if (index >= values.size()) velor_utils::fatal(fmt::format(fmt::runtime(kIndexOutOfRange), index, values.size()));
    return values[index];
}

}  // namespace

bool holds_dynamics(const velorin_hl::model::view::InstanceState& data) {
    return data.contains<InertiaMatrixBiasForce>();
}

void chain_mass_matrix(const velorin_hl::model::link_chain::LinkChainRef& chain,
                       const velorin_hl::model::view::InstanceState& data, std::span<float> out) {
    const auto& dofs = chain.chain().dof_vel_indices;
    const size_t n = dofs.size();
    if (out.size() != n * n) velor_utils::fatal(kRowLength);
    const auto& inertia = data.query<const InertiaMatrixBiasForce&>();
    // Leaves before front() is called for a chain without dofs. The query comes earlier, so a
    // world without dynamics is fatal even for such a chain.
    if (n == 0) return;
    const auto& scene = chain.viewer().low_scene();
    const auto& articulations = scene.articulations;
    // The first link decides the articulation for the whole chain; a dof that belongs to another
    // one is caught by the range check in the loop.
    const uint64_t index = checked(articulations.link_to_articulation, chain.chain().low_links.front());
    const auto& articulation = checked(articulations.articulations, index);
    const uint64_t first = articulation.dof_start;
    const uint64_t count = articulation.dof_count;
    // A long articulation's block may wait unwritten in the world; it is then written into the scratch.
    auto scratch = velor_utils::mem::mem_pool().take<std::vector<float>>();
    // The span may point into the scratch vector, so scratch has to stay alive until the loop has
    // finished.
    const std::span<const float> block = velorin_core::pipeline::inertia_force::block_of(scene, inertia, index, *scratch);
    for (size_t r = 0; r < n; ++r) {
        for (size_t c = 0; c < n; ++c) {
            // The lower bound is tested first because the subtraction is unsigned and would wrap
            // for a dof below first.
            if (dofs[r] < first || dofs[r] - first >= count || dofs[c] < first || dofs[c] - first >= count)
                velor_utils::fatal(kOutsideBlock);
            // With first = 6, count = 9 and dofs {8, 10}, out[1] is read from block[2 · 9 + 4] =
            // block[22].
            out[r * n + c] = block[(dofs[r] - first) * count + (dofs[c] - first)];
        }
    }
}

void chain_bias_force(const velorin_hl::model::link_chain::LinkChainRef& chain,
                      const velorin_hl::model::view::InstanceState& data, std::span<float> out) {
    const auto& dofs = chain.chain().dof_vel_indices;
    if (out.size() != dofs.size()) velor_utils::fatal(kRowLength);
    const auto& bias = data.query<const InertiaMatrixBiasForce&>().bias_force;
    for (size_t k = 0; k < dofs.size(); ++k) out[k] = checked(bias, dofs[k]);
}

}  // namespace velorin_osc::chain_dynamics
