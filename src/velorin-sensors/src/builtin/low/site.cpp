/*
 * Computes the pose, velocity and acceleration of points attached to links, expressed in world,
 * local or another frame's axes. A location is either a bare link, read from the simulation data,
 * or a sensor frame, read from the workspace, so the frame kinematics requested through the
 * compute flags must be filled in before the values are computed. Positions, orientations and
 * velocities form one batch; accelerations form another, because they also need link accelerations
 * and therefore run in the dynamics stage.
 */
#include "velorin_sensors/builtin/low/site.hpp"

#include "velor_utils/fatal.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_sensors/low/data.hpp"

namespace velorin_sensors::builtin::low::site {

namespace {

using korvane_math::Mat3;
using korvane_math::Vec3;
using velorin_sensors::low::data::SensorFrameKinematics;
using velorin_sensors::low::model::MotionVector;
using velorin_sensors::low::model::PluckerTransform;
namespace flags = velorin_sensors::low::model::compute_flags;

void write3(std::span<float> out, const Vec3& v) {
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
}

Vec3 column(const Mat3& m, size_t c) { return Vec3{{m(0, c), m(1, c), m(2, c)}}; }

// What a location reads: its world pose and its velocity in local and world axes.
struct Located {
    const std::vector<PluckerTransform>& links;
    const std::vector<MotionVector>& link_vels;
    const SensorFrameKinematics& frames;

