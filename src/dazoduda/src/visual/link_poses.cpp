/*
 * Gives a geometry's pose by composing its local pose onto its link's pose, which the caller's
 * function supplies; a geometry without a link keeps its local pose.
 */
#include "dazoduda/visual/link_poses.hpp"

namespace dazoduda::visual {

Pose geometry_pose(const velorin_hl::model::view::SceneTreeViewer& viewer, uint64_t geometry,
                   const LinkPoseOf& link_pose) {
    const auto& g = viewer.apparent().geometries[geometry];
    const auto& o = g.geometry.orientation;
    const Pose local{korvane_math::Quat{o.x, o.y, o.z, o.w},
                     korvane_math::Vec3{{g.geometry.position[0], g.geometry.position[1], g.geometry.position[2]}}};
    if (!g.link) return local;
    const Pose link = link_pose(*g.link);
    // The link turns the local offset before its own translation is added.
    return {link.rotation * local.rotation, link.translation + link.rotation.rotation_matrix() * local.translation};
}

}  // namespace dazoduda::visual
