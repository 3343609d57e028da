#pragma once
// Per-world joint-space mass matrix and bias forces.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "velor_utils/mem/prefetch.hpp"
#include "velorin_core/algorithm/world_frame_dynamics.hpp"
#include "velorin_core/data/any_data.hpp"
#include "velorin_core/model/scene.hpp"

namespace velorin_core::pipeline::inertia_force {

// inertia_matrix: the dense symmetric blocks that have storage, packed; entry (r, c) of
// articulation a lies at block_offsets[a] + r·dof_count + c. The blocks that do not wait
// come first, in articulation order (each at its mass_matrix_offset when none waits).
// The block of a long articulation (articulated_body::block_waits) waits: the step
// writes it only where it is read (its island has rows, or its free motion needs
// M a), so a reader of the packed values asks for it through write_block or
// block_of below; block_written says which blocks hold this step's values. A waiting
// block has no storage (offset kNoBlockStorage) until write_block first writes it, and
// keeps it from then on: a long chain that no reader asks for costs no n² floats.
// bias_force: one entry per dof (global index): mass matrix × acceleration +
// bias = applied forces.
inline constexpr uint64_t kNoBlockStorage = UINT64_MAX;

class InertiaMatrixBiasForce final : public data::DataImpl<InertiaMatrixBiasForce> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::pipeline::inertia_force::InertiaMatrixBiasForce";
    std::vector<float> inertia_matrix;
    std::vector<uint64_t> block_offsets;  // per articulation
    std::vector<float> bias_force;
    std::vector<uint8_t> block_written;  // per articulation
    // What the waiting blocks are written from; their diagonals, armature included.
    algorithm::world_frame::WaitingBlockTerms waiting;

    void load_buffers() const {
        velor_utils::load_lists(inertia_matrix, block_offsets, bias_force, block_written, waiting.axes, waiting.columns,
                                waiting.diagonal);
    }
};

// Gives every block that does not wait its storage, in articulation order, and the waiting
// ones none, unless the storage is laid out for this scene's articulations already.
void lay_out_block_storage(const model::LowPhyScene& scene, InertiaMatrixBiasForce& inertia);
// Writes articulation a's block into the packed matrix if it still waits.
void write_block(const model::LowPhyScene& scene, uint64_t articulation, InertiaMatrixBiasForce& inertia);
// Writes every waiting block: the packed matrix then holds the whole mass matrix.
void write_every_block(const model::LowPhyScene& scene, InertiaMatrixBiasForce& inertia);
// Articulation a's block (row-major): the packed one when written, else written into scratch.
std::span<const float> block_of(const model::LowPhyScene& scene, const InertiaMatrixBiasForce& inertia,
                                uint64_t articulation, std::vector<float>& scratch);

}  // namespace velorin_core::pipeline::inertia_force
