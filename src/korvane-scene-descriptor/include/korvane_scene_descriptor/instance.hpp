#pragma once
// Placing one World into another: a World with the options under which it is
// placed (a sub-world, a name prefix and suffix, a rigid transform), and
// attaching it under a link of a host World or at its root.

#include <optional>
#include <string>
#include <string_view>

#include "korvane_scene_descriptor/multibody/hierarchy.hpp"
#include "korvane_scene_descriptor/world.hpp"
#include "velor_utils/result.hpp"

namespace korvane_scene_descriptor::instance {

inline constexpr const char kFreeBodyAttached[] = "Body '{}' is free and cannot be attached to a link";
inline constexpr const char kMocapBodyAttached[] = "Body '{}' is mocap and cannot be attached to a link";

struct KvrInstance {
    World world;
    std::optional<std::string> link_name;  // replace the World by this link's sub-world
    std::optional<std::string> prefix;
    std::optional<std::string> suffix;
    std::optional<multibody::hierarchy::RigidTransform> transform;

    KvrInstance() = default;
    explicit KvrInstance(World w) : world(std::move(w)) {}

    // Sub-world, prefix, suffix, transform, each cleared once applied. Only
    // the sub-world can fail; the remaining options then stay set.
    velor_utils::Result<void> apply_options();
};

// Re-bases other's relative asset paths onto host's document folder, then
// hangs other's bodies and world-level items under the host's link (when a
// link name is given) and merges the rest.
velor_utils::Result<void> attach_kvr(World& host, const std::optional<std::string>& link_name, World other);

}  // namespace korvane_scene_descriptor::instance
