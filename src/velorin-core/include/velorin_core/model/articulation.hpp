#pragma once
// Articulations: the maximal subtrees hanging from the world link, each with
// contiguous link, joint and dof ranges and its own dense mass-matrix block.

#include <cstdint>
#include <utility>
#include <vector>

namespace velorin_core::model::articulation {

struct Articulation {
    // Per dof of the articulation (counted from dof_start): its parent dof, −1 for the root dof.
    std::vector<int64_t> dof_parents;
    // Per link of the articulation: its half-open dof range counted from dof_start.
    std::vector<std::pair<uint64_t, uint64_t>> link_dof_ranges;
    uint64_t link_start = 0;
    uint64_t link_count = 0;
    uint64_t joint_start = 0;
    uint64_t joint_count = 0;
    uint64_t dof_start = 0;
    uint64_t dof_count = 0;
    // Start of the dof_count x dof_count row-major block in the packed mass matrix.
    uint64_t mass_matrix_offset = 0;
    bool has_acceleration_damping = false;
    // Every dof's parent is the dof before it (one chain of one-column joints); set when
    // the scene is built, false in an articulation put together by hand.
    bool single_chain = false;
};

struct ArticulationSet {
    std::vector<Articulation> articulations;
    // Per link; kNoIndex for the world link.
    std::vector<uint64_t> link_to_articulation;
    // Σ dof_count² over the articulations.
    uint64_t mass_matrix_size = 0;

    size_t size() const { return articulations.size(); }
    const Articulation& operator[](size_t i) const { return articulations[i]; }
    auto begin() const { return articulations.begin(); }
    auto end() const { return articulations.end(); }
};

}  // namespace velorin_core::model::articulation

namespace velorin_core::model {
using articulation::Articulation;
using articulation::ArticulationSet;
}  // namespace velorin_core::model
