#pragma once
// Bodies: one link tree under a base link, attached to the world by a free
// joint (floating base), as a mocap body, or by the base link's joints.

#include <optional>
#include <string_view>

#include "korvane_scene_descriptor/multibody/joint.hpp"
#include "korvane_scene_descriptor/multibody/link.hpp"
#include "korvane_scene_descriptor/schema/schema.hpp"
#include "velor_utils/result.hpp"

namespace korvane_scene_descriptor::multibody::body {

inline constexpr std::string_view kFreeWithJoints = "Free body should not have joints in the base link.";
inline constexpr std::string_view kBadMocap = "Mocap body should not be free or have joints in the base link.";

struct Body {
    link::Link link;  // the base link
    bool mocap = false;
    std::optional<joint::FreeJoint> free;  // present: a floating base
    bool operator==(const Body&) const = default;

    velor_utils::Result<void> validate() const;
};

constexpr auto describe(std::type_identity<Body>) {
    using namespace schema;
    return record("Body", defaulted("link", &Body::link), defaulted("mocap", &Body::mocap),
                  defaulted("free", &Body::free));
}

}  // namespace korvane_scene_descriptor::multibody::body
