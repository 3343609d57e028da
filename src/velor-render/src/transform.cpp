#include "velor_render/transform.hpp"

#include <algorithm>
#include <atomic>
#include <map>

#include "korvane_profiler/custom_metrics/enable.hpp"
#include "velor_log/log.hpp"
#include "velor_render/camera.hpp"
#include "velorin/plugins/camera.hpp"
#include "velorin_hl/model/mesh_variant_sets.hpp"
#include "velorin_hl/model/view/geometry.hpp"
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
    if (data.link_poses) {
        out.push_back(std::make_unique<UpdateLinkPoses>(std::move(*data.link_poses)));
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

void UpdateGeomVisuals::apply(ServiceWorld& world) {
    auto* scenes = world.resource<scene::RenderScenes>();
    if (scenes == nullptr) return;
    const auto refuse = [](const std::string& why) { velor_log::error(kTransformTarget, fmt::runtime(kGeomVisualsFailed), why); };
    if (auto fault = payload_fault(payload, scenes->instances.size())) return refuse(*fault);
    const size_t columns = payload.geoms.size();
    // Every state must be one its geometry can show; a refused table changes nothing.
    if (scenes->model != nullptr) {
        auto viewer = velorin_hl::model::view::SceneTreeViewer::create(*scenes->model);
        if (!viewer) return refuse(viewer.error());
        const uint64_t geoms = viewer->apparent().geometries.size();
        for (size_t row = 0; row < payload.worlds.size(); ++row) {
            for (size_t c = 0; c < columns; ++c) {
                const uint64_t g = payload.geoms[c];
                if (g >= geoms) return refuse(fmt::format(fmt::runtime(kGeomOutside), g, geoms, payload.worlds[row]));
                const auto& shape = payload.states[row * columns + c].selection;
                if (!shape_fits(*viewer, g, shape)) return refuse(fmt::format(fmt::runtime(kNoVisual), g, shape_text(shape)));
            }
        }
    }
    for (size_t row = 0; row < payload.worlds.size(); ++row) {
        for (size_t c = 0; c < columns; ++c) {
            const auto& state = payload.states[row * columns + c];
            scenes->instances[payload.worlds[row]].geom_states[payload.geoms[c]] = {state.selection, state.size};
        }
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
