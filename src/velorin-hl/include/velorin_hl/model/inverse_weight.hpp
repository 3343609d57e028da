#pragma once
// How easily a body's centre of mass moves: the weight that softens the connect
// and weld rows on it, fixed per body at the initial pose so that a row's
// softness does not grow with its lever arm to the centre.

#include <cstdint>
#include <span>
#include <vector>

#include "velorin_core/model/model.hpp"

namespace velorin_hl::model {

// One weight per requested low link: the mean of the diagonal of J M⁻¹ Jᵀ, J the
// Jacobian of the link's centre of mass (armature included), at the coordinates a
// world starts with; 1/m for a free body. Zero for the world (link 0) and for a link
// that nothing moves. The model must hold its low scene.
std::vector<float> body_inverse_weights(const velorin_core::model::Model& model, std::span<const uint64_t> links);

}  // namespace velorin_hl::model
