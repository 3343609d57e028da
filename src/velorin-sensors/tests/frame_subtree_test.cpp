// Frame and subtree sensors against closed forms: a hinged arm turning at a
// known rate, a body at rest under gravity, a free body and a two-body chain.

#include <gtest/gtest.h>

#include <cmath>

#include "support.hpp"
#include "velorin_core/model/link.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/model/subtree.hpp"

namespace velorin_sensors_test {
namespace {

namespace ks = kvr::sensor;
using T = ks::FrameSensorType;

// The arm turns about a vertical axis and both sites lie 1 from it, so the speed of a site equals
// the turning rate, and gravity has no effect on the joint.
constexpr std::string_view kArm = R"(
<mujoco><worldbody>
  <body name="arm" pos="0 0 0.5"><joint type="hinge" axis="0 0 1"/>
    <geom type="sphere" size="0.05"/>
    <site name="tip" pos="1 0 0"/><site name="tip2" pos="1 0 0"/></body>
</worldbody></mujoco>)";

// Crosses seven quantities with three references: the world, the sensor's own frame, and a second
// site at the same place. A sensor's name is the quantity followed by the suffix of its reference.
TEST(FrameSensors, ArmTurningAboutZReportsItsClosedForms) {
    auto world = load(kArm);
    const auto world_ref = ks::FrameSensorRef{ks::frame_sensor_ref::World{}};
    const auto local_ref = ks::FrameSensorRef{ks::frame_sensor_ref::Local{}};
    const auto tip_ref = make::object_ref(make::site("tip2"));
    const std::pair<const char*, T> quantities[] = {{"pos", T::FramePos},
                                                    {"quat", T::FrameQuat},
                                                    {"linvel", T::FrameLinVel},
                                                    {"angvel", T::FrameAngVel},
                                                    {"x", T::XAxis},
                                                    {"y", T::YAxis},
                                                    {"z", T::ZAxis}};
    for (const auto& [name, type] : quantities) {
        for (const auto& [suffix, ref] :
             {std::pair{"", world_ref}, std::pair{"_local", local_ref}, std::pair{"_self", tip_ref}}) {
            world.sensors.frame.push_back(make::frame(std::string(name) + suffix, make::site("tip"), type, ref));
        }
    }
    SensorWorld w(compile(world));
    const float theta = 0.7f, omega = 2.0f;
    w.pos()[0] = theta;
    w.vel()[0] = omega;
    // Evaluates the state as set, without advancing it, so the closed forms can use theta and
    // omega directly.
    w.forward();
    const float c = std::cos(theta), s = std::sin(theta);
    struct Case {
        const char* name;
        std::vector<float> want;
    };
    // Local and self differ for velocities. Local only turns the world velocity into the site's
    // axes, so (-2s, 2c, 0) becomes (0, 2, 0). Self measures against a frame that moves along, so
    // nothing remains. Quaternions are written x, y, z, w.
    const Case cases[] = {
        {"pos", {c, s, 0.5f}},
        {"quat", {0, 0, std::sin(theta / 2), std::cos(theta / 2)}},
        {"linvel", {-omega * s, omega * c, 0}},
        {"angvel", {0, 0, omega}},
        {"x", {c, s, 0}},
        {"y", {-s, c, 0}},
        {"z", {0, 0, 1}},
        // in its own frame: the origin, no turn, the unit axes, the velocity in local axes
        {"pos_local", {0, 0, 0}},
        {"quat_local", {0, 0, 0, 1}},
        {"linvel_local", {0, omega, 0}},
        {"angvel_local", {0, 0, omega}},
        {"x_local", {1, 0, 0}},
        {"y_local", {0, 1, 0}},
        // against a frame at the same place: nothing
        {"pos_self", {0, 0, 0}},
        {"quat_self", {0, 0, 0, 1}},
        {"linvel_self", {0, 0, 0}},
        {"angvel_self", {0, 0, 0}},
        {"z_self", {0, 0, 1}},
    };
    for (const Case& k : cases) expect_values(w.sensor(k.name), k.want, 1e-5f, k.name);
}

// The sensor reads acceleration minus gravity, as an accelerometer does: a body held still shows
// +9.81 upwards, and 0 once gravity is switched off.
TEST(FrameSensors, LinearAccelerationOfABodyAtRestIsMinusGravity) {
    auto world = load(kArm);
    world.sensors.frame.push_back(make::frame("acc", make::site("tip"), T::FrameLinAcc));
    world.sensors.frame.push_back(
        make::frame("acc_local", make::link("arm"), T::FrameLinAcc, ks::frame_sensor_ref::Local{}));
    for (const bool gravity : {true, false}) {
        // Compiled inside the loop because each model is moved into its SensorWorld.
        auto model = compile(world);
        model.get_mut<velorin_core::model::Options>().disable_gravity = !gravity;
        SensorWorld w(std::move(model));
        w.pos()[0] = 1.0f;  // turned, so that local and world axes differ in x and y only
        // The joint has no velocity and gravity gives no torque about its vertical axis, so the
        // arm is still at rest after these steps.
        w.step(3);
        const float g = gravity ? 9.81f : 0.0f;
        expect_values(w.sensor("acc"), {0, 0, g}, 1e-4f, "world");
        expect_values(w.sensor("acc_local"), {0, 0, g}, 1e-4f, "local");
    }
}

// Adds the spin to the rest case. With omega 3 the centripetal part has size 9, about -6.88 in x
// and -5.80 in y at theta 0.7.
TEST(FrameSensors, LinearAccelerationOfASpinningArmPointsToTheAxis) {
    auto world = load(kArm);
    world.sensors.frame.push_back(make::frame("acc", make::site("tip"), T::FrameLinAcc));
    SensorWorld w(compile(world));
    const float theta = 0.7f, omega = 3.0f;
    w.pos()[0] = theta;
    w.vel()[0] = omega;
    // A single step, since the expected values use the angle as set and further steps would turn
    // the arm away from it.
    w.step();
    // centripetal, −ω²·r toward the axis, and −g
    expect_values(w.sensor("acc"), {-omega * omega * std::cos(theta), -omega * omega * std::sin(theta), 9.81f}, 1e-3f);
}

// The body is tilted, its centre of mass lies off the link origin and the site lies off both.
// Without spin all its points fall with g, so acceleration minus gravity vanishes wherever the
// site is.
TEST(FrameSensors, LinearAccelerationInFreeFallIsZero) {
    auto world = load(R"(
<mujoco><worldbody><body name="b" pos="0 0 1" euler="0.4 0.2 0"><freejoint/>
  <inertial pos="0.1 0 0" mass="1" diaginertia="0.1 0.1 0.1"/><site name="s" pos="0.2 0.1 0"/>
</body></worldbody></mujoco>)");
    world.sensors.frame.push_back(make::frame("acc", make::site("s"), T::FrameLinAcc));
    SensorWorld w(compile(world));
    w.step(5);
    expect_values(w.sensor("acc"), {0, 0, 0}, 1e-3f);
}

TEST(SubtreeSensors, FreeBodyMatchesItsClosedForms) {
    auto world = load(R"(
<mujoco><worldbody><body name="b" pos="0 0 1"><freejoint/>
  <inertial pos="0.1 0.2 -0.1" mass="2" diaginertia="0.1 0.2 0.3"/><geom type="sphere" size="0.1" contype="0" conaffinity="0"/>
</body></worldbody></mujoco>)");
    for (const auto type : {ks::SubtreeSensorType::Com, ks::SubtreeSensorType::LinVel, ks::SubtreeSensorType::AngMom}) {
        // The enum value serves as the name. The checks below read "0" as centre of mass, "1" as
        // linear velocity and "2" as angular momentum, so they depend on the order of that enum.
        world.sensors.subtree.push_back({std::to_string(static_cast<int>(type)), "b", type});
    }
    auto model = compile(world);
    model.get_mut<velorin_core::model::Options>().disable_gravity = true;
    SensorWorld w(std::move(model));
    // Coordinates: translation (3), then the rotation quaternion x, y, z, w; velocities: linear (world), angular
    // (body).
    const korvane_math::Quat q = korvane_math::Quat::from_axis_angle(Vec3{{0.6f, 0.0f, 0.8f}}, 0.9f);
    const float pos[] = {0.3f, -0.2f, 1.0f, q.x, q.y, q.z, q.w};
    const float vel[] = {0.5f, 0.1f, -0.3f, 1.0f, -2.0f, 0.5f};
    std::copy(std::begin(pos), std::end(pos), w.pos().begin());
    std::copy(std::begin(vel), std::end(vel), w.vel().begin());
    w.forward();
    const korvane_math::Mat3 r = q.rotation_matrix();
    // The centre of mass is fixed in the body at (0.1, 0.2, -0.1), so this offset turns with it.
    // It enters both the position and the cross(omega, c_world) part of the velocity.
    const Vec3 c_world = r * Vec3{{0.1f, 0.2f, -0.1f}};
    const Vec3 omega_body{{1.0f, -2.0f, 0.5f}};
    const Vec3 omega = r * omega_body;
    const Vec3 com = Vec3{{0.3f, -0.2f, 1.0f}} + c_world;
    const Vec3 lin = Vec3{{0.5f, 0.1f, -0.3f}} + cross(omega, c_world);
    // The inertia is diagonal in body axes, so the product is formed there, (0.1, -0.4, 0.15), and
    // then turned to the world. It is taken about the centre of mass, so the linear velocity adds
    // nothing.
    const Vec3 ang = r * Vec3{{0.1f * omega_body[0], 0.2f * omega_body[1], 0.3f * omega_body[2]}};
    expect_values(w.sensor("0"), {com[0], com[1], com[2]}, 1e-5f, "com");
    expect_values(w.sensor("1"), {lin[0], lin[1], lin[2]}, 1e-5f, "linvel");
    expect_values(w.sensor("2"), {ang[0], ang[1], ang[2]}, 1e-5f, "angmom");
}

// Masses of 1 and 3 on two sliding joints, along x and y. Neither link can rotate, so any angular
// momentum comes from the links moving relative to their common centre.
constexpr std::string_view kChain = R"(
<mujoco><worldbody><body name="root" pos="0 0 1"><joint type="slide" axis="1 0 0"/>
  <inertial pos="0 0 0" mass="1" diaginertia="0.1 0.1 0.1"/>
  <body name="child" pos="1 0 0"><joint type="slide" axis="0 1 0"/>
    <inertial pos="0 0 0.5" mass="3" diaginertia="0.1 0.1 0.1"/></body>
</body></worldbody></mujoco>)";

