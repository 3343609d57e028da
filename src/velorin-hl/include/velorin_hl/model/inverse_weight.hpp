#pragma once
// How easily a body's centre of mass moves: the weight that softens the connect
// and weld rows on it, fixed per body at the initial pose so that a row's
// softness does not grow with its lever arm to the centre. The same sweep
// finds where a tree's mass matrix is singular.

#include <cstdint>
#include <span>
#include <vector>

#include "korvane_math/spatial/spatial_inertia.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_core/model/scene.hpp"

namespace velorin_hl::model {

// One weight per requested low link: the mean of the diagonal of J M⁻¹ Jᵀ, J the
// Jacobian of the link's centre of mass (armature included), at the coordinates a
// world starts with; 1/m for a free body. Zero for the world (link 0) and for a link
// that nothing moves. The model must hold its low scene.
std::vector<float> body_inverse_weights(const velorin_core::model::Model& model, std::span<const uint64_t> links);

// A pivot of the mass matrix's factor below this share of what its dof moves
// (half the trace of the subtree's rotational inertia about the axis, or the
// subtree's mass): float32 steps cannot factor the matrix there.
inline constexpr double kPivotShare = 1e-5;

// At the joints' initial coordinates, the links (deepest first) whose joint's
// dofs the mass matrix cannot tell apart from the motions of the others: a
// pivot below kPivotShare of its entry. Empty when the matrix is positive
// definite with every pivot above it. Needs no articulation table, so a scene
// can be checked before it is installed.
// With `floors` (one per velocity dof), each dof's pivot is measured against at
// least its floor: a body moved onto its joint's axis shrinks the entry with the
// pivot, down to rounding, and is held to what its entry was instead.
std::vector<uint64_t> degenerate_links(const velorin_core::model::LowPhyScene& scene,
                                       std::span<const korvane_math::spatial::RigidBodyInertia> bodies,
                                       std::span<const float> armatures, std::span<const double> floors = {});

// Per velocity dof, the entry degenerate_links measures its pivot against.
std::vector<double> dof_entry_scales(const velorin_core::model::LowPhyScene& scene,
                                     std::span<const korvane_math::spatial::RigidBodyInertia> bodies,
                                     std::span<const float> armatures);

}  // namespace velorin_hl::model
