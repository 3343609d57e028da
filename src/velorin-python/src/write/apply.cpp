// One compiled write applied to one world from its buffer row, through the
// element views and the actuator overrides.

#include <cmath>

#include "korvane_math/quaternion_row.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin_actuator/ext.hpp"
#include "velorin_actuator/parameter_overrides.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_hl/model/view/geometry.hpp"
#include "velorin_py/model/rotate.hpp"
#include "velorin_py/write/sources.hpp"

namespace velorin_py::write {

namespace {

using korvane_math::Vec3;
using velorin_core::data::DofKinematics;
using velorin_core::data::InstanceState;
using velorin_hl::model::view::SceneTreeViewer;

// Compared with a sum of squares, so it stands for a norm of about 1e-6. A row of length 1e-3
// (squared 1e-6) passes, one of length 1e-7 (squared 1e-14) does not.
inline constexpr float kSmallestSquaredNorm = 1e-12f;

// Reads four values without a bounds check; the caller passes the four-element array made by
// normalised.
korvane_math::Quat quaternion(std::span<const float> values) { return {values[0], values[1], values[2], values[3]}; }

// A floating base's orientation or a mocap's pose rotation, from a row that
// writable_quaternion passed.
std::array<float, 4> normalised(std::span<const float, 4> q) {
    const korvane_math::Quat unit = korvane_math::normalised_quaternion(q.data()).value_or(korvane_math::Quat{});
    return {unit.x, unit.y, unit.z, unit.w};
}

// Reads the current pose, replaces the parts whose pointer is not null and writes the whole pose
// back. A position field and a rotation field for the same mocap can therefore be applied one
// after the other without undoing each other.
void write_mocap(const SceneTreeViewer& viewer, InstanceState& world, uint64_t body, const Vec3* position,
                 const korvane_math::Quat* rotation) {
    const auto view = viewer.body(body);
    velorin_hl::model::view::Pose pose = view.get_pose(world);
    if (position != nullptr) pose.translation = *position;
    if (rotation != nullptr) pose.rotation = *rotation;
    // The pose belongs to the body's root link. apply has no way to return an error, so a failed
    // write ends the process.
    if (auto written = viewer.link(view.body().root_link).set_pose_unchecked(world, pose); !written)
        velor_utils::fatal(written.error());
}

// ω in world axes turned into the frame of the body's (normalised) orientation.
Vec3 world_to_local(std::span<const float> orientation, const Vec3& omega) {
    // The stored orientation is scaled to unit length before it is used for rotating. Its norm is
    // a divisor and must not be zero.
    const float norm = std::sqrt(orientation[0] * orientation[0] + orientation[1] * orientation[1] +
                                 orientation[2] * orientation[2] + orientation[3] * orientation[3]);
    const korvane_math::Quat unit{orientation[0] / norm, orientation[1] / norm, orientation[2] / norm,
                                  orientation[3] / norm};
    // Applies the inverse rotation. For a body turned 90 degrees about z, a world ω of (1, 0, 0)
    // becomes (0, -1, 0) in the body's frame.
    return model::rotate_back(unit, omega);
}

}  // namespace

// Tells whether a row can be turned into a rotation. apply asks this before normalising and leaves
// the target alone on false; an all-zero row is refused because its sum, 0, is below the limit.
bool writable_quaternion(std::span<const float, 4> q) {
    for (float value : q) {
        // Infinity has to be refused here, because its square would pass the sum test below.
        if (!std::isfinite(value)) return false;
    }
    // A row whose squares overflow is no tiny row: it keeps its direction.
    return q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3] >= kSmallestSquaredNorm;
}

