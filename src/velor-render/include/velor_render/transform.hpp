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

inline constexpr std::string_view kNonRenderableOverride =
    "GeomOverrides for geom {} of world {} holds a non-renderable selection; skipping world in geom visuals sync";
inline constexpr std::string_view kMissingDefault =
    "table geoms come from containers indexed by geom id, so the scene's default record must exist for each of them";
inline constexpr std::string_view kGeomVisualsFailed = "failed to apply geom visual geometry state: {}";
inline constexpr std::string_view kStateCount =
    "geom visual payload has {} states, expected {} listed worlds x {} table entries";
inline constexpr std::string_view kNotAscending = "geom visual payload world indices must be strictly ascending";
inline constexpr std::string_view kWorldOutside = "geom visual payload lists world {} outside renderer range 0..{}";
inline constexpr std::string_view kGeomOutside =
    "geom visual state references geom {} outside model range 0..{} for world {}";
inline constexpr std::string_view kNoVisual = "geom {} has no render visual for shape {}";

// A geometry's shape selection and its size values as its record holds them.
struct GeomVisualState {
    velorin_hl::model::geometry::ShapeSelection selection;
    std::array<float, 3> size{};
    bool operator==(const GeomVisualState&) const = default;
};

// One row of states per listed world, one column per listed geometry.
struct GeomVisualsPayload {
    std::vector<uint64_t> worlds;  // positions in the synchronised worlds
    std::vector<uint64_t> geoms;   // ascending
    std::vector<GeomVisualState> states;
};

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

// A table's own fault against that many shown worlds, as its text (states
// that do not fill the rows, worlds not strictly ascending or not shown);
// none for a sound table.
std::optional<std::string> payload_fault(const GeomVisualsPayload& payload, uint64_t worlds);
// Whether apparent geometry g can be drawn as the shape: a primitive geometry
// or a mesh of a variant set the model holds as any primitive or a mesh of
// its set, every other geometry only as its compiled shape (Fixed).
bool shape_fits(const velorin_hl::model::view::SceneTreeViewer& viewer, uint64_t g,
                const velorin_hl::model::geometry::ShapeSelection& shape);
// "Primitive(Sphere)", "Mesh(2)", "Fixed".
std::string shape_text(const velorin_hl::model::geometry::ShapeSelection& shape);

// The geometry visuals of the given worlds: every renderable geometry's
// default state in every world, or, when a world overrides shapes, the
// overridden geometries of all worlds (their own overrides, else the
// defaults), leaving out worlds whose chosen state cannot be rendered.
GeomVisualsPayload build_geom_visuals_sync(const velorin_core::model::Model& model,
                                           std::span<const velorin_core::data::InstanceState* const> worlds);

// The link poses of every given world, world after world, each in the
// model's link order (named links, their merge offsets applied).
std::vector<Pose7> link_poses(const velorin_core::model::Model& model,
                              std::span<const velorin_core::data::InstanceState* const> worlds);
// The scene cameras of every given world, in model order.
std::vector<Pose7> get_camera_poses(std::span<const velorin_core::data::InstanceState* const> worlds);

}  // namespace velor_render::transform
