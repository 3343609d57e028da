#include "velorin_core/pipeline/inertia_force/inertia_matrix_bias_force.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"
#include "velor_utils/slice.hpp"
#include "velorin_core/algorithm/articulated_body.hpp"
#include "velorin_core/model/checked.hpp"

namespace velorin_core::pipeline::inertia_force {

namespace {

// {} = articulation, articulations the flags cover.
constexpr const char* kNoWrittenFlag = "mass block of articulation {} has no written flag (flags for {})";

bool written(const InertiaMatrixBiasForce& inertia, uint64_t articulation) {
    if (articulation >= inertia.block_written.size()) {
        velor_utils::fatal(fmt::format(fmt::runtime(kNoWrittenFlag), articulation, inertia.block_written.size()));
    }
    return inertia.block_written[articulation] != 0;
}

std::span<float> packed_block(const model::Articulation& articulation, std::vector<float>& packed) {
    const uint64_t size = articulation.dof_count * articulation.dof_count;
    velor_utils::slice::check(articulation.mass_matrix_offset, size, packed.size());
    return std::span<float>(packed).subspan(articulation.mass_matrix_offset, size);
}

}  // namespace

void write_block(const model::LowPhyScene& scene, uint64_t articulation, InertiaMatrixBiasForce& inertia) {
    if (written(inertia, articulation)) return;
    const model::Articulation& a = model::checked(scene.articulations.articulations, articulation);
    algorithm::world_frame::write_waiting_block(scene, a, inertia.waiting, packed_block(a, inertia.inertia_matrix));
    inertia.block_written[articulation] = 1;
}

void write_every_block(const model::LowPhyScene& scene, InertiaMatrixBiasForce& inertia) {
    for (uint64_t a = 0; a < inertia.block_written.size(); ++a) write_block(scene, a, inertia);
}

std::span<const float> block_of(const model::LowPhyScene& scene, const InertiaMatrixBiasForce& inertia,
                                uint64_t articulation, std::vector<float>& scratch) {
    const model::Articulation& a = model::checked(scene.articulations.articulations, articulation);
    const uint64_t size = a.dof_count * a.dof_count;
    velor_utils::slice::check(a.mass_matrix_offset, size, inertia.inertia_matrix.size());
    if (written(inertia, articulation)) {
        return std::span<const float>(inertia.inertia_matrix).subspan(a.mass_matrix_offset, size);
    }
    scratch.resize(size);
    algorithm::world_frame::write_waiting_block(scene, a, inertia.waiting, scratch);
    return scratch;
}

}  // namespace velorin_core::pipeline::inertia_force
