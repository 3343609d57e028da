/*
 * Carries poses from simulation state to the rendered scenes. A flush empties the one pending sync
 * bundle into separate commands, and the commands defined here later write link poses and geom
 * visuals into the service world they are applied to. The two gathering functions at the end
 * flatten the poses of several worlds into one list, world after world. For links, that is the
 * order in which the link command cuts the list back into scenes.
 */
#include "velor_render/transform.hpp"

#include <algorithm>
#include <atomic>
#include <map>

#include "korvane_profiler/custom_metrics/enable.hpp"
#include "velor_log/log.hpp"
#include "dazoduda/render.hpp"
#include "dazoduda/visual/geom_visuals.hpp"
#include "dazoduda/visual/scene_visuals.hpp"
#include "velor_render/camera.hpp"
#include "velorin/simulator/velorin.hpp"
#include "velorin/plugins/camera.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"

namespace velor_render::transform {
namespace {

// Shared by the whole process; exchange hands back the old value, so a single caller sees false
// and logs, even if flushes overlap.
std::atomic<bool> raw_poses_warned{false};

// Position comes first, then the quaternion as x, y, z, w. UpdateLinkPoses::apply unpacks by these
// indices, so both must change together.
Pose7 pose7(const korvane_math::Vec3& p, const korvane_math::Quat& q) { return {p[0], p[1], p[2], q.x, q.y, q.z, q.w}; }

}  // namespace

void TransformSyncSystem::flush(framework::state::ClientStateRegistry& states, std::vector<command::SyncCommandBox>& out) {
    auto& pending = states.required<PendingSyncData>();
    if (!pending.pending) return;
    SyncData data = std::move(*pending.pending);
    // Moving the contents out leaves the holder engaged; without this reset the next flush would
    // send the emptied bundle again.
    pending.pending.reset();
    if (data.link_poses) {
        out.push_back(std::make_unique<UpdateLinkPoses>(std::move(*data.link_poses)));
        // Camera poses are considered just when link poses came too, and their command is queued
        // after the link command.
        if (data.camera_poses) {
            out.push_back(std::make_unique<camera::SyncSceneCameraPoseToVisual>(std::move(*data.camera_poses)));
        } else if (!raw_poses_warned.exchange(true)) {
            velor_log::warn(kTransformTarget, fmt::runtime(kRawPosesWithoutCameras));
        }
    }
    if (data.geom_visuals) out.push_back(std::make_unique<UpdateGeomVisuals>(std::move(*data.geom_visuals)));
    if (data.lidar) out.push_back(std::make_unique<lidar::UpdateLidarPoints>(std::move(*data.lidar)));
}

void UpdateLinkPoses::apply(ServiceWorld& world) {
    const korvane_profiler::custom_metrics::enable::ScopeCost scope(kUpdateTransformsScope);
    const auto* render_world = world.resource<dazoduda::render::RenderWorld>();
    const auto* sim = world.resource<velorin::simulator::Velorin>();
    if (render_world == nullptr || sim == nullptr || sim->model() == nullptr) return;
    auto viewer = velorin_hl::model::view::SceneTreeViewer::create(*sim->model());
    if (!viewer) return;
    const size_t n = viewer->apparent().links.size();
    // A copy, because sync_link_visuals receives the mutable world while this list is being
    // walked.
    const std::vector<velor_app::Entity> scenes = render_world->scenes;
    size_t cursor = 0;
    size_t covered = 0;
    std::vector<dazoduda::visual::Pose> run(n);
    for (const velor_app::Entity scene : scenes) {
        // The cursor never passes poses.size(), so the subtraction cannot wrap. With 5 poses and n
        // = 3, the first scene takes entries 0 to 2, the second finds 2 left and the loop stops.
        if (n > poses.size() - cursor) break;
        for (size_t l = 0; l < n; ++l) {
            const Pose7& p = poses[cursor + l];
            run[l] = {korvane_math::Quat{p[3], p[4], p[5], p[6]}, korvane_math::Vec3{{p[0], p[1], p[2]}}};
        }
        if (auto placed = dazoduda::visual::sync_link_visuals(world, scene, run); !placed) {
            velor_log::error(kTransformTarget, "{}", placed.error());
        }
        // Advances after a failed scene as well, so the next scene still reads its own slice.
        cursor += n;
        ++covered;
    }
    if (covered < scenes.size()) {
        velor_log::warn(kTransformTarget, fmt::runtime(kFewLinkPoses), poses.size(), covered, scenes.size());
    }
}

void UpdateGeomVisuals::apply(ServiceWorld& world) {
    if (auto applied = dazoduda::visual::geom::apply_geom_visual_states(world, payload); !applied) {
        velor_log::error(kTransformTarget, fmt::runtime(kGeomVisualsFailed), applied.error());
    }
}

std::vector<Pose7> link_poses(const velorin_core::model::Model& model,
                              std::span<const velorin_core::data::InstanceState* const> worlds) {
    auto viewer = velorin_hl::model::view::SceneTreeViewer::create(model);
    if (!viewer) velor_utils::fatal(viewer.error());
    const size_t links = viewer->apparent().links.size();
    std::vector<Pose7> out;
    out.reserve(links * worlds.size());
    for (const auto* world : worlds) {
        for (size_t l = 0; l < links; ++l) {
            const auto pose = viewer->link(l).get_pose(*world);
            out.push_back(pose7(pose.translation, pose.rotation));
        }
    }
    return out;
}

std::vector<Pose7> get_camera_poses(std::span<const velorin_core::data::InstanceState* const> worlds) {
    std::vector<Pose7> out;
    for (const auto* world : worlds) {
        const auto* cameras = world->try_get<velorin::plugins::camera::CameraData>();
        // A world without camera data is fatal, not skipped, since a gap would shift the poses of
        // the worlds after it.
        if (cameras == nullptr) {
            velor_utils::fatal(fmt::format("Data not found: {}", velorin::plugins::camera::CameraData::kTypePath));
        }
        for (const auto& pose : cameras->poses) out.push_back(pose7(pose.position, pose.rotation));
    }
    return out;
}

}  // namespace velor_render::transform
