#pragma once
// Free motion of an articulation in O(n): the articulated-body recursion at zero
// velocity solves (M + diag(e)) x = τ without forming or factoring M. Every
// quantity stays in its own link's frame, where lever arms are one link long,
// so a long chain keeps the float32 precision that a dense factor of M (whose
// condition grows with the fourth power of the chain's length) loses.

#include <cstdint>
#include <span>
#include <string_view>

#include "korvane_math/spatial/spatial_inertia.hpp"
#include "korvane_math/spatial/transform.hpp"
#include "velor_utils/mem/object.hpp"
#include "velorin_core/model/articulation.hpp"
#include "velorin_core/model/scene.hpp"

namespace velorin_core::algorithm::articulated_body {

inline constexpr std::string_view kInputShorterThanArticulation =
    "articulated-body input shorter than the articulation";

// Islands without rows of at least this many dofs solve their free motion by the
// recursion; smaller ones factor their dense mass blocks, which is faster while a
// block's cube is small (measured on hinge chains: the dense path takes 8% fewer
// instructions a step at 32 dofs, 12% more at 48).
inline constexpr uint64_t kTreeFreeMotionMinDofs = 40;

// Whether the smooth-dynamics pass leaves the articulation's dense block to be written when
// a reader asks for it: an articulation this long takes the recursion whenever its island has
// no rows, and writing its n² entries every step would make its step grow with their number.
inline bool block_waits(const model::Articulation& articulation) {
    return articulation.dof_count >= kTreeFreeMotionMinDofs;
}

// Whether some articulation of the scene is long enough for the recursion.
inline bool has_tree_articulations(const model::LowPhyScene& scene) {
    for (const model::Articulation& articulation : scene.articulations) {
        if (block_waits(articulation)) return true;
    }
    return false;
}

// What the recursion reads of one world.
struct TreeInput {
    const model::LowPhyScene* scene = nullptr;
    // Per link: its frame in its parent's frame, joint motion included.
    std::span<const korvane_math::spatial::PluckerTransform> local_transforms;
    // Per link: its inertia in its own frame about its origin (virtual links weigh nothing).
    std::span<const korvane_math::spatial::RigidBodyInertia> inertias;
    std::span<const float> armatures;  // per joint, added to the diagonal of its dofs
    // The world's dense mass blocks, armature included, articulation a's from block_offsets[a]:
    // the islands on this path read them here, as the island store holds no copy for them.
    // A waiting block (block_waits) holds this step's values only where block_written says so.
    std::span<const float> mass_matrix;
    std::span<const uint8_t> block_written;   // per articulation
    std::span<const uint64_t> block_offsets;  // per articulation
    // Per dof of the articulations whose blocks wait: the block's diagonal entry, armature included.
    std::span<const float> waiting_diagonal;
};

// x ← (M + diag(armature + extra))⁻¹ x over the dofs of one articulation: M its
// joint-space mass matrix, x and extra indexed from its first dof. False when
// a joint's pivot block is not positive definite (x is then unusable).
bool solve_articulation(const TreeInput& input, const model::Articulation& articulation, std::span<const float> extra,
                        std::span<float> x, velor_utils::mem::ObjectPools& pools);

}  // namespace velorin_core::algorithm::articulated_body
