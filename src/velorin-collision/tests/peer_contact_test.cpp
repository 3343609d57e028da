// Contact scenes side by side with the peer simulator: a box sliding down an
// incline, a sphere and a box dropped onto the ground, a sphere spun down by
// torsional friction, ellipsoids dropped onto every kind of floor. The peer's contacts are soft and ours hard, so
// positions agree within a few millimetres, not exactly.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include <unistd.h>

#include "contact_worlds.hpp"
#include "loaded_scene.hpp"
#include "support/peer.hpp"
#include "velorin_collision/contact.hpp"
#include "velorin_fixtures/mjcf_scene.hpp"

namespace velorin_test {
namespace {

constexpr float kDegree = std::numbers::pi_v<float> / 180.0f;

// One free body on a ground plane tilted about x; the body starts tilted with it.
std::string peer_scene(float tilt_degrees, const std::string& geom, const Vec3& position, float friction) {
    const std::string tilt = std::to_string(tilt_degrees) + " 0 0";
    const std::string mu = std::to_string(friction);
    return "<mujoco><option timestep=\"0.002\" cone=\"elliptic\"/><worldbody>"
           "<geom type=\"plane\" size=\"10 10 0.1\" euler=\"" +
           tilt + "\" friction=\"" + mu + " 0 0\"/><body pos=\"" + std::to_string(position[0]) + " " +
           std::to_string(position[1]) + " " + std::to_string(position[2]) + "\" euler=\"" + tilt + "\"><freejoint/>" +
           geom + " friction=\"" + mu + " 0 0\"/></body></worldbody></mujoco>";
}

TEST(PeerContacts, SlidingRestingAndDroppedBodiesAgreeWithThePeer) {
    struct Case {
        const char* name;
        float tilt_degrees;
        FreeShape body;
        std::string peer_geom;
        float seconds;
        float tolerance;  // on the final position, metres
    };
    const float s30 = std::sin(30.0f * kDegree);
    const float c30 = std::cos(30.0f * kDegree);
    const Case cases[] = {
        {"box sliding down 30 degrees", 30.0f, free_box(v3(0.05f, 0.05f, 0.05f), 0.0501f * v3(0, -s30, c30)),
         "<geom type=\"box\" size=\"0.05 0.05 0.05\" mass=\"1\"", 1.2f, 0.02f},
        {"box resting on 20 degrees", 20.0f,
         free_box(v3(0.05f, 0.05f, 0.05f), 0.0501f * v3(0, -std::sin(20.0f * kDegree), std::cos(20.0f * kDegree))),
         "<geom type=\"box\" size=\"0.05 0.05 0.05\" mass=\"1\"", 1.2f, 0.005f},
        {"sphere dropped", 0.0f, free_sphere(0.1f, v3(0, 0, 0.5f)), "<geom type=\"sphere\" size=\"0.1\" mass=\"1\"",
         2.0f, 0.005f},
        {"box dropped", 0.0f, free_box(v3(0.1f, 0.2f, 0.05f), v3(0, 0, 0.3f)),
         "<geom type=\"box\" size=\"0.1 0.2 0.05\" mass=\"1\"", 2.0f, 0.005f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float tilt = c.tilt_degrees * kDegree;
        ContactScene scene{.friction = 0.5f, .plane_tilt = tilt, .solver_type = 3, .bodies = {c.body}};
        World world(contact_model(scene));
        const Quat q = about(v3(1, 0, 0), tilt);
        auto& pos = world.kinematics().pos;
        pos[3] = q.x, pos[4] = q.y, pos[5] = q.z, pos[6] = q.w;

        PeerWorld peer(peer_scene(c.tilt_degrees, c.peer_geom, c.body.position, 0.5f),
                       "velorin_peer_contact_" + std::to_string(::getpid()) + ".xml");
        ASSERT_NE(peer.model, nullptr) << peer.error;

        const int steps = static_cast<int>(c.seconds / 0.002f);
        world.step(steps);
        for (int i = 0; i < steps; ++i) mj_step(peer.model, peer.data);
        const Vec3 ours = body_position(world, 0);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(ours[k], static_cast<float>(peer.data->qpos[k]), c.tolerance) << "axis " << k;
        }
    }
}

// A sphere spun about the normal on the ground with torsional friction,
// both under PGS: its spin after 0.2 s matches the peer's.
TEST(PeerContacts, TorsionalFrictionSpinsDownAsInThePeer) {
    ContactScene scene{.torsional = 0.01f, .condim = 4, .solver_type = 0};
    scene.bodies = {free_sphere(0.1f, v3(0, 0, 0.1f))};
    World world(contact_model(scene));
    PeerWorld peer(
        "<mujoco><option timestep=\"0.002\" solver=\"PGS\"/><worldbody><geom type=\"plane\" size=\"10 10 0.1\" "
        "condim=\"4\" friction=\"1 0.01 0\"/><body pos=\"0 0 0.1\"><freejoint/><geom type=\"sphere\" size=\"0.1\" "
        "mass=\"1\" condim=\"4\" friction=\"1 0.01 0\"/></body></worldbody></mujoco>",
        "velorin_peer_spin_" + std::to_string(::getpid()) + ".xml");
    ASSERT_NE(peer.model, nullptr) << peer.error;
    world.step(100);
    for (int i = 0; i < 100; ++i) mj_step(peer.model, peer.data);
    world.kinematics().vel[5] = 10.0f;
    peer.data->qvel[5] = 10.0;
    world.step(100);
    for (int i = 0; i < 100; ++i) mj_step(peer.model, peer.data);
    EXPECT_NEAR(world.kinematics().vel[5], static_cast<float>(peer.data->qvel[5]), 0.1f);
}

// A sphere rolling at 1 m/s with rolling friction, both under PGS: its
// speed after 0.5 s matches the peer's with its elliptic cone (the peer's
// pyramid of six dimensions resists rolling less: 0.678 against 0.650 m/s).
TEST(PeerContacts, RollingFrictionSlowsASphereAsInThePeer) {
    ContactScene scene{.rolling = 0.01f, .condim = 6, .solver_type = 0};
    scene.bodies = {free_sphere(0.1f, v3(0, 0, 0.1f))};
    World world(contact_model(scene));
    PeerWorld peer(
        "<mujoco><option timestep=\"0.002\" solver=\"PGS\" cone=\"elliptic\"/><worldbody><geom type=\"plane\" "
        "size=\"10 10 0.1\" "
        "condim=\"6\" friction=\"1 0.005 0.01\"/><body pos=\"0 0 0.1\"><freejoint/><geom type=\"sphere\" "
        "size=\"0.1\" mass=\"1\" condim=\"6\" friction=\"1 0.005 0.01\"/></body></worldbody></mujoco>",
        "velorin_peer_roll_" + std::to_string(::getpid()) + ".xml");
    ASSERT_NE(peer.model, nullptr) << peer.error;
    world.step(100);
    for (int i = 0; i < 100; ++i) mj_step(peer.model, peer.data);
    world.kinematics().vel[0] = 1.0f;
    world.kinematics().vel[4] = 10.0f;
    peer.data->qvel[0] = 1.0;
    peer.data->qvel[4] = 10.0;
    world.step(250);
    for (int i = 0; i < 250; ++i) mj_step(peer.model, peer.data);
    EXPECT_NEAR(world.kinematics().vel[0], static_cast<float>(peer.data->qvel[0]), 0.01f);
}

// A box and a sphere resting on the floor with a contact margin of 1 cm, the
// same MJCF for both simulators: each rests at the margin, and its contact
// points lie halfway across it as the peer's do.
TEST(PeerContacts, ContactsWithAMarginLieWhereThePeersDo) {
    const std::string bodies[] = {R"(<geom type="box" size="0.1 0.1 0.1" mass="1" margin="0.01"/>)",
                                  R"(<geom type="sphere" size="0.1" mass="1" margin="0.01"/>)"};
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        const std::string scene =
            R"(<mujoco><worldbody><geom type="plane" size="5 5 0.1" margin="0.01"/><body pos="0 0 0.12">)"
            "<freejoint/>" +
            body + "</body></worldbody></mujoco>";
        velorin_fixtures::SteppedScene world(load_scene(scene));
        PeerWorld peer(scene, "velorin_peer_margin_" + std::to_string(::getpid()) + ".xml");
        ASSERT_NE(peer.model, nullptr) << peer.error;
        world.step(1000);
        for (int i = 0; i < 1000; ++i) mj_step(peer.model, peer.data);
        EXPECT_NEAR(world.kinematics().pos[2], static_cast<float>(peer.data->qpos[2]), 1e-3f);
        const auto& contacts = world.data.get<velorin_collision::ContactSet>().contacts;
        ASSERT_EQ(contacts.size(), static_cast<size_t>(peer.data->ncon));
        for (size_t k = 0; k < contacts.size(); ++k) {
            EXPECT_NEAR(contacts[k].position[2], static_cast<float>(peer.data->contact[k].pos[2]), 5e-4f) << k;
        }
    }
}

// Ellipsoids dropped onto each kind of floor, the same MJCF for both (the
// peer reads no elevation list: its height field is flat by default): each
// rests within 10 % of the peer's height. The peer's ellipsoid tumbles on
// its height field from 2 m (it lands on two prism contacts), so that drop
// is compared from 1 m.
TEST(PeerContacts, DroppedEllipsoidsRestAtThePeersHeight) {
    const std::string large = R"(<geom type="ellipsoid" size="0.06 0.04 0.03" mass="1"/>)";
    const std::string flat = R"(<geom type="ellipsoid" size="0.03 0.02 0.01" mass="1"/>)";
    struct Case {
        Floor floor;
        const std::string& geom;
        float height;
    };
    const Case cases[] = {
        {Floor::HeightField, large, 1.0f}, {Floor::MeshSlab, large, 2.0f}, {Floor::HeightField, flat, 0.2f},
        {Floor::MeshSlab, flat, 1.0f},     {Floor::Plane, large, 2.0f},    {Floor::Box, large, 2.0f},
    };
    for (const Case& c : cases) {
        const std::string scene = dropped_on(c.floor, c.geom, c.height);
        SCOPED_TRACE(scene);
        std::string peer_scene = scene;
        if (const size_t at = peer_scene.find(" elevation=\""); at != std::string::npos) {
            peer_scene.erase(at, peer_scene.find('"', at + 12) + 1 - at);
        }
        velorin_fixtures::SteppedScene world(load_scene(scene));
        PeerWorld peer(peer_scene, "velorin_peer_ellipsoid_" + std::to_string(::getpid()) + ".xml");
        ASSERT_NE(peer.model, nullptr) << peer.error;
        world.step(1000);
        for (int i = 0; i < 1000; ++i) mj_step(peer.model, peer.data);
        const double rest = peer.data->qpos[2];
        EXPECT_NEAR(world.kinematics().pos[2], rest, 0.1 * rest);
    }
}

}  // namespace
}  // namespace velorin_test
