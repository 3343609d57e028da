/*
 * Rejects bodies whose base is given more than one way to move: free, mocap and joints on the base
 * link exclude one another, while joints further down are not examined.
 */
#include "korvane_scene_descriptor/multibody/body.hpp"

#include <string>

namespace korvane_scene_descriptor::multibody::body {

velor_utils::Result<void> Body::validate() const {
    const bool base_has_joints = !link.joints.empty();
    if (free) {
        if (base_has_joints) return velor_utils::error(std::string(kFreeWithJoints));
        if (mocap) return velor_utils::error(std::string(kBadMocap));
        return {};
    }
    if (mocap && base_has_joints) return velor_utils::error(std::string(kBadMocap));
    return {};
}

}  // namespace korvane_scene_descriptor::multibody::body
