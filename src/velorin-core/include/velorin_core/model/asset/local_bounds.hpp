#pragma once
// The local boxes of cooked assets (hulls, octrees), kept by the model so that
// collider bounds need no asset data.

#include <vector>

#include "velorin_core/model/collider.hpp"

namespace velorin_core::model::asset {

// Each prepared asset's local box (anything with a `local_box` Aabb), in list order.
template <class Prepared>
std::vector<collider::Aabb> local_boxes(const std::vector<Prepared>& assets) {
    std::vector<collider::Aabb> boxes;
    boxes.reserve(assets.size());
    for (const Prepared& asset : assets) boxes.push_back(asset.local_box);
    return boxes;
}

}  // namespace velorin_core::model::asset
