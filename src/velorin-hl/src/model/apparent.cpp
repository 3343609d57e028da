/*
 * Works on the apparent model's arrays, which refer to one another by index. One routine composes
 * link poses down the parent chain, so it needs each parent stored before its child. The others
 * find joints by name, map colliders back to their geometries, carry points into a low link's
 * frame, and keep link inertias about the origin in step with optional copies about the centre of
 * mass.
 */
#include "velorin_hl/model/apparent.hpp"

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"

namespace velorin_hl::model::apparent {

namespace {
inline constexpr std::string_view kParentAfterChild = "apparent link parent must come before the link";
}  // namespace

Vec3 LowLinkMap::transform_point_to_low(const Vec3& p) const {
    if (const auto* link = std::get_if<Link>(&target); link && link->offset) {
        return link->offset->rotation * p + link->offset->translation;
    }
    return p;
}

velor_utils::Result<const ApparentJoint*> ApparentModel::get_joint_by_name(std::string_view name) const {
    const auto found = joint_by_name.find(std::string(name));
    if (found == joint_by_name.end()) return velor_utils::error(fmt::format(kJointNotFound, name));
    return &joints[found->second];
}

void ApparentModel::set_geom_low_maps(std::vector<LowGeometryMap> maps, uint64_t collider_count) {
    geometry_low_maps = std::move(maps);
    // Colliders that no map covers keep kUnassigned. Each range must end within collider_count; a
    // map at index 2 with first_collider 4 and collider_count 3 writes 2 into entries 4, 5 and 6.
    collider_geometries.assign(collider_count, kUnassigned);
    for (uint64_t g = 0; g < geometry_low_maps.size(); ++g) {
        const LowGeometryMap& map = geometry_low_maps[g];
        for (uint64_t c = 0; c < map.collider_count; ++c) collider_geometries[map.first_collider + c] = g;
    }
}

korvane_math::SymMat3 ApparentLinkInertias::about_center(uint64_t link) const {
    if (link < about_centers.size()) return about_centers[link];
    const RigidBodyInertia& body = values[link];
    // The negated mass makes from_com take the parallel-axis share away: mass 2 centred at x = 3
    // loses 18 from yy and zz.
    return RigidBodyInertia::from_com(-body.mass, body.center_of_mass(), body.inertia).inertia;
}

void ApparentLinkInertias::set(uint64_t link, const RigidBodyInertia& about_origin,
                               const korvane_math::SymMat3& about_center) {
    values[link] = about_origin;
    if (link < about_centers.size()) about_centers[link] = about_center;
}

std::vector<Pose> compute_link_poses(const ApparentModel& model) {
    std::vector<Pose> poses(model.links.size());
    for (size_t i = 0; i < model.links.size(); ++i) {
        const ApparentLink& link = model.links[i];
        Pose parent;
        if (link.parent) {
            // A parent at or after i, the link itself included, has no finished pose to compose
            // with yet.
            if (*link.parent >= i) velor_utils::fatal(kParentAfterChild);
            parent = poses[*link.parent];
        }
        poses[i].rotation = parent.rotation * link.local_rotation;
        poses[i].translation = parent.translation + parent.rotation.rotation_matrix() * link.local_translation;
    }
    return poses;
}

}  // namespace velorin_hl::model::apparent