TEST(SubtreeSensors, ChainMovingTogetherHasTheMeanCentreAndNoSpin) {
    auto world = load(kChain);
    for (const auto type : {ks::SubtreeSensorType::Com, ks::SubtreeSensorType::LinVel, ks::SubtreeSensorType::AngMom}) {
        world.sensors.subtree.push_back({"root" + std::to_string(static_cast<int>(type)), "root", type});
        world.sensors.subtree.push_back({"child" + std::to_string(static_cast<int>(type)), "child", type});
    }
    SensorWorld w(compile(world));
    // Only the root joint moves. It carries the child along at the same velocity, so nothing moves
    // relative to the common centre and the angular momentum is zero.
    w.vel()[0] = 2.0f;
    w.forward();
    // (1·(0, 0, 1) + 3·(1, 0, 1.5)) / 4
    expect_values(w.sensor("root0"), {0.75f, 0.0f, 1.375f}, 1e-5f, "root com");
    expect_values(w.sensor("root1"), {2, 0, 0}, 1e-5f, "root linvel");
    expect_values(w.sensor("root2"), {0, 0, 0}, 1e-5f, "root angmom");
    expect_values(w.sensor("child0"), {1, 0, 1.5f}, 1e-5f, "child com");

    // Sliding apart: the orbital momentum of the two about their common centre.
    w.vel() = {1.0f, 2.0f};
    w.forward();
    // masses 1 at (0, 0, 1) moving (1, 0, 0); 3 at (1, 0, 1.5) moving (1, 2, 0)
    const Vec3 com{{0.75f, 0.0f, 1.375f}};
    // The mass-weighted mean of the velocities: (1·(1, 0, 0) + 3·(1, 2, 0)) / 4 = (1, 1.5, 0).
    const Vec3 v_com{{1.0f, 1.5f, 0.0f}};
    // The root link gives (-0.5625, 0, 1.125) and the child (-0.1875, 0, 0.375), together (-0.75,
    // 0, 1.5).
    const Vec3 l = 1.0f * cross(Vec3{{0, 0, 1}} - com, Vec3{{1, 0, 0}} - v_com) +
                   3.0f * cross(Vec3{{1, 0, 1.5f}} - com, Vec3{{1, 2, 0}} - v_com);
    expect_values(w.sensor("root1"), {v_com[0], v_com[1], v_com[2]}, 1e-5f, "apart linvel");
    expect_values(w.sensor("root2"), {l[0], l[1], l[2]}, 1e-5f, "apart angmom");
}

