#pragma once
// The compiled cameras of a model, where each hangs in the low kinematic
// tree, and their per-world poses, kept current by a stage that runs after
// forward kinematics and moves tracking cameras.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "korvane_math/vec.hpp"
#include "korvane_scene_descriptor/visuals/camera.hpp"
#include "korvane_scene_descriptor/visuals/visual.hpp"
#include "velor_utils/mem/prefetch.hpp"
#include "velorin_core/data/any_data.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_core/pipeline/run_context.hpp"
#include "velorin_core/plugin/module.hpp"
#include "velorin_hl/compile/plugin.hpp"
#include "velorin_hl/model/apparent.hpp"

namespace velorin::plugins::camera {

using korvane_math::Quat;
using korvane_math::Vec3;
using korvane_scene_descriptor::visuals::PositionTrack;
using korvane_scene_descriptor::visuals::RotationTrack;
using korvane_scene_descriptor::visuals::Segmentation;

inline constexpr std::string_view kCameraNameNotUnique = "Camera name '{}' is not unique";

struct ImageTarget {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const ImageTarget&) const = default;
};
// Where a camera renders: the window (nullopt) or an image.
using RenderTarget = std::optional<ImageTarget>;

struct Camera {
    std::optional<uint64_t> link;          // apparent link carrying it; none: the world
    std::optional<uint64_t> track_target;  // apparent link a LookAtLink camera looks at
    std::optional<std::pair<uint64_t, uint64_t>> resolution;
    std::optional<std::string> name;
    Quat orientation = Quat::identity();  // relative to the link (or the world)
    RenderTarget render_target;
    Vec3 position = Vec3::zero();
    float fovy = 45.0f;  // degrees
    float track_position_speed = 0.0f;
    float track_rotation_speed = 0.0f;
    float znear = 0.0f;
    float zfar = 0.0f;
    bool orthographic = false;
    bool depth_only = false;
    bool auto_batch_render = false;
    Segmentation segmentation = Segmentation::Disable;
    PositionTrack position_track = PositionTrack::Free;
    RotationTrack rotation_track = RotationTrack::Free;
};

struct Pose {
    Quat rotation = Quat::identity();
    Vec3 position = Vec3::zero();
};

class CameraData final : public velorin_core::data::DataImpl<CameraData> {
public:
    static constexpr std::string_view kTypePath = "velorin::plugins::camera::CameraData";
    std::vector<Pose> poses;  // per camera, in the world

    void load_buffers() const { velor_utils::load_lists(poses); }
};

class CameraModel final : public velorin_core::plugin::ModuleImpl<CameraModel> {
public:
    static constexpr std::string_view kTypePath = "velorin::plugins::camera::CameraModel";

    CameraModel() = default;
    // Fatal on a repeated name (the scene's validation refuses them first).
    CameraModel(Camera free_camera, std::vector<Camera> cameras, float azimuth, float elevation);

    Camera free_camera;
    std::vector<Camera> cameras;
    std::unordered_map<std::string, uint64_t> by_name;
    float azimuth = 90.0f;
    float elevation = -45.0f;

    // The initial poses, from the compile-time link poses when present.
    std::vector<std::unique_ptr<velorin_core::data::AnyData>> on_require_data_plugins(
        const velorin_core::model::Model& model) const override;
};

// Per camera: the low link it rides on and its pose in that link.
struct LowTrack {
    uint64_t low_link = 0;
    Quat rotation = Quat::identity();
    Vec3 position = Vec3::zero();
};

class LowTrackModel final : public velorin_core::plugin::ModuleImpl<LowTrackModel> {
public:
    static constexpr std::string_view kTypePath = "velorin::plugins::camera::LowTrackModel";
    std::vector<LowTrack> entries;
};

Camera convert_kvr_camera(const korvane_scene_descriptor::visuals::Camera& camera, std::optional<uint64_t> link,
                          const velorin_hl::model::apparent::ApparentModel& apparent);

// Moves every tracking camera towards its desired pose.
struct UpdateCamerasStage {
    static constexpr std::string_view kTypePath = "velorin::plugins::camera::UpdateCamerasStage";
    static void run(const velorin_core::pipeline::RunContext& context);
};

struct CompileCameras final : velorin_hl::compile::PluginImpl<CompileCameras> {
    static constexpr std::string_view kTypePath = "velorin::plugins::camera::CompileCameras";
    std::vector<velorin_hl::compile::PluginDep> deps() const override;
    velor_utils::Result<void, velorin_hl::compile::CompileError> build(
        velorin_hl::compile::BuildContext& context) const override;
};

// The model's cameras, or nullptr for a model without the component.
const CameraModel* cameras(const velorin_core::model::Model& model);
CameraModel* cameras_mut(velorin_core::model::Model& model);

}  // namespace velorin::plugins::camera
