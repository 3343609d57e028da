#include "velor_render/transform.hpp"

#include <atomic>

#include "velor_log/log.hpp"
#include "velor_render/camera.hpp"
#include "velorin/plugins/camera.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"

namespace velor_render::transform {
namespace {

std::atomic<bool> raw_poses_warned{false};

Pose7 pose7(const korvane_math::Vec3& p, const korvane_math::Quat& q) { return {p[0], p[1], p[2], q.x, q.y, q.z, q.w}; }

}  // namespace

void TransformSyncSystem::flush(framework::state::ClientStateRegistry& states, std::vector<command::SyncCommandBox>& out) {
    auto& pending = states.required<PendingSyncData>();
    if (!pending.pending) return;
    SyncData data = std::move(*pending.pending);
    pending.pending.reset();
    if (!data.link_poses) return;
    out.push_back(std::make_unique<UpdateLinkPoses>(std::move(*data.link_poses)));
    if (data.camera_poses) {
        out.push_back(std::make_unique<camera::SyncSceneCameraPoseToVisual>(std::move(*data.camera_poses)));
    } else if (!raw_poses_warned.exchange(true)) {
        velor_log::warn(kTransformTarget, fmt::runtime(kRawPosesWithoutCameras));
    }
}

void UpdateLinkPoses::apply(ServiceWorld& world) {
    auto* scenes = world.resource<scene::RenderScenes>();
    if (scenes == nullptr) return;
    size_t cursor = 0;
    size_t covered = 0;
    for (scene::SceneInstance& instance : scenes->instances) {
        const size_t n = instance.link_poses.size();
        if (n > poses.size() - cursor) break;
        std::copy_n(poses.begin() + static_cast<std::ptrdiff_t>(cursor), n, instance.link_poses.begin());
        cursor += n;
        ++covered;
    }
    if (covered < scenes->instances.size()) {
        velor_log::warn(kTransformTarget, fmt::runtime(kFewLinkPoses), poses.size(), covered, scenes->instances.size());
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
        if (cameras == nullptr) {
            velor_utils::fatal(fmt::format("Data not found: {}", velorin::plugins::camera::CameraData::kTypePath));
        }
        for (const auto& pose : cameras->poses) out.push_back(pose7(pose.position, pose.rotation));
    }
    return out;
}

}  // namespace velor_render::transform
