/*
 * Sums, for each sensor site, the normal forces of the contacts whose ray along the contact normal
 * meets the site's volume. The contacts are indexed by collider, looked up for the colliders a
 * sensor lists, and moved into site coordinates for the ray test. The flags gathered by add decide
 * the stage and ask for frame transforms. Records therefore have to go in before the batch is
 * handed to SensorBatches, which reads the stage once.
 */
#include "velorin_sensors/builtin/low/touch.hpp"

#include <limits>

#include "phys_raycast/primitive_raycast.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_sensors/low/contacts.hpp"
#include "velorin_sensors/low/data.hpp"

namespace velorin_sensors::builtin::low::touch {

namespace {

using korvane_math::Vec3;
using velorin_sensors::low::model::SiteLocation;
namespace flags = velorin_sensors::low::model::compute_flags;

// Capsules and cylinders of a site extend along its z axis, those of the
// ray-cast shapes along y: a quarter turn about x maps one onto the other.
Vec3 site_to_shape(SiteShape shape, const Vec3& v) {
    const bool along_z = shape == SiteShape::Capsule || shape == SiteShape::Cylinder;
    // The site's z axis (0, 0, 1) becomes the shape's y axis (0, 1, 0). Ray origin and direction
    // must both take this turn, or the ray would no longer match the volume.
    return along_z ? Vec3{{v[0], v[2], -v[1]}} : v;
}

phys_geom::Primitive site_volume(const TouchSensor& s) {
    switch (s.shape) {
        case SiteShape::Sphere:
            return phys_geom::Sphere{s.size[0]};
        case SiteShape::Capsule:
            return phys_geom::Capsule{s.size[1], s.size[0]};
        case SiteShape::Cylinder:
            return phys_geom::Cylinder{s.size[1], s.size[0]};
        case SiteShape::Box:
            break;
    }
    return phys_geom::Cuboid{Vec3{{s.size[0], s.size[1], s.size[2]}}};
}

}  // namespace

void TouchSensorBatch::add(TouchSensor record) {
    compute_flags |= flags::kContactForces;
    if (record.location.tag == SiteLocation::Tag::Frame) compute_flags |= flags::kFrameTransforms;
    push(std::move(record));
}

uint8_t TouchSensorBatch::sensor_stage() const {
    namespace stage = velorin_sensors::low::model::sensor_stage;
    // One added record is enough for kDynamics, since add sets kContactForces.
    return (compute_flags & (flags::kLinkAccelerations | flags::kContactForces)) != 0 ? stage::kDynamics
                                                                                      : stage::kKinematics;
}

void TouchSensorBatch::compute_sensor_values(velorin_sensors::low::model::SensorComputeContext& context) const {
    const velorin_sensors::low::contacts::ContactReader contacts(context.model, context.data);
    // An early return still reports zeros, because run_batches clears the block first.
    if (batch.sensors.empty() || !contacts.present() || contacts.size() == 0) return;
    auto by_collider = context.pools.take<velorin_sensors::low::contacts::ContactIndex>();
    by_collider->build_by_collider(contacts);
    const auto& links = context.data.get<velorin_core::data::GlobalTransforms>().transforms;
    const auto* frames = context.workspace.try_get<velorin_sensors::low::data::SensorFrameKinematics>();
    const auto& sensor_frames = context.sensor_model.frames;
    constexpr float kUnlimited = std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < batch.sensors.size(); ++i) {
        const TouchSensor& s = batch.sensors[i];
        const bool on_frame = s.location.tag == SiteLocation::Tag::Frame;
        // A frame site relies on the transforms that the kinematics stage fills when
        // kFrameTransforms is set.
        const auto& pose = on_frame ? frames->transforms.at(s.location.value) : links.at(s.location.value);
        const uint64_t site_link = on_frame ? sensor_frames.at(s.location.value).link : s.location.value;
        const phys_geom::Primitive volume = site_volume(s);
        float total = 0.0f;
        for (const uint64_t collider : s.colliders) {
            for (const auto& [key, index] : by_collider->find(collider)) {
                const auto contact = contacts[index];
                if (!contact.has_force) continue;
                // The tangential part drops out: normal (0, 0, 1) with force (1, 0, 5) gives 5.
                const float normal_force = dot(contact.normal, contact.force);
                if (normal_force <= 0.0f) continue;  // a NaN is not skipped
                // A collider without an owning link yields nullopt, which equals no link index, so
                // the normal then keeps its sign.
                const bool reversed = contacts.owner_link(contact.collider_b) == site_link;
                const Vec3 direction = reversed ? -contact.normal : contact.normal;
                const phys_raycast::Ray ray{
                    site_to_shape(s.shape, transpose_mul(pose.rotation, contact.position - pose.position)),
                    site_to_shape(s.shape, transpose_mul(pose.rotation, direction))};
                // The ray has no length limit, so a contact outside the volume counts too if its
                // ray reaches it, and with its full normal force.
                if (phys_raycast::raycast(volume, ray, false, kUnlimited)) total += normal_force;
            }
        }
        context.values[batch.range(i).first] = total;
    }
}

}  // namespace velorin_sensors::builtin::low::touch
