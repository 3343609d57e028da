#pragma once
// World transforms of the apparent links read off low-level transforms (one
// per low link, then one per mocap slot): a link rides on the last low link
// of its span, composed with its merge offset, or on its mocap slot.

#include <cstdint>
#include <span>
#include <vector>

#include "korvane_math/spatial/transform.hpp"
#include "velor_utils/mem/object.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_hl/model/apparent.hpp"

namespace velorin_hl::model::apparent {

using korvane_math::spatial::PluckerTransform;

// The link's slot among the low transforms.
uint64_t low_slot(const LowLinkMap& map, uint64_t low_link_count);

// The transform of the link a map belongs to.
PluckerTransform link_transform(const LowLinkMap& map, std::span<const PluckerTransform> low, uint64_t low_link_count);

// One transform per apparent link into out, which must hold that many.
void compute_link_transforms_from_low(const velorin_core::model::Model& model, std::span<const PluckerTransform> low,
                                      std::span<PluckerTransform> out);

// Forward kinematics at the given coordinates without world data; mocap links
// at their compiled poses. Both working lists come from pools.
velor_utils::mem::Guard<std::vector<PluckerTransform>> compute_link_transforms(const velorin_core::model::Model& model,
                                                                               std::span<const float> dof_pos,
                                                                               velor_utils::mem::ObjectPools& pools);

}  // namespace velorin_hl::model::apparent
