// One world's row of a compiled query: each canonical entry computed once,
// through the element views, into its own region.

#include <fmt/format.h>

#include <algorithm>

#include "velor_utils/fatal.hpp"
#include "velorin_actuator/low/data.hpp"
#include "velorin_collision/ext/query.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_hl/model/view/geometry.hpp"
#include "velorin_hl/model/view/geometry_velocity.hpp"
#include "velorin_py/query/sources.hpp"
#include "velorin_sensors/low/data.hpp"
#include "velorin_sensors/low/model.hpp"
#include "velorin_sensors/model/apparent.hpp"
#include "velorin_sites/model/site.hpp"

namespace velorin_py::query {

namespace {

using korvane_math::Quat;
using korvane_math::Vec3;
using velorin_core::data::DofKinematics;
using velorin_core::data::InstanceState;
using velorin_hl::model::view::Pose;
using velorin_hl::model::view::SceneTreeViewer;

// Both put overloads return the position just past what they wrote, which is how each places the
// next item without knowing its width.
float* put(float* out, const Vec3& v) { return std::copy_n(v.data, 3, out); }
// The components are listed by hand so that the buffer order is x, y, z, w whatever the member
// order of Quat is.
float* put(float* out, const Quat& q) {
    const float values[4] = {q.x, q.y, q.z, q.w};
    return std::copy_n(values, 4, out);
}

// Calls item once per index and moves out to the position it returns. Nothing here checks the end
// of the region: the floats written over all indices must add up to the entry's width.
template <class Item>
void each(std::span<const uint64_t> indices, float* out, Item&& item) {
    for (uint64_t index : indices) out = item(index, out);
}

// Copies count values from start, and stops the program if the block does not fit.
void copy_block(const std::vector<float>& values, uint64_t start, uint64_t count, float* out) {
    // Written as a subtraction because start + count could wrap around; the first test keeps the
    // subtraction from going below zero. With 10 values, start 8 and count 3 fail since 3 > 2,
    // while start 10 and count 0 pass and copy nothing.
    if (start > values.size() || count > values.size() - start)
        velor_utils::fatal(
            fmt::format("dof block [{}, {} + {}) outside {} values", start, start, count, values.size()));
    std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(start), count, out);
}

// Packs the values of the listed sensors without gaps, in the order of the list. Ranges [4, 7),
// [7, 7) and [0, 1) give 3 + 0 + 1 = 4 floats.
void fill_sensors(const velorin_core::model::Model& model, const InstanceState& world,
                  std::span<const uint64_t> sensors, float* out) {
    // Returning early means the sensor models and data are looked up only when a sensor is asked
    // for.
    if (sensors.empty()) return;
    const auto& apparent = model.get<velorin_sensors::model::ApparentSensorModel>();
    const auto& low = model.get<velorin_sensors::low::model::SensorModel>();
    const auto& values = world.get<velorin_sensors::low::data::SensorData>().values;
    for (uint64_t sensor : sensors) {
        const auto [start, end] = apparent.value_range(low, sensor);
        // A sensor without values adds nothing and leaves out where it is. The test also keeps the
        // unsigned end - start from wrapping.
        if (end > start) {
            copy_block(values, start, end - start, out);
            out += end - start;
        }
    }
}

// Writes one table entry for one world, starting at out. The kind decides how the payload is read:
// as a list of indices for most kinds, as a start and a count for the body kinds, and as index
// pairs for collisions. Whole-model positions and velocities do not read it at all.
void fill_entry(const CanonicalQuery& entry, const SceneTreeViewer& viewer, const InstanceState& world, float* out) {
    const auto& model = viewer.model();
    const std::span<const uint64_t> idx = entry.source.payload;
    const auto& dofs = world.get<DofKinematics>();
    auto link_pose = [&](uint64_t link) { return viewer.link(link).get_pose(world); };
    // The six velocity values hold the angular part at 0 to 2 and the linear part at 3 to 5; first
    // picks the half.
    auto link_velocity = [&](uint64_t link, size_t first) {
        const std::array<float, 6> velocity = viewer.link(link).get_vel(world);
        return Vec3{{velocity[first], velocity[first + 1], velocity[first + 2]}};
    };
    auto geom_pose = [&](uint64_t geom) {
        return velorin_hl::model::geometry::GeometryView(viewer, geom).get_pose(world);
    };
    auto site = [&](uint64_t index) { return velorin_sites::model::SiteView(model, index).get_world_transform(world); };
    switch (entry.source.kind) {
        case SourceKind::DofPosition:
            // The width of the entry serves as the count, so a plan wider than this world's
            // position array ends in the fatal error of copy_block.
            copy_block(dofs.pos, 0, entry.width, out);
            break;
        case SourceKind::DofVelocity:
            copy_block(dofs.vel, 0, entry.width, out);
            break;
        case SourceKind::BodyDofPosition:
            // The payload here is {start, count}, not a list: {7, 6} copies positions 7 to 12.
            copy_block(dofs.pos, idx[0], idx[1], out);
            break;
        case SourceKind::BodyDofVelocity:
            copy_block(dofs.vel, idx[0], idx[1], out);
            break;
        case SourceKind::ActuatorControls: {
            const auto& ctrls = world.get<velorin_actuator::low::data::ActuatorData>().ctrls;
            each(idx, out, [&](uint64_t a, float* o) {
                *o = ctrls.at(a);
                return o + 1;
            });
            break;
        }
        case SourceKind::LinkPosition:
            each(idx, out, [&](uint64_t l, float* o) { return put(o, link_pose(l).translation); });
            break;
        case SourceKind::LinkRotation:
            each(idx, out, [&](uint64_t l, float* o) { return put(o, link_pose(l).rotation); });
            break;
        case SourceKind::LinkLinearVelocity:
            each(idx, out, [&](uint64_t l, float* o) { return put(o, link_velocity(l, 3)); });
            break;
        case SourceKind::LinkAngularVelocity:
            each(idx, out, [&](uint64_t l, float* o) { return put(o, link_velocity(l, 0)); });
            break;
        case SourceKind::SensorValues:
            fill_sensors(model, world, idx, out);
            break;
        case SourceKind::LinkNetContactForces: {
            const std::span<float> region(out, entry.width);
            // The buffer is reused between runs, so the region is zeroed first and no force from
            // an earlier run can remain in it.
            std::fill(region.begin(), region.end(), 0.0f);
            if (auto filled = velorin_collision::ext::fill_link_net_contact_wrenches(model, world, idx, region);
                !filled)
                velor_utils::fatal(filled.error());
            break;
        }
        case SourceKind::GeomPosition:
            each(idx, out, [&](uint64_t g, float* o) { return put(o, geom_pose(g).translation); });
            break;
        case SourceKind::GeomRotation:
            each(idx, out, [&](uint64_t g, float* o) { return put(o, geom_pose(g).rotation); });
            break;
        case SourceKind::GeomLinearVelocity:
            each(idx, out, [&](uint64_t g, float* o) {
                return put(o, velorin_hl::model::view::geometry_linear_velocity(viewer, g, world));
            });
            break;
        case SourceKind::GeomAngularVelocity:
            each(idx, out, [&](uint64_t g, float* o) {
                return put(o, velorin_hl::model::view::geometry_angular_velocity(viewer, g, world));
            });
            break;
        case SourceKind::JointPosition:
        case SourceKind::JointQuaternion: {
            // The two kinds differ only in how many floats they read from the joint's first
            // position: with a position index of 7, a quaternion copies 7 to 10. It is copied in
            // the stored order and does not pass through put.
            const uint64_t width = entry.source.kind == SourceKind::JointPosition ? 1 : 4;
            each(idx, out, [&](uint64_t j, float* o) {
                copy_block(dofs.pos, viewer.low_scene().joints[viewer.joint(j).joint().low_joint].dof_pos_index, width,
                           o);
                return o + width;
            });
            break;
        }
        case SourceKind::JointVelocity:
        case SourceKind::JointAngularVelocity: {
            // Velocities have an index of their own because a quaternion joint takes 4 positions
            // but 3 velocities, so the two numberings drift apart after the first such joint.
            const uint64_t width = entry.source.kind == SourceKind::JointVelocity ? 1 : 3;
            each(idx, out, [&](uint64_t j, float* o) {
                copy_block(dofs.vel, viewer.low_scene().joints[viewer.joint(j).joint().low_joint].dof_vel_index, width,
                           o);
                return o + width;
            });
            break;
        }
        case SourceKind::SitePosition:
            each(idx, out, [&](uint64_t s, float* o) { return put(o, site(s).position); });
            break;
        case SourceKind::SiteRotation:
            each(idx, out,
                 [&](uint64_t s, float* o) { return put(o, velorin_hl::model::view::pose_quat(site(s).rotation)); });
            break;
        case SourceKind::GeomPairCollision: {
            // Built once per entry and world, then shared by all pairs of the entry.
            const velorin_collision::ext::ContactQuery contacts(model, world);
            // The payload is flat, two geometries per pair: {2, 5, 2, 9} asks about 2 with 5 and 2
            // with 9 and writes two floats, 1 for contact and 0 for none. Comparing k + 1 with the
            // size avoids a wrap on an empty payload.
            for (size_t k = 0; k + 1 < idx.size(); k += 2) {
                auto colliding = contacts.is_colliding(idx[k], idx[k + 1]);
                if (!colliding) velor_utils::fatal(colliding.error());
                *out++ = *colliding ? 1.0f : 0.0f;
            }
            break;
        }
    }
}

}  // namespace

// Entries need no particular order, since each carries its own offset into the row.
void fill_row(std::span<const CanonicalQuery> table, const SceneTreeViewer& viewer, const InstanceState& world,
              std::span<float> row) {
    for (const CanonicalQuery& entry : table) {
        // An entry without floats is skipped before its payload is read, so an empty selection
        // never reaches the switch.
        if (entry.width == 0) continue;
        // fill_entry gets a bare pointer and no row length, so the region has to be checked here.
        // With a row of 10 floats, offset 8 and width 3 fail because 3 > 2.
        if (entry.offset > row.size() || entry.width > row.size() - entry.offset)
            velor_utils::fatal("compiled query region outside its row");
        fill_entry(entry, viewer, world, row.data() + entry.offset);
    }
}

}  // namespace velorin_py::query