// A subtree without mass has no defined centre, since the mean would divide by zero. The sensors
// are expected to report plain zeros there, not NaN.
TEST(SubtreeSensors, MasslessLinksCarryNoMomentumAndMasslessSubtreesReportZeros) {
    auto world = load(kChain);
    for (const auto type : {ks::SubtreeSensorType::Com, ks::SubtreeSensorType::LinVel, ks::SubtreeSensorType::AngMom}) {
        world.sensors.subtree.push_back({"root" + std::to_string(static_cast<int>(type)), "root", type});
        world.sensors.subtree.push_back({"child" + std::to_string(static_cast<int>(type)), "child", type});
    }
    auto model = compile(world);
    // The child without mass (as a world may set it): the subtree masses follow.
    auto& inertias = model.get_mut<velorin_core::model::LinkInertias>();
    // Index 2 is the child, after the world and the root.
    inertias.values[2] = korvane_math::spatial::RigidBodyInertia::zero();
    // Subtree masses are derived from the link inertias, so they must be rebuilt after the change,
    // or the root subtree would still count the child's 3.
    model.get_mut<velorin_core::model::SubtreeModel>() =
        velorin_core::model::SubtreeModel(model.get<velorin_core::model::LowPhyScene>(), inertias);
    SensorWorld w(std::move(model));
    w.vel() = {1.0f, 2.0f};
    w.forward();
    // Compared with zero tolerance, although the child joint does move at 2.
    for (const char* name : {"child0", "child1", "child2"}) expect_values(w.sensor(name), {0, 0, 0}, 0.0f, name);
    expect_values(w.sensor("root0"), {0, 0, 1}, 1e-6f, "root com");
    // Only the root's mass of 1 counts now, so its own velocity is reported and the child's
    // sideways motion leaves no trace.
    expect_values(w.sensor("root1"), {1, 0, 0}, 1e-6f, "root linvel");
    expect_values(w.sensor("root2"), {0, 0, 0}, 1e-6f, "root angmom");
}

}  // namespace
}  // namespace velorin_sensors_test
