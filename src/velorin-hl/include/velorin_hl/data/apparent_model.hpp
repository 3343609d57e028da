#pragma once
// The compiler's view of the scene's joints and floating bases, as far as the
// initial positions of a world need it.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "korvane_math/vec.hpp"
#include "velorin_core/plugin/module.hpp"

namespace velorin_hl::data {

struct ApparentJoint {
    uint64_t dof_pos_index = 0;
    // The joint's initial coordinates as described; none keeps the neutral ones.
    std::optional<std::vector<float>> initial;
};

struct ApparentFloatingBase {
    uint64_t dof_pos_index = 0;  // first coordinate: x, y, z, then the quaternion x, y, z, w
    korvane_math::Vec3 position = korvane_math::Vec3::zero();
    korvane_math::Quat orientation = korvane_math::Quat::identity();
};

class ApparentModel final : public velorin_core::plugin::ModuleImpl<ApparentModel> {
public:
    static constexpr std::string_view kTypePath = "velorin_hl::data::ApparentModel";
    std::vector<ApparentJoint> joints;
    std::vector<ApparentFloatingBase> floating_bases;
};

}  // namespace velorin_hl::data
