// Frame and subtree sensors side by side with the peer simulator on one arm
// of hinge, slide and ball joints, at random coordinates and velocities.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "support.hpp"
#include "support/peer.hpp"

namespace velorin_sensors_test {
namespace {

namespace ks = kvr::sensor;

// Both simulators read this same text, so the arm cannot differ between them. Its joints take 1 +
// 1 + 4 + 1 = 7 coordinates but 1 + 1 + 3 + 1 = 6 velocities, since a ball joint has a quaternion
// for its position and three angular rates. Masses are given as inertials and there are no geoms,
// so nothing can touch.
constexpr std::string_view kBody = R"(
  <body name="a" pos="0 0 1"><joint type="hinge" axis="0 0 1"/>
    <inertial pos="0.1 0 0" mass="1.5" diaginertia="0.02 0.03 0.04"/>
    <body name="b" pos="0.4 0 0" euler="0.3 0 0"><joint type="slide" axis="1 0 0"/>
      <inertial pos="0 0.1 0" mass="0.7" diaginertia="0.01 0.02 0.015"/>
      <body name="c" pos="0.3 0.1 0"><joint type="ball"/>
        <inertial pos="0 0 -0.2" quat="0.9 0.1 0.3 0.2" mass="0.5" diaginertia="0.01 0.012 0.004"/>
        <site name="s" pos="0.1 0.05 -0.3" euler="0.2 0.4 -0.1"/>
        <body name="d" pos="0 0 -0.4"><joint type="hinge" axis="0 1 0"/>
          <inertial pos="0.05 0 -0.1" mass="0.3" diaginertia="0.002 0.003 0.002"/>
          <site name="e" pos="0 0.02 -0.2"/></body></body></body></body>)";

// The sensors are listed in the order in which the test below names ours. The comparison goes by
// position, so a sensor added, removed or moved here needs the same change in that list.
std::string peer_scene() {
    return "<mujoco><option gravity=\"0 0 0\"/><worldbody>" + std::string(kBody) +
           "</worldbody><sensor>"
           "<framepos objtype=\"site\" objname=\"s\"/><framequat objtype=\"site\" objname=\"s\"/>"
           "<framelinvel objtype=\"site\" objname=\"s\"/><frameangvel objtype=\"site\" objname=\"s\"/>"
           "<framexaxis objtype=\"site\" objname=\"s\"/><framepos objtype=\"site\" objname=\"e\" reftype=\"site\" "
           "refname=\"s\"/>"
           "<framequat objtype=\"site\" objname=\"e\" reftype=\"body\" refname=\"b\"/>"
           "<subtreecom body=\"b\"/><subtreelinvel body=\"b\"/><subtreeangmom body=\"b\"/>"
           "<subtreeangmom body=\"c\"/>"
           "</sensor></mujoco>";
}

// A random state of the arm set on both sides: coordinates hinge, slide,
// ball (x, y, z, w here; w, x, y, z in the peer), hinge, and velocities.
void set_random_state(std::mt19937& random, SensorWorld& ours, velorin_test::PeerWorld& peer) {
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    // Four independent draws do not form a rotation, so they are scaled to unit length before
    // either side sees them. Both then start from the same quaternion, whatever each does with one
    // that is not normalised.
    korvane_math::Quat q{u(random), u(random), u(random), u(random)};
    const float n = q.norm();
    q = {q.x / n, q.y / n, q.z / n, q.w / n};
    const std::vector<float> pos{u(random), 0.3f * u(random), q.x, q.y, q.z, q.w, u(random)};
    std::vector<float> vel(6);
    for (float& v : vel) v = 2.0f * u(random);
    ours.pos() = pos;
    ours.vel() = vel;
    // Only the ball joint's four numbers change places. Hinge and slide coordinates keep their
    // index, and the velocities need no reordering at all.
    const double peer_pos[] = {pos[0], pos[1], q.w, q.x, q.y, q.z, pos[6]};
    for (int i = 0; i < 7; ++i) peer.data->qpos[i] = peer_pos[i];
    for (int i = 0; i < 6; ++i) peer.data->qvel[i] = vel[i];
}

TEST(PeerSensors, FrameAndSubtreeValuesAgreeWithThePeer) {
    auto world = load("<mujoco><option gravity=\"0 0 0\"/><worldbody>" + std::string(kBody) + "</worldbody></mujoco>");
    using T = ks::FrameSensorType;
    const T site_types[] = {T::FramePos, T::FrameQuat, T::FrameLinVel, T::FrameAngVel, T::XAxis};
    for (const T type : site_types) {
        // The name carries the enum's number, which is what s0 to s3 and s5 in the order list
        // refer to. Renumbering the enum would make those lookups fail.
        world.sensors.frame.push_back(make::frame("s" + std::to_string(int(type)), make::site("s"), type));
    }
    world.sensors.frame.push_back(
        make::frame("e_in_s", make::site("e"), T::FramePos, make::object_ref(make::site("s"))));
    world.sensors.frame.push_back(
        make::frame("e_in_b", make::site("e"), T::FrameQuat, make::object_ref(make::link("b"))));
    world.sensors.subtree.push_back({"com_b", "b", ks::SubtreeSensorType::Com});
    world.sensors.subtree.push_back({"linvel_b", "b", ks::SubtreeSensorType::LinVel});
    world.sensors.subtree.push_back({"angmom_b", "b", ks::SubtreeSensorType::AngMom});
    world.sensors.subtree.push_back({"angmom_c", "c", ks::SubtreeSensorType::AngMom});
    SensorWorld ours(compile(world));
    velorin_test::PeerWorld peer(peer_scene(), "velorin_sensor_peer.xml");
    ASSERT_NE(peer.model, nullptr) << peer.error;
    // Five sensors on site s, two relative to another frame and four on subtrees. The check keeps
    // the loop below from running past the end of the order list.
    ASSERT_EQ(peer.model->nsensor, 11);
    const char* order[] = {"s0",     "s1",    "s2",       "s3",       "s5",      "e_in_s",
                           "e_in_b", "com_b", "linvel_b", "angmom_b", "angmom_c"};

    std::mt19937 random(7);
    for (int trial = 0; trial < 5; ++trial) {
        SCOPED_TRACE(trial);
        set_random_state(random, ours, peer);
        // Neither call advances time, so both sides report on exactly the state that was just set.
        // Position, velocity and momentum sensors need no more than that.
        ours.forward();
        mj_forward(peer.model, peer.data);
        int at = 0;
        for (int s = 0; s < peer.model->nsensor; ++s) {
            // Sensors have different widths, 3 for vectors and 4 for quaternions, so each one's
            // values are found through its address and width in the peer's flat array.
            const int dim = peer.model->sensor_dim[s];
            std::vector<float> want(peer.data->sensordata + peer.model->sensor_adr[s],
                                    peer.data->sensordata + peer.model->sensor_adr[s] + dim);
            if (dim == 4) want = {want[1], want[2], want[3], want[0]};  // w first in the peer
            std::vector<float> got = ours.sensor(order[at]);
            // A quaternion and its negative are one rotation.
            if (dim == 4 && got[3] * want[3] + got[0] * want[0] + got[1] * want[1] + got[2] * want[2] < 0) {
                // A negative dot product means the two quaternions lie on opposite signs of one
                // rotation. Flipping ours makes the comparison by component meaningful.
                for (float& g : got) g = -g;
            }
            expect_values(got, want, 2e-5f, order[at]);
            ++at;
        }
    }
}

// The accelerometer: the acceleration of a site, less gravity, in the site's
// axes, from one step of ours against the peer's forward dynamics at the same state.
TEST(PeerSensors, SiteAccelerationsAgreeWithThePeersAccelerometer) {
    // Gravity keeps its default here, unlike in the test above, because an accelerometer's reading
    // includes it.
    auto world = load("<mujoco><worldbody>" + std::string(kBody) + "</worldbody></mujoco>");
    for (const char* site : {"s", "e"}) {
        world.sensors.frame.push_back(make::frame(std::string("acc_") + site, make::site(site),
                                                  ks::FrameSensorType::FrameLinAcc, ks::frame_sensor_ref::Local{}));
    }
    SensorWorld ours(compile(world));
    velorin_test::PeerWorld peer("<mujoco><worldbody>" + std::string(kBody) +
                                     "</worldbody><sensor><accelerometer site=\"s\"/><accelerometer site=\"e\"/>"
                                     "</sensor></mujoco>",
                                 "velorin_accelerometer_peer.xml");
    ASSERT_NE(peer.model, nullptr) << peer.error;
    std::mt19937 random(11);
    for (int trial = 0; trial < 5; ++trial) {
        SCOPED_TRACE(trial);
        set_random_state(random, ours, peer);
        // The state is set on both sides first because this step moves ours on, while mj_forward
        // leaves the peer where it is. The next trial overwrites the coordinates and velocities,
        // so the moved state does not carry over.
        ours.step();
        mj_forward(peer.model, peer.data);
        const char* names[] = {"acc_s", "acc_e"};
        for (int s = 0; s < 2; ++s) {
            // The peer has just the two accelerometers, three numbers each and in the order of
            // names, so sensor s starts at 3 · s.
            const mjtNum* want = peer.data->sensordata + 3 * s;
            // single-precision dynamics of a 4-joint chain: a relative tolerance
            const std::vector<float> expected{float(want[0]), float(want[1]), float(want[2])};
            // The tolerance grows with the largest component but never drops below 2e-4. A reading
            // of 50 is allowed an error of 0.01, and one near zero is not held to an impossibly
            // small bound.
            float scale = 1.0f;
            for (float e : expected) scale = std::max(scale, std::fabs(e));
            expect_values(ours.sensor(names[s]), expected, 2e-4f * scale, names[s]);
        }
    }
}

TEST(PeerSensors, TouchOfARestingBoxAgreesWithThePeer) {
    // The bottom site reaches past all four lower edges of the box. The half site spans x from
    // 0.05 to 0.15, so it takes in only the edge at x = 0.1. The mujoco element is left open so
    // that each side can add its own ending.
    const std::string scene = R"(
<mujoco><option timestep="0.002"/><worldbody>
  <geom name="floor" type="plane" size="5 5 0.1"/>
  <body name="box" pos="0 0 0.1"><freejoint/><geom type="box" size="0.1 0.2 0.1" mass="3"/>
    <site name="bottom" type="box" pos="0 0 -0.1" size="0.11 0.21 0.02"/>
    <site name="half" type="box" pos="0.1 0 -0.1" size="0.05 0.25 0.02"/></body>
</worldbody>)";
    auto world = load(scene + "</mujoco>");
    world.sensors.touch.push_back({"bottom", "bottom"});
    world.sensors.touch.push_back({"half", "half"});
    SensorWorld ours(compile(world, true));
    velorin_test::PeerWorld peer(scene + "<sensor><touch site=\"bottom\"/><touch site=\"half\"/></sensor></mujoco>",
                                 "velorin_touch_peer.xml");
    ASSERT_NE(peer.model, nullptr) << peer.error;
    // 1000 steps of 0.002 s give the box 2 s to come to rest, after which the touch forces have to
    // balance its weight.
    ours.step(1000);
    for (int i = 0; i < 1000; ++i) mj_step(peer.model, peer.data);
    // mj_step evaluates sensors before it integrates, so one more forward pass brings the peer's
    // readings up to its final state.
    mj_forward(peer.model, peer.data);
    // The whole weight on the bottom; the half over one long edge carries that edge's share.
    const char* names[] = {"bottom", "half"};
    for (int s = 0; s < 2; ++s) {
        // The weight is 3 · 9.81 = 29.43 N, so 2 % of it allows a difference of about 0.59 N.
        EXPECT_NEAR(ours.sensor(names[s])[0], peer.data->sensordata[s], 0.02 * 3 * 9.81) << names[s];
    }
    // Agreement with the peer alone would not show that the share is right. By symmetry one edge
    // carries half the weight, 14.7 N, here within 1.5 N.
    EXPECT_NEAR(ours.sensor("half")[0], 0.5f * 3 * 9.81f, 0.05f * 3 * 9.81f);
}

}  // namespace
}  // namespace velorin_sensors_test
