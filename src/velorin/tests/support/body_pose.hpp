#pragma once
// Where a named body of a loaded scene is: a point of its frame (by default
// its origin) in the world, through the low link it rides on.

#include <algorithm>
#include <string>
#include <variant>

#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_hl/model/apparent.hpp"

namespace velorin_test {

inline korvane_math::Vec3 body_origin(const velorin_core::model::Model& model,
                                      const velorin_core::data::InstanceState& world, const std::string& name,
                                      const korvane_math::Vec3& point = korvane_math::Vec3::zero()) {
    namespace apparent = velorin_hl::model::apparent;
    const auto& model_view = model.get<apparent::ApparentModel>();
    const apparent::LowLinkMap& map = model_view.link_low_maps.at(model_view.link_by_name.at(name));
    const auto& span = std::get<apparent::LowLinkMap::Link>(map.target);
    const uint64_t low = span.start + std::max<uint64_t>(span.count, 1) - 1;
    return world.get<velorin_core::data::GlobalTransforms>().transforms.at(low).transform_point(
        map.transform_point_to_low(point));
}

}  // namespace velorin_test