// Handles all targets of one write for one world. The targets' values lie one after another in the
// row, width values each, starting at write.offset.
void apply(const CompiledWrite& write, const SceneTreeViewer& viewer, InstanceState& world,
           std::span<const float> row) {
    const uint64_t width = target_width(write.kind);
    const auto& model = viewer.model();
    // The first test keeps the unsigned subtraction in the second from wrapping. With a row of 10
    // values, offset 4 and two targets of width 3, 6 is compared with 6 and the write passes.
    if (write.offset > row.size() || write.targets.size() * width > row.size() - write.offset)
        velor_utils::fatal("compiled write region outside its row");
    for (size_t k = 0; k < write.targets.size(); ++k) {
        const WriteTarget& target = write.targets[k];
        // With offset 4 and width 3, target 1 starts at 4 + 1 * 3 = 7 and takes values 7 to 9.
        const std::span<const float> v = row.subspan(write.offset + k * width, width);
        switch (write.kind) {
            case WriteSourceKind::ActuatorCtrls:
                velorin_actuator::ext::set_actuator_ctrls(world, v, target.first);
                break;
            case WriteSourceKind::BodyPosition: {
                // For body poses, first tells the two cases apart: 0 means a floating base whose
                // position starts at index second, any other value means a mocap whose body is
                // second.
                if (target.first == 0) {
                    world.get_mut<DofKinematics>().set_pos(target.second, v);
                } else {
                    const Vec3 position{{v[0], v[1], v[2]}};
                    write_mocap(viewer, world, target.second, &position, nullptr);
                }
                break;
            }
            case WriteSourceKind::BodyRotation:
            case WriteSourceKind::JointQuaternion: {
                const std::span<const float, 4> q(v.data(), 4);
                // Leaves only the switch, so the loop goes on with the write's next target.
                if (!writable_quaternion(q)) break;
                const std::array<float, 4> unit = normalised(q);
                // Has to be tested before first is compared with 0. A joint quaternion keeps its
                // position index in first, and index 0 would otherwise be taken for the floating
                // base case.
                if (write.kind == WriteSourceKind::JointQuaternion) {
                    world.get_mut<DofKinematics>().set_pos(target.first, unit);
                } else if (target.first == 0) {
                    // The orientation follows the three translation values: a base at index 7 has
                    // its quaternion at 10 to 13.
                    world.get_mut<DofKinematics>().set_pos(target.second + 3, unit);
                } else {
                    const korvane_math::Quat rotation = quaternion(unit);
                    write_mocap(viewer, world, target.second, nullptr, &rotation);
                }
                break;
            }
            case WriteSourceKind::BodyLinearVelocity:
            case WriteSourceKind::BodyJointVelocity:
            case WriteSourceKind::JointAngularVelocity: {
                // These kinds are copied unchanged into the velocity array from index first.
                // std::copy checks no bounds, so the compiled index and width must fit the array.
                auto& velocities = world.get_mut<DofKinematics>().vel;
                std::copy(v.begin(), v.end(), velocities.begin() + static_cast<std::ptrdiff_t>(target.first));
                break;
            }
            case WriteSourceKind::BodyAngularVelocity: {
                auto& dofs = world.get_mut<DofKinematics>();
                // Here first indexes velocities and second indexes positions. The orientation is
                // the one stored at this moment, so a rotation field earlier in the plan affects
                // the conversion and a later one does not.
                const Vec3 local = world_to_local(std::span<const float>(dofs.pos).subspan(target.second + 3, 4),
                                                  Vec3{{v[0], v[1], v[2]}});
                // The angular part comes after the three linear values of the same base.
                std::copy_n(local.data, 3, dofs.vel.begin() + static_cast<std::ptrdiff_t>(target.first + 3));
                break;
            }
            case WriteSourceKind::BodyJointPosition:
                world.get_mut<DofKinematics>().set_pos(target.first, v);
                break;
            case WriteSourceKind::ActuatorKpOverride:
                velorin_actuator::set_kp_override(model, world, target.first, v[0]);
                break;
            case WriteSourceKind::ActuatorDampingOverride:
                velorin_actuator::set_damping_override(model, world, target.first, v[0]);
                break;
            case WriteSourceKind::LinkMassOverride:
                viewer.link(target.first).override_mass(world, v[0]);
                break;
            case WriteSourceKind::LinkCenterOfMassOverride:
                viewer.link(target.first).override_center_of_mass(world, Vec3{{v[0], v[1], v[2]}});
                break;
            case WriteSourceKind::GeomFrictionOverride:
                velorin_hl::model::geometry::GeometryView(viewer, target.first)
                    .set_friction_override(world, {v[0], v[1], v[2]});
                break;
        }
    }
}

}  // namespace velorin_py::write
