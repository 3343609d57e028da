/*
 * Computes a geometry's linear and angular velocity in world axes from the velocity of its link.
 * The link's six values hold the angular part first, and a geometry without a link counts as at
 * rest.
 */
#include "velorin_hl/model/view/geometry_velocity.hpp"

namespace velorin_hl::model::view {

namespace {

using korvane_math::Vec3;

}  // namespace

Vec3 geometry_linear_velocity(const SceneTreeViewer& viewer, uint64_t geometry, const InstanceState& data) {
    const auto& g = viewer.apparent().geometries[geometry];
    if (!g.link) return Vec3::zero();
    const LinkView link = viewer.link(*g.link);
    const std::array<float, 6> velocity = link.get_vel(data);
    const Vec3 w{{velocity[0], velocity[1], velocity[2]}};
    const Vec3 v{{velocity[3], velocity[4], velocity[5]}};
    const Vec3 local{{g.geometry.position[0], g.geometry.position[1], g.geometry.position[2]}};
    // The lever arm must be in world axes like w. Spinning at 2 about z with an arm of (0.5, 0, 0)
    // adds (0, 1, 0).
    const Vec3 r = link.get_pose(data).rotation.rotation_matrix() * local;
    return v + korvane_math::cross(w, r);
}

Vec3 geometry_angular_velocity(const SceneTreeViewer& viewer, uint64_t geometry, const InstanceState& data) {
    const auto& g = viewer.apparent().geometries[geometry];
    if (!g.link) return Vec3::zero();
    const std::array<float, 6> velocity = viewer.link(*g.link).get_vel(data);
    return Vec3{{velocity[0], velocity[1], velocity[2]}};
}

}  // namespace velorin_hl::model::view
