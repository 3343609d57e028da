/*
 * Compiles the cameras of a scene into the model and moves them with their links while the
 * simulation runs. CompileCameras::build gathers scene cameras and link cameras into one list, and
 * low_track finds the low link frame each one follows and its pose in that frame. CameraModel,
 * LowTrackModel and CameraData hold parallel lists matched by index, so reordering one of them
 * alone would pair cameras with the wrong frames. UpdateCamerasStage reads the link frames and
 * steps the stored poses towards their goals, so a smoothed pose depends on the one from the step
 * before.
 */
#include "velorin/plugins/camera.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/forward/forward_kinematic.hpp"
#include "velorin_hl/compile/linktree.hpp"

namespace velorin::plugins::camera {

namespace {

namespace kvr = korvane_scene_descriptor;
using korvane_math::Mat3;
using velorin_hl::model::apparent::ApparentModel;
using velorin_hl::model::apparent::LowLinkMap;
using velorin_hl::model::apparent::LowLinkSpan;
using velorin_hl::model::apparent::LowMocapSlot;

Vec3 rotate(const Quat& q, const Vec3& v) { return q.rotation_matrix() * v; }

// The low link an apparent link rides on: the last of its span, or the
// mocap slot's frame after the links.
uint64_t low_link_of(const LowLinkMap& map, uint64_t low_link_count) {
    // A span with start 4 and count 3 covers links 4, 5 and 6 and gives 6. An empty span gives its
    // start, which also keeps count - 1 from wrapping around in unsigned arithmetic.
    if (const auto* span = std::get_if<LowLinkSpan>(&map.target)) {
        return span->count == 0 ? span->start : span->start + span->count - 1;
    }
    // Mocap frames are numbered after the links: with 10 low links, slot 1 is frame 11. The result
    // is thus an index into the transforms, not always a link index.
    return low_link_count + std::get<LowMocapSlot>(map.target).index;
}

LowTrack low_track(const Camera& camera, const ApparentModel& apparent, uint64_t low_link_count) {
    // A camera on no link keeps its own pose and still gets an entry, because the stage pairs
    // tracks with cameras by index.
    if (!camera.link) return {0, camera.orientation, camera.position};
    const LowLinkMap& map = apparent.link_low_maps.at(*camera.link);
    LowTrack track{low_link_of(map, low_link_count), camera.orientation, camera.position};
    // The offset places the apparent link inside its low link. Folding it into the track here
    // spares the stage from doing so on every run: an unrotated offset of (0, 0, 1) and a camera
    // at (0.5, 0, 0) give (0.5, 0, 1).
    if (const auto* span = std::get_if<LowLinkSpan>(&map.target); span && span->offset) {
        track.rotation =
            korvane_math::quat_from_rotation(span->offset->rotation * camera.orientation.rotation_matrix());
        track.position = span->offset->rotation * camera.position + span->offset->translation;
    }
    return track;
}

// Both fractions of the tracking law clamp to [0, 1]: a large speed reaches
// the target in one step instead of overshooting it.
float fraction(float dt, float speed) { return std::clamp(dt * speed, 0.0f, 1.0f); }

// Along the shorter arc, t of the way from current to desired.
Quat slerp(const Quat& current, const Quat& desired, float t) {
    // The dot product of two unit quaternions is the cosine of the angle between them. q and -q
    // are the same rotation, so a negative value means that the negated target is nearer.
    float x = desired.x * current.x + desired.y * current.y + desired.z * current.z + desired.w * current.w;
    Quat target = desired;
    if (x < 0.0f) {
        target = Quat{-desired.x, -desired.y, -desired.z, -desired.w};
        x = -x;
    }
    // The two rotations already agree here. Going on would divide by a sine of zero, or give acos
    // a value that rounding has pushed above 1.
    if (x >= 1.0f) return current;
    const float theta = std::acos(x);
    // The weights follow the arc. For x = 0.5 the angle is 60 degrees, and t = 0.5 gives both
    // weights sin 30 / sin 60, about 0.577.
    const float a = std::sin((1.0f - t) * theta) / std::sin(theta);
    const float b = std::sin(t * theta) / std::sin(theta);
    return {current.x * a + target.x * b, current.y * a + target.y * b, current.z * a + target.z * b,
            current.w * a + target.w * b};
}

// The rotation whose −z looks from the camera at the target with world +z
// up; none when the camera sits on the target or looks straight up or down.
std::optional<Quat> look_at(const Vec3& eye, const Vec3& target) {
    const Vec3 back = eye - target;
    const float distance = korvane_math::norm(back);
    // Written as a negated comparison so that a NaN distance is refused as well.
    if (!(distance > 0.0f)) return std::nullopt;
    const Vec3 z = back * (1.0f / distance);
    // The length of side is the sine of the angle between the view direction and the vertical, so
    // it vanishes when looking straight up or down. For an eye at (2, 0, 0) and a target at the
    // origin, z is (1, 0, 0), x becomes (0, 1, 0) and y becomes (0, 0, 1).
    const Vec3 side = korvane_math::cross(Vec3{{0.0f, 0.0f, 1.0f}}, z);
    const float side_length = korvane_math::norm(side);
    if (!(side_length > 1e-6f)) return std::nullopt;
    const Vec3 x = side * (1.0f / side_length);
    const Vec3 y = korvane_math::cross(z, x);
    return korvane_math::quat_from_rotation(Mat3{{x[0], y[0], z[0], x[1], y[1], z[1], x[2], y[2], z[2]}});
}

// Where the target link's frame is in the world.
Vec3 target_point(const ApparentModel& apparent, uint64_t target, uint64_t low_link_count,
                  const std::vector<korvane_math::spatial::PluckerTransform>& transforms) {
    const LowLinkMap& map = apparent.link_low_maps.at(target);
    const auto& frame = transforms.at(low_link_of(map, low_link_count));
    Vec3 point = frame.position;
    // The offset is given in the low link's frame, so it is rotated into the world before it is
    // added. Mocap targets have no span and use the frame position as it is.
    if (const auto* span = std::get_if<LowLinkSpan>(&map.target); span && span->offset) {
        point = point + frame.rotation * span->offset->translation;
    }
    return point;
}

// Position smoothing that keeps a LookAtLink camera on its sphere around the
// target: the offset turns towards the desired one instead of cutting across.
Vec3 orbit(const Vec3& target, const Vec3& desired, const Vec3& current, float f) {
    const Vec3 a = desired - target;
    const Vec3 c = current - target;
    const float da = korvane_math::norm(a);
    const float dc = korvane_math::norm(c);
    // An offset this short has no usable direction to turn, and dc is a divisor below, so the
    // position is blended in a straight line.
    if (da < 1e-5f || dc < 0.001f) return desired * f + current * (1.0f - f);
    // Brings the current offset to the desired length, so the dot product below can be divided by
    // da * da to give a cosine. The clamp keeps rounding from pushing that cosine outside the
    // domain of acos.
    const Vec3 scaled = c * (da / dc);
    const float theta = std::acos(std::clamp(korvane_math::dot(a, scaled) / (da * da), -1.0f, 1.0f));
    // At an angle near 0 or pi the sine used as a divisor below is close to zero, so these cases
    // blend linearly.
    if (std::abs(theta) < 1e-6f || std::abs(std::numbers::pi_v<float> - theta) < 1e-6f) {
        return target + a * f + scaled * (1.0f - f);
    }
    const float s = std::sin(theta);
    return target + a * (std::sin(f * theta) / s) + c * (std::sin((1.0f - f) * theta) / s);
}

}  // namespace

CameraModel::CameraModel(Camera free, std::vector<Camera> list, float azimuth_deg, float elevation_deg)
    : free_camera(std::move(free)), cameras(std::move(list)), azimuth(azimuth_deg), elevation(elevation_deg) {
    for (size_t i = 0; i < cameras.size(); ++i) {
        // Unnamed cameras can be reached by index only and never collide. A repeated name is
        // fatal, since by_name could not tell the two apart.
        if (!cameras[i].name) continue;
        if (!by_name.emplace(*cameras[i].name, i).second) {
            velor_utils::fatal(fmt::format(kCameraNameNotUnique, *cameras[i].name));
        }
    }
}

std::vector<std::unique_ptr<velorin_core::data::AnyData>> CameraModel::on_require_data_plugins(
    const velorin_core::model::Model& model) const {
    // The initial link poses are optional. Without them, a camera on a link starts at its local
    // pose as if that were a world pose.
    const auto* links = model.try_get<velorin_hl::model::apparent::InitialLinkWorldPoses>();
    auto data = std::make_unique<CameraData>();
    data->poses.reserve(cameras.size());
    for (const Camera& camera : cameras) {
        Pose pose{camera.orientation, camera.position};
        if (camera.link && links != nullptr) {
            const auto& link = links->poses.at(*camera.link);
            // Link pose times local pose: the local position is turned by the link's rotation and
            // then shifted by its translation.
            pose = {link.rotation * camera.orientation, link.translation + rotate(link.rotation, camera.position)};
        }
        data->poses.push_back(pose);
    }
    std::vector<std::unique_ptr<velorin_core::data::AnyData>> out;
    out.push_back(std::move(data));
    return out;
}

Camera convert_kvr_camera(const kvr::visuals::Camera& camera, std::optional<uint64_t> link,
                          const ApparentModel& apparent) {
    Camera out;
    out.link = link;
    if (camera.track_target) {
        // A name that matches no link leaves track_target empty without an error. A LookAtLink
        // camera then gets no target and keeps the rotation it has.
        if (auto found = apparent.link_by_name.find(*camera.track_target); found != apparent.link_by_name.end()) {
            out.track_target = found->second;
        }
    }
    if (camera.resolution_x != 1 && camera.resolution_y != 1) {
        out.resolution = std::pair{camera.resolution_x, camera.resolution_y};
    }
    out.name = camera.name;
    out.orientation = camera.orientation;
    out.position = camera.position;
    out.fovy = camera.fovy;
    out.track_position_speed = camera.track_position_speed;
    out.track_rotation_speed = camera.track_rotation_speed;
    out.znear = camera.znear;
    out.zfar = camera.zfar;
    out.orthographic = camera.orthographic;
    out.depth_only = camera.depth_only;
    out.auto_batch_render = camera.auto_batch_render;
    out.segmentation = camera.segmentation;
    out.position_track = camera.position_track;
    out.rotation_track = camera.rotation_track;
    return out;
}

void UpdateCamerasStage::run(const velorin_core::pipeline::RunContext& context) {
    const auto& model = context.model;
    const float dt = model.get<velorin_core::model::Options>().timestep;
    const auto& tracks = model.get<LowTrackModel>().entries;
    const auto& list = model.get<CameraModel>().cameras;
    const auto& apparent = model.get<ApparentModel>();
    const uint64_t low_link_count = model.get<velorin_core::model::LowPhyScene>().link_count();
    const auto& transforms = context.data.get<velorin_core::data::GlobalTransforms>().transforms;
    auto& poses = context.data.get_mut<CameraData>().poses;

    // The shortest list sets the bound, so a data or model list of another length cannot cause an
    // index out of range.
    const size_t count = std::min({tracks.size(), list.size(), poses.size()});
    for (size_t i = 0; i < count; ++i) {
        const Camera& camera = list[i];
        // A camera free in both respects is left alone, so a pose set from elsewhere survives the
        // step.
        if (camera.position_track == PositionTrack::Free && camera.rotation_track == RotationTrack::Free) continue;
        const auto& frame = transforms.at(tracks[i].low_link);
        Pose& pose = poses[i];

        // The goal starts as the current position, so a camera with Free position tracking stays
        // where it is even when its rotation is tracked.
        Vec3 desired_position = pose.position;
        if (camera.position_track == PositionTrack::FixedLocal) {
            desired_position = frame.position + frame.rotation * tracks[i].position;
        } else if (camera.position_track == PositionTrack::FixedWorld) {
            // The offset keeps its world direction here. For a link at (1, 2, 0) turned 90 degrees
            // about z and an offset of (1, 0, 0), FixedWorld gives (2, 2, 0), while FixedLocal
            // gives (1, 3, 0).
            desired_position = frame.position + tracks[i].position;
        }

        Quat desired_rotation = pose.rotation;
        std::optional<Vec3> target;
        switch (camera.rotation_track) {
            case RotationTrack::FixedLocal:
                // Only this mode turns with the link, so only it needs the link's quaternion.
                desired_rotation = korvane_math::quat_from_rotation(frame.rotation) * tracks[i].rotation;
                break;
            case RotationTrack::FixedWorld:
                desired_rotation = tracks[i].rotation;
                break;
            case RotationTrack::LookAtLink:
                if (camera.track_target) {
                    target = target_point(apparent, *camera.track_target, low_link_count, transforms);
                    // Aims from the desired position, not the smoothed one. When no direction can
                    // be formed, the current rotation stays the goal.
                    desired_rotation = look_at(desired_position, *target).value_or(pose.rotation);
                }
                break;
            case RotationTrack::Free:
                break;
        }

        // A speed of zero or less means no smoothing: the pose jumps to its goal. With a step of
        // 0.01 and a speed of 5 the fraction is 0.05. The target has to be known by now, because
        // its presence selects orbit over the straight blend.
        if (camera.track_position_speed > 0.0f) {
            const float f = fraction(dt, camera.track_position_speed);
            pose.position = target ? orbit(*target, desired_position, pose.position, f)
                                   : desired_position * f + pose.position * (1.0f - f);
        } else {
            pose.position = desired_position;
        }
        pose.rotation = camera.track_rotation_speed > 0.0f
                            ? slerp(pose.rotation, desired_rotation, fraction(dt, camera.track_rotation_speed))
                            : desired_rotation;
    }
}

std::vector<velorin_hl::compile::PluginDep> CompileCameras::deps() const {
    return {velorin_hl::compile::dependency<velorin_hl::compile::linktree::CompileLinkTree>()};
}

velor_utils::Result<void, velorin_hl::compile::CompileError> CompileCameras::build(
    velorin_hl::compile::BuildContext& context) const {
    const auto& apparent = context.model.get<ApparentModel>();
    const auto& hierarchy = context.world.hierarchy;
    std::vector<Camera> list;
    for (const auto& camera : hierarchy.cameras) list.push_back(convert_kvr_camera(camera, std::nullopt, apparent));
    // Counts links in visiting order, including those without cameras. The number is used as an
    // index into link_low_maps, so the increment must run for every link.
    uint64_t link = 0;
    hierarchy.for_each_link([&](const kvr::multibody::link::Link& source) {
        for (const auto& camera : source.cameras) list.push_back(convert_kvr_camera(camera, link, apparent));
        ++link;
        return true;
    });

    const kvr::visuals::FreeCamera& free_source = context.world.free_camera;
    // The free camera takes just these settings from the scene. Its azimuth and elevation go to
    // CameraModel separately, and the remaining fields keep their defaults.
    Camera free;
    free.fovy = free_source.fovy;
    free.orthographic = free_source.orthographic;
    free.segmentation = Segmentation::Colorful;

    const uint64_t low_link_count = context.model.get<velorin_core::model::LowPhyScene>().link_count();
    LowTrackModel tracks;
    tracks.entries.reserve(list.size());
    for (const Camera& camera : list) tracks.entries.push_back(low_track(camera, apparent, low_link_count));

    // Must be read before the list is moved into CameraModel on the next line; the tracks above
    // are built from the list for the same reason.
    const bool any = !list.empty();
    context.model.add_module(CameraModel(free, std::move(list), free_source.azimuth, free_source.elevation));
    context.model.add_module(std::move(tracks));
    if (any) {
        using velorin_core::pipeline::forward::ForwardKinematic;
        // The stage reads GlobalTransforms, so it is registered with ForwardKinematic as its
        // dependency in both pipelines. Without cameras neither pipeline gets it.
        context.pipelines.step.add<UpdateCamerasStage, ForwardKinematic>();
        context.pipelines.forward_kinematic.add<UpdateCamerasStage, ForwardKinematic>();
    }
    return {};
}

// Gives null when the model has no CameraModel, so callers must test the result.
const CameraModel* cameras(const velorin_core::model::Model& model) { return model.try_get<CameraModel>(); }

CameraModel* cameras_mut(velorin_core::model::Model& model) { return model.try_get_mut<CameraModel>(); }

}  // namespace velorin::plugins::camera
