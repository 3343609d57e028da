/*
 * Creates one tag entity for each geometry with colliders, each joint and each site, and keeps
 * those entities in step with the moving links. spawn_gizmo_tags places them and stores a
 * SceneGizmoTags list of anchors and entities on the scene; sync_gizmo_tags later walks that list
 * and has no effect without it. Both get their poses from anchor_pose, so a tag is created and
 * updated by the same rule, and both add the scene's offset afterwards.
 */
#include "dazoduda/visual/gizmo_tags.hpp"

#include <cmath>

#include "dazoduda/gizmos.hpp"
#include "render_toolkit/camera.hpp"
#include "render_toolkit/scene/scene_data.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_sites/model/site.hpp"

namespace dazoduda::visual {

namespace {

using korvane_math::Quat;
using korvane_math::Vec3;
using korvane_scene_descriptor::multibody::geom::ShapeType;
using velor_app::Entity;

// +90 degrees about x: the gizmos' y-axis shapes along the model's z axis.
const Quat kYAlongZ = Quat::from_axis_angle(Vec3::unit(0), 1.5707964f);

// Picks the shapes whose gizmo has a direction along y and so needs turning. Other shapes, such as
// spheres and boxes, keep the geometry's own rotation.
bool along_y(ShapeType shape) {
    return shape == ShapeType::Plane || shape == ShapeType::Capsule || shape == ShapeType::Cylinder ||
           shape == ShapeType::InfinitePlane;
}

bool site_along_y(korvane_scene_descriptor::multibody::site::SiteShape shape) {
    using korvane_scene_descriptor::multibody::site::SiteShape;
    return shape == SiteShape::Capsule || shape == SiteShape::Cylinder;
}

// Gives the pose before the scene's offset, which the callers add. The anchor's index is used
// unchecked and must belong to the same model as the viewer.
render_toolkit::Transform anchor_pose(const velorin_core::model::Model& model,
                                      const velorin_hl::model::view::SceneTreeViewer& viewer, const LinkPoseOf& link_pose,
                                      const GizmoAnchor& anchor) {
    const auto& apparent = viewer.apparent();
    switch (anchor.kind) {
        case GizmoAnchor::Kind::Geometry: {
            const auto pose = geometry_pose(viewer, anchor.index, link_pose);
            const bool turned = along_y(apparent.geometries[anchor.index].geometry.shape);
            // The turn is multiplied on the right so that it acts in the geometry's own frame,
            // before the geometry's rotation; on the left it would tilt the shape about the
            // world's x axis.
            return {pose.translation, turned ? pose.rotation * kYAlongZ : pose.rotation};
        }
        case GizmoAnchor::Kind::Joint: {
            // The joint's link frame moved to the anchor.
            const auto& joint = apparent.joints[anchor.index];
            const auto link = link_pose(joint.link);
            // The anchor is stored in the link's frame, so it is rotated before the link's
            // position is added: a link at (1, 0, 0) without rotation and an anchor at (0, 0, 0.5)
            // give (1, 0, 0.5).
            return {link.translation + link.rotation.rotation_matrix() * joint.joint.pos, link.rotation};
        }
        case GizmoAnchor::Kind::Site: {
            const velorin_sites::model::SiteView site(model, anchor.index);
            korvane_math::Mat3 rotation = site.site().local_rotation;
            Vec3 position = site.site().site.position;
            // A site without a parent link already has its final pose. Otherwise, a site at (1, 0,
            // 0) on a link at (1, 0, 0) turned 90 degrees about z ends up at (1, 1, 0).
            if (site.site().parent) {
                const auto link = link_pose(*site.site().parent);
                const korvane_math::Mat3 turn = link.rotation.rotation_matrix();
                rotation = turn * rotation;
                position = turn * position + link.translation;
            }
            const Quat q = korvane_math::quat_from_rotation(rotation);
            return {position, site_along_y(site.site().site.shape) ? q * kYAlongZ : q};
        }
    }
    return {};
}

// Returns 1 for a collider on a moving link and 0 otherwise, which includes a model without a
// LowPhyScene and an index past its colliders.
uint8_t class_code(const velorin_core::model::Model& model, uint64_t collider) {
    const auto* scene = model.try_get<velorin_core::model::LowPhyScene>();
    if (scene == nullptr || collider >= scene->colliders.size()) return 0;
    const auto& owner = scene->colliders[collider].owner;
    // A link below the world link moves; the world link and mocap frames are static.
    return owner.is_link() && owner.index < scene->links.size() && scene->links[owner.index].parent ? 1 : 0;
}

}  // namespace

void spawn_gizmo_tags(velor_app::World& world, const velorin_core::model::Model& model,
                      const velorin_hl::model::view::SceneTreeViewer& viewer, const LinkPoseOf& link_pose, Entity scene,
                      Entity root, const Vec3& offset) {
    const auto& apparent = viewer.apparent();
    SceneGizmoTags tags;
    // Storing the anchor next to the entity is what lets sync_gizmo_tags find the pose again
    // later.
    const auto spawn = [&](GizmoAnchor anchor, auto tag) {
        render_toolkit::Transform pose = anchor_pose(model, viewer, link_pose, anchor);
        pose.translation = pose.translation + offset;
        const Entity e = world.spawn_with(pose, render_toolkit::scene::SceneMember{root}, std::move(tag));
        tags.tags.emplace_back(anchor, e);
    };
    // Both lists are indexed by geometry, so the loop stops at the end of the shorter one.
    for (uint64_t g = 0; g < apparent.geometries.size() && g < apparent.geometry_low_maps.size(); ++g) {
        const auto& span = apparent.geometry_low_maps[g];
        if (span.collider_count == 0) continue;
        // One tag covers the geometry's whole run of colliders, and the first collider's class
        // stands for all of them.
        spawn({GizmoAnchor::Kind::Geometry, g},
              gizmos::ColliderGizmosTag{apparent.geometries[g].geometry, span.first_collider, span.collider_count,
                                        class_code(model, span.first_collider)});
    }
    using korvane_scene_descriptor::multibody::joint::JointType;
    for (uint64_t j = 0; j < apparent.joints.size(); ++j) {
        const auto& joint = apparent.joints[j].joint;
        gizmos::JointGizmosTag tag;
        tag.name = joint.name;
        // Any type other than Slide and Ball is tagged Revolute.
        tag.kind = joint.type_ == JointType::Slide  ? gizmos::JointGizmosTag::Slide
                   : joint.type_ == JointType::Ball ? gizmos::JointGizmosTag::Ball
                                                    : gizmos::JointGizmosTag::Revolute;
        tag.axis = joint.axis;
        // Only slide joints fill in a range here; the others keep the tag's default. Both ends
        // must be finite to count as limited, so a range from minus infinity to 0.5 does not.
        if (joint.type_ == JointType::Slide) {
            tag.range = {joint.pos_limit.lower, joint.pos_limit.upper};
            tag.limited = std::isfinite(joint.pos_limit.lower) && std::isfinite(joint.pos_limit.upper);
        }
        spawn({GizmoAnchor::Kind::Joint, j}, std::move(tag));
    }
    if (const auto* sites = model.try_get<velorin_sites::model::SiteModel>()) {
        for (uint64_t s = 0; s < sites->sites.size(); ++s) {
            const auto& site = sites->sites[s].site;
            gizmos::SiteGizmosTag tag;
            tag.name = site.name;
            tag.color = site.rgba.rgba;
            tag.size = site.size;
            tag.shape = static_cast<uint8_t>(site.shape);
            spawn({GizmoAnchor::Kind::Site, s}, std::move(tag));
        }
    }
    // The list is stored even when it is empty.
    world.insert(scene, std::move(tags));
}

void sync_gizmo_tags(velor_app::World& world, const velorin_core::model::Model& model,
                     const velorin_hl::model::view::SceneTreeViewer& viewer, const LinkPoseOf& link_pose, Entity scene,
                     const Vec3& offset) {
    const auto* tags = world.get<SceneGizmoTags>(scene);
    if (tags == nullptr) return;
    for (const auto& [anchor, e] : tags->tags) {
        auto* t = world.get_mut<render_toolkit::Transform>(e);
        // A tag entity that is gone or has lost its transform is skipped, and the rest still
        // update.
        if (t == nullptr) continue;
        const render_toolkit::Transform pose = anchor_pose(model, viewer, link_pose, anchor);
        // The pose is assigned afresh and not added to, so repeated calls do not drift. Scale and
        // the tag's own data stay as they were at spawn.
        t->translation = pose.translation + offset;
        t->rotation = pose.rotation;
    }
}

}  // namespace dazoduda::visual