    const PluckerTransform& pose(const SiteLocation& at) const {
        // The same number indexes different arrays depending on the tag, so `value` has no meaning
        // without it.
        return at.tag == SiteLocation::Tag::Frame ? frames.transforms.at(at.value) : links.at(at.value);
    }
    MotionVector local_vel(const SiteLocation& at) const {
        return at.tag == SiteLocation::Tag::Frame ? frames.local_vels.at(at.value) : link_vels.at(at.value);
    }
    MotionVector world_vel(const SiteLocation& at) const {
        if (at.tag == SiteLocation::Tag::Frame) return frames.global_vels.at(at.value);
        // Link velocities are stored in the link's own axes, so both parts are turned by the
        // link's rotation. Frames have their world velocities ready.
        const Mat3& r = links.at(at.value).rotation;
        const MotionVector& v = link_vels.at(at.value);
        return {r * v.angular, r * v.linear};
    }
};

}  // namespace

void SiteKinematicsSensorBatch::add(SiteKinematicsSensor record) {
    compute_flags |= flags::kFrameTransforms;
    // Flags accumulate over the batch, so one velocity sensor is enough to request frame
    // velocities for all of it.
    if (record.quantity == FrameQuantity::LinearVelocity || record.quantity == FrameQuantity::AngularVelocity) {
        compute_flags |= flags::kFrameTransforms | flags::kFrameLocalVels | flags::kFrameGlobalVels;
    }
    push(record);
}

uint8_t SiteKinematicsSensorBatch::sensor_stage() const {
    namespace stage = velorin_sensors::low::model::sensor_stage;
    return (compute_flags & (flags::kLinkAccelerations | flags::kContactForces)) != 0 ? stage::kDynamics
                                                                                      : stage::kKinematics;
}

void SiteKinematicsSensorBatch::compute_sensor_values(SensorComputeContext& context) const {
    const Located located{context.data.get<velorin_core::data::GlobalTransforms>().transforms,
                          context.data.get<velorin_core::data::LinkKinematics>().velocities,
                          context.workspace.get<SensorFrameKinematics>()};
    const auto& frames = located.frames;
    for (size_t i = 0; i < batch.sensors.size(); ++i) {
        const SiteKinematicsSensor& s = batch.sensors[i];
        const auto [start, end] = batch.range(i);
        const std::span<float> out = context.values.subspan(start, end - start);
        const PluckerTransform& object = located.pose(s.location);
        const RefTo::Tag ref = s.reference.tag;
        // Null unless the reference is a frame, so the `if (frame)` tests below also serve as
        // tests of the tag.
        const PluckerTransform* frame = ref == RefTo::Tag::Frame ? &frames.transforms.at(s.reference.value) : nullptr;
        switch (s.quantity) {
            case FrameQuantity::Position:
                // With a local reference neither line writes, and the output keeps what it held.
                if (ref == RefTo::Tag::World) write3(out, object.position);
                // The offset is formed in world axes and then turned into the reference's. An
                // object at (3, 0, 0) and a reference at (1, 0, 0) turned a quarter about z give
                // (2, 0, 0), then (0, -2, 0).
                if (frame) write3(out, transpose_mul(frame->rotation, object.position - frame->position));
                break;
            case FrameQuantity::Quaternion: {
                // Identity is the answer for a local reference, as an object has no rotation
                // relative to itself.
                korvane_math::Quat q = korvane_math::Quat::identity();
                if (ref == RefTo::Tag::World) q = korvane_math::quat_from_rotation(object.rotation);
                if (frame) q = korvane_math::quat_from_rotation(transpose(frame->rotation) * object.rotation);
                out[0] = q.x;
                out[1] = q.y;
                out[2] = q.z;
                out[3] = q.w;
                break;
            }
            case FrameQuantity::LinearVelocity:
            case FrameQuantity::AngularVelocity: {
                const bool linear = s.quantity == FrameQuantity::LinearVelocity;
                const auto pick = [linear](const MotionVector& v) { return linear ? v.linear : v.angular; };
                if (ref == RefTo::Tag::World) write3(out, pick(located.world_vel(s.location)));
                if (ref == RefTo::Tag::Local) write3(out, pick(located.local_vel(s.location)));
                if (frame) {
                    // Both velocities must be in world axes when subtracted, because the two
                    // frames may be turned differently; the difference is turned into the
                    // reference's axes afterwards.
                    const Vec3 relative =
                        pick(located.world_vel(s.location)) - pick(frames.global_vels.at(s.reference.value));
                    write3(out, transpose_mul(frame->rotation, relative));
                }
                break;
            }
            case FrameQuantity::XAxis:
            case FrameQuantity::YAxis:
            case FrameQuantity::ZAxis: {
                // Relies on XAxis, YAxis and ZAxis being consecutive enumerators: YAxis gives 1,
                // the second column of the rotation.
                const size_t axis = static_cast<size_t>(s.quantity) - static_cast<size_t>(FrameQuantity::XAxis);
                if (ref == RefTo::Tag::World) write3(out, column(object.rotation, axis));
                if (ref == RefTo::Tag::Local) write3(out, Vec3::unit(axis));
                if (frame) write3(out, column(transpose(frame->rotation) * object.rotation, axis));
                break;
            }
        }
    }
}

// Asks for what compute_sensor_values reads, so a new input there needs its flag here. An empty
// batch asks for nothing.
uint8_t SiteDynamicsSensorBatch::get_prev_compute_flags() const {
    return batch.sensors.empty() ? 0 : flags::kFrameTransforms | flags::kLinkAccelerations;
}

// An empty batch reports the kinematics stage, so it does not call for dynamics by itself.
uint8_t SiteDynamicsSensorBatch::sensor_stage() const {
    namespace stage = velorin_sensors::low::model::sensor_stage;
    return batch.sensors.empty() ? stage::kKinematics : stage::kDynamics;
}

void SiteDynamicsSensorBatch::compute_sensor_values(SensorComputeContext& context) const {
    if (batch.sensors.empty()) return;
    if (!context.link_accelerations) velor_utils::fatal(kLinkAccelerationsRequired);
    const std::span<const MotionVector> accelerations = *context.link_accelerations;
    const auto& links = context.data.get<velorin_core::data::GlobalTransforms>().transforms;
    const auto& frames = context.workspace.get<SensorFrameKinematics>();
    const auto& velocities = context.data.get<velorin_core::data::LinkKinematics>().velocities;
    const auto& sensor_frames = context.sensor_model.frames;
    // The acceleration of the point itself: the spatial acceleration's linear
    // part at the point plus ω × v, the centripetal part that a point turning
    // with its link has and the spatial form leaves out.
    const auto point_acceleration = [&](uint64_t link, const Vec3& at) {
        const MotionVector& acc = accelerations[link];
        const MotionVector& vel = velocities.at(link);
        // Every term is in the link's axes. For a link spinning in place with ω = (0, 0, 2) and a
        // point at (1, 0, 0), ω × at is (0, 2, 0) and ω × that is (-4, 0, 0), which points back at
        // the axis with size ω²r.
        return acc.linear + cross(acc.angular, at) + cross(vel.angular, vel.linear + cross(vel.angular, at));
    };
    for (size_t i = 0; i < batch.sensors.size(); ++i) {
        const SiteDynamicsSensor& s = batch.sensors[i];
        Vec3 a;
        const Mat3* rotation;
        if (s.location.tag == SiteLocation::Tag::Frame) {
            const auto& frame = sensor_frames.at(s.location.value);
            // The acceleration comes out in link axes, and the frame's local rotation turns it
            // into the sensor's. `rotation` is then the matching step from sensor axes to world,
            // so the two must be set together.
            a = transpose_mul(frame.local.rotation, point_acceleration(frame.link, frame.local.position));
            rotation = &frames.transforms.at(s.location.value).rotation;
        } else {
            // A bare link is measured at its origin, which leaves the linear part plus ω × v.
            a = point_acceleration(s.location.value, Vec3::zero());
            rotation = &links.at(s.location.value).rotation;
        }
        // A local reference passes both tests untouched, since the value is already in the
        // sensor's axes.
        if (s.reference.tag == RefTo::Tag::World) a = *rotation * a;
        if (s.reference.tag == RefTo::Tag::Frame) {
            // The change of axes goes through world. It turns the vector and does not subtract the
            // reference's own acceleration.
            a = transpose_mul(frames.transforms.at(s.reference.value).rotation, *rotation * a);
        }
        const auto [start, end] = batch.range(i);
        write3(context.values.subspan(start, end - start), a);
    }
}

}  // namespace velorin_sensors::builtin::low::site
