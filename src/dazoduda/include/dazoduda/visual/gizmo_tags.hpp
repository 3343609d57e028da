#pragma once
// The entities the debug gizmos draw from: per world one collider tag per
// geometry with colliders, one joint tag per joint and one site tag per
// site, each placed at what it follows (the framework has no hierarchy, so
// their transforms are world poses with the world's offset) and moved with
// the world's visuals.

#include <cstdint>
#include <utility>
#include <vector>

#include "dazoduda/visual/link_poses.hpp"
#include "korvane_math/vec.hpp"
#include "velor_app/ecs/world.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"

namespace dazoduda::visual {

// What a tag entity follows: a geometry, a joint or a site of its world.
struct GizmoAnchor {
    enum class Kind : uint8_t { Geometry, Joint, Site };
    Kind kind = Kind::Geometry;
    uint64_t index = 0;
};

// On a world's scene-instance entity: its tag entities with what each follows.
struct SceneGizmoTags {
    std::vector<std::pair<GizmoAnchor, velor_app::Entity>> tags;
};

// Spawns the world's tag entities at their poses for those link poses (as
// members of `root`) and records them on `scene`.
void spawn_gizmo_tags(velor_app::World& world, const velorin_core::model::Model& model,
                      const velorin_hl::model::view::SceneTreeViewer& viewer, const LinkPoseOf& link_pose,
                      velor_app::Entity scene, velor_app::Entity root, const korvane_math::Vec3& offset);

// Moves the tags recorded on `scene` to their poses for those link poses.
void sync_gizmo_tags(velor_app::World& world, const velorin_core::model::Model& model,
                     const velorin_hl::model::view::SceneTreeViewer& viewer, const LinkPoseOf& link_pose,
                     velor_app::Entity scene, const korvane_math::Vec3& offset);

}  // namespace dazoduda::visual
