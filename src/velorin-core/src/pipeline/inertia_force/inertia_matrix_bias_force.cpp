/*
 * Keeps the mass matrix as one dense row-major block per articulation, packed in a shared float
 * array. Blocks that wait get no room in the layout; the dynamics pass leaves their terms in
 * `waiting`, and they are formed on demand. A caller either has the block written into the shared
 * storage for good, or reads it through a scratch buffer that leaves the storage alone. The layout
 * and the step's written flags must be in place before either.
 */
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

// {} = articulation, articulations the offsets cover.
constexpr const char* kNoBlockOffset = "mass block of articulation {} has no storage offset (offsets for {})";

bool written(const InertiaMatrixBiasForce& inertia, uint64_t articulation) {
    if (articulation >= inertia.block_written.size()) {
        velor_utils::fatal(fmt::format(fmt::runtime(kNoWrittenFlag), articulation, inertia.block_written.size()));
    }
    return inertia.block_written[articulation] != 0;
}

uint64_t block_offset(const InertiaMatrixBiasForce& inertia, uint64_t articulation) {
    if (articulation >= inertia.block_offsets.size()) {
        velor_utils::fatal(fmt::format(fmt::runtime(kNoBlockOffset), articulation, inertia.block_offsets.size()));
    }
    return inertia.block_offsets[articulation];
}

// The block's storage, given it now if it has none (a waiting block's first write).
std::span<float> stored_block(const model::Articulation& articulation, uint64_t index, InertiaMatrixBiasForce& inertia) {
    const uint64_t size = articulation.dof_count * articulation.dof_count;
    // An offset given in an earlier step is used again, so the array grows once per waiting block.
    // Growth may move the array, which ends spans taken from it before.
    if (block_offset(inertia, index) == kNoBlockStorage) {
        inertia.block_offsets[index] = inertia.inertia_matrix.size();
        inertia.inertia_matrix.resize(inertia.inertia_matrix.size() + size);
    }
    const uint64_t offset = inertia.block_offsets[index];
    velor_utils::slice::check(offset, size, inertia.inertia_matrix.size());
    return std::span<float>(inertia.inertia_matrix).subspan(offset, size);
}

// Articulation a's block (row-major) where it is stored; the caller knows it written.
std::span<const float> written_block(const model::LowPhyScene& scene, const InertiaMatrixBiasForce& inertia,
                                     uint64_t articulation) {
    const model::Articulation& a = model::checked(scene.articulations.articulations, articulation);
    const uint64_t size = a.dof_count * a.dof_count;
    const uint64_t offset = block_offset(inertia, articulation);
    velor_utils::slice::check(offset, size, inertia.inertia_matrix.size());
    return std::span<const float>(inertia.inertia_matrix).subspan(offset, size);
}

}  // namespace

void lay_out_block_storage(const model::LowPhyScene& scene, InertiaMatrixBiasForce& inertia) {
    // A layout of the right length is kept, with the storage waiting blocks have gained since.
    // Their old values may still lie there, so the written flag, not the offset, tells whether a
    // block is current.
    if (inertia.block_offsets.size() == scene.articulations.size()) return;
    inertia.block_offsets.resize(scene.articulations.size());
    uint64_t resident = 0;
    for (size_t a = 0; a < scene.articulations.size(); ++a) {
        const model::Articulation& articulation = scene.articulations[a];
        if (algorithm::articulated_body::block_waits(articulation)) {
            inertia.block_offsets[a] = kNoBlockStorage;
            continue;
        }
        inertia.block_offsets[a] = resident;
        resident += articulation.dof_count * articulation.dof_count;
    }
    // For 6 dofs, a waiting 2 and then 3, the offsets are 0, none and 36, with 45 floats in all;
    // the waiting block's first write puts it at 45 and grows the array to 49.
    inertia.inertia_matrix.assign(resident, 0.0f);
}

void write_block(const model::LowPhyScene& scene, uint64_t articulation, InertiaMatrixBiasForce& inertia) {
    if (written(inertia, articulation)) return;
    const model::Articulation& a = model::checked(scene.articulations.articulations, articulation);
    algorithm::world_frame::write_waiting_block(scene, a, inertia.waiting, stored_block(a, articulation, inertia));
    // Set only once the values are in, so further calls in the step return early and keep what was
    // written.
    inertia.block_written[articulation] = 1;
}

void write_every_block(const model::LowPhyScene& scene, InertiaMatrixBiasForce& inertia) {
    for (uint64_t a = 0; a < inertia.block_written.size(); ++a) write_block(scene, a, inertia);
}

// The span points into the shared storage or into `scratch`, so it holds only until that array is
// resized, and a scratch block is overwritten by the next one formed there. The written flag stays
// unset, so a waiting block is formed anew at each call.
std::span<const float> block_of(const model::LowPhyScene& scene, const InertiaMatrixBiasForce& inertia,
                                uint64_t articulation, std::vector<float>& scratch) {
    if (written(inertia, articulation)) return written_block(scene, inertia, articulation);
    const model::Articulation& a = model::checked(scene.articulations.articulations, articulation);
    scratch.resize(a.dof_count * a.dof_count);
    algorithm::world_frame::write_waiting_block(scene, a, inertia.waiting, scratch);
    return scratch;
}

}  // namespace velorin_core::pipeline::inertia_force
