#pragma once
// Link and camera poses from the client to the service: what one
// synchronisation read from the simulation (pending sync data), the client
// system that turns it into commands, and the commands that move the
// spawned instances.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dazoduda/visual/geom_payload.hpp"
#include "velor_render/command.hpp"
#include "velor_render/framework/system.hpp"
#include "velor_render/lidar.hpp"
#include "velor_render/scene.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_hl/model/shape_selection.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"

namespace velor_render::transform {

using scene::Pose7;

inline constexpr std::string_view kRawPosesWithoutCameras =
    "Unable to sync camera poses while transforms are updated via raw poses.";
inline constexpr std::string_view kFewLinkPoses =
    "{} link poses cover {} of {} instances; the others keep their poses";
inline constexpr std::string_view kTransformTarget = "velor_render::transform";
inline constexpr std::string_view kUpdateTransformsScope = "render_update_transforms";

using dazoduda::visual::geom::build_geom_visuals_sync;
using dazoduda::visual::geom::GeomVisualsPayload;
using dazoduda::visual::geom::GeomVisualState;
using dazoduda::visual::geom::kGeomOutside;
using dazoduda::visual::geom::kGeomVisualsFailed;
using dazoduda::visual::geom::kNoVisual;
using dazoduda::visual::geom::payload_fault;
using dazoduda::visual::geom::shape_fits;
using dazoduda::visual::geom::shape_text;

struct SyncData {
    std::optional<std::vector<Pose7>> link_poses;
    std::optional<std::vector<Pose7>> camera_poses;
    std::optional<GeomVisualsPayload> geom_visuals;
    // Absent: the shown clouds stay; present without clouds: cleared.
    std::optional<std::optional<std::vector<lidar::LidarCloud>>> lidar;
};

struct PendingSyncData {
    static constexpr std::string_view kTypePath = "velor_render::transform::PendingSyncData";
    std::optional<SyncData> pending;
    void set(SyncData data) { pending = std::move(data); }
};

class TransformSyncSystem final : public framework::system::ClientSystem {
public:
    static constexpr std::string_view kTypePath = "velor_render::transform::TransformSyncSystem";
    void flush(framework::state::ClientStateRegistry& states, std::vector<command::SyncCommandBox>& out) override;
};

class UpdateLinkPoses final : public command::SyncCommand {
public:
    explicit UpdateLinkPoses(std::vector<Pose7> p) : poses(std::move(p)) {}
    void apply(ServiceWorld& world) override;
    std::vector<Pose7> poses;
};

class UpdateGeomVisuals final : public command::SyncCommand {
public:
    explicit UpdateGeomVisuals(GeomVisualsPayload p) : payload(std::move(p)) {}
    void apply(ServiceWorld& world) override;
    GeomVisualsPayload payload;
};

// The link poses of every given world, world after world, each in the
// model's link order (named links, their merge offsets applied).
std::vector<Pose7> link_poses(const velorin_core::model::Model& model,
                              std::span<const velorin_core::data::InstanceState* const> worlds);
// The scene cameras of every given world, in model order.
std::vector<Pose7> get_camera_poses(std::span<const velorin_core::data::InstanceState* const> worlds);

}  // namespace velor_render::transform
