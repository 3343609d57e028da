#pragma once
// Cutting one link and everything below it out of a World, with exactly the
// assets, references and keyframe coordinates that belong to it.

#include <string_view>

#include "korvane_scene_descriptor/world.hpp"
#include "velor_utils/result.hpp"

namespace korvane_scene_descriptor::tools::sub_world {

inline constexpr const char kLinkNotFound[] = "Link '{}' not found in the world {}";
inline constexpr const char kKeyframeTooShort[] =
    "Keyframe {} is too short for the sub-world of link '{}': {} needs {} values, has {}";

// The source World is only read.
velor_utils::Result<World> gen_sub_world(const World& world, std::string_view link_name);

}  // namespace korvane_scene_descriptor::tools::sub_world
