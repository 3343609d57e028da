// <camera> into a scene camera: tracking by mode, normalised orientation and
// view settings.

#include <cmath>

#include "mjcf2kvr/compile.hpp"
#include "vazo_vivaru/source_info.hpp"
#include "velor_log/log.hpp"

namespace mjcf2kvr::compile {

namespace {
inline constexpr const char kCameraTarget[] = "mjcf2kvr::compile::body::camera";
}  // namespace

// Returns the finished camera or the error from its orientation; nothing else here fails, since
// every other absent attribute gets a default or is passed on as it is.
LoadResult<korvane_scene_descriptor::visuals::Camera> compile_camera(const vazo_vivaru::model::Camera& camera,
                                                                     const context::CompileOptions& options) {
    namespace kvr = korvane_scene_descriptor;
    using kvr::visuals::PositionTrack;
    using kvr::visuals::RotationTrack;
    using M = vazo_vivaru::model::TrackMode;
    kvr::visuals::Camera out;
    // A camera without a mode counts as Fixed. The two "com" modes only warn and then fall
    // through, so the order of the cases matters: trackcom ends with FixedWorld for both position
    // and rotation, exactly as track does, and targetbodycom ends with LookAtLink like targetbody.
    switch (camera.mode.value_or(M::Fixed)) {
        case M::Fixed:
            out.position_track = PositionTrack::FixedLocal, out.rotation_track = RotationTrack::FixedLocal;
            break;
        case M::TrackCom:
            velor_log::warn(kCameraTarget, "Camera mode 'trackcom' is not supported yet, fallback to 'track'");
            [[fallthrough]];
        case M::Track:
            out.position_track = PositionTrack::FixedWorld, out.rotation_track = RotationTrack::FixedWorld;
            break;
        case M::TargetBodyCom:
            velor_log::warn(kCameraTarget,
                            "Camera mode 'targetbodycom' is not supported yet, fallback to 'targetbody'");
            [[fallthrough]];
        case M::TargetBody:
            out.position_track = PositionTrack::FixedLocal, out.rotation_track = RotationTrack::LookAtLink;
            break;
    }
    out.track_target = camera.target;
    auto orientation = compile_orientation(orientation_of(camera), options, vazo_vivaru::display(camera.info));
    if (!orientation) return velor_utils::error(orientation.error());
    const kvr::Quat q = *orientation;
    // Several orientation forms are built from sines and cosines and may miss length one by
    // rounding, so the quaternion is scaled once more here. The division relies on
    // compile_orientation having turned down a zero quaternion already.
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    out.orientation = kvr::Quat{{q.x / n, q.y / n, q.z / n, q.w / n}};
    out.position = vec3(camera.pos.value_or(std::array<float, 3>{}));
    out.fovy = camera.fovy.value_or(45.0f);
    out.orthographic = camera.orthographic.value_or(false);
    out.depth_only = camera.depth_only.value_or(false);
    out.znear = camera.znear.value_or(0.0f);
    out.zfar = camera.zfar.value_or(0.0f);
    out.track_position_speed = camera.track_pos_speed.value_or(0.0f);
    out.track_rotation_speed = camera.track_rot_speed.value_or(0.0f);
    // The resolution is taken as a pair, width slot first: a camera that gives none gets 1 by 1,
    // not 0 by 0.
    const auto resolution = camera.resolution.value_or(std::array<std::uint64_t, 2>{1, 1});
    out.resolution_x = resolution[0];
    out.resolution_y = resolution[1];
    out.segmentation = kvr::visuals::Segmentation::Disable;
    out.auto_batch_render = false;
    out.name = camera.name;
    return out;
}

}  // namespace mjcf2kvr::compile

namespace mjcf2kvr::compile {

// Follows the same path as the camera, with the same orientation error, but keeps the quaternion
// just as compile_orientation returns it.
LoadResult<korvane_scene_descriptor::gaussian_splat::GaussianSplat> compile_gaussian_splat(
    const vazo_vivaru::model::GaussianSplat& splat, const context::CompileOptions& options) {
    auto orientation = compile_orientation(orientation_of(splat), options, vazo_vivaru::display(splat.info));
    if (!orientation) return velor_utils::error(orientation.error());
    korvane_scene_descriptor::gaussian_splat::GaussianSplat out;
    out.name = splat.name;
    out.asset = splat.asset;
    out.orientation = *orientation;
    out.position = vec3(splat.pos.value_or(std::array<float, 3>{}));
    // The defaults for scale, opacity and splat scale are 1 because they are factors, where 0
    // would make the splat vanish. Position and group start from 0.
    out.scale = vec3(splat.scale.value_or(std::array<float, 3>{1, 1, 1}));
    out.opacity = splat.opacity.value_or(1.0f);
    out.splat_scale = splat.splat_scale.value_or(1.0f);
    out.group = splat.group.value_or(0);
    return out;
}

}  // namespace mjcf2kvr::compile
