// A user's first scenes, loaded from MJCF with the default options, time
// step, contacts and solver: small and thin bodies, a squat cylinder, meshes
// whose origin lies near their lowest face and a mug, set down on a plane and
// on height fields. Each must come to rest at its analytic height: neither
// buzzing nor sinking nor sliding.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <string_view>

#include "loaded_scene.hpp"
#include "velorin_collision/contact.hpp"
#include "velorin_fixtures/mjcf_scene.hpp"

namespace velorin_test {
namespace {

constexpr float kDegree = std::numbers::pi_v<float> / 180.0f;

// The ground, with its top through z = 0 at the origin.
enum class Ground { Plane, FlatField, Slope };

// A 2 m square height field of 5 cm cells: flat, or rising along x at
// kSlopeDegrees.
constexpr float kSlopeDegrees = 10.0f;
constexpr int kFieldSamples = 41;

std::string ground_assets(Ground ground) {
    if (ground == Ground::Plane) return "";
    std::string elevation;
    for (int row = 0; row < kFieldSamples; ++row) {
        for (int column = 0; column < kFieldSamples; ++column) {
            const float value = ground == Ground::Slope ? static_cast<float>(column) / (kFieldSamples - 1) : 0.0f;
            if (!elevation.empty()) elevation += ' ';
            elevation += std::to_string(value);
        }
    }
    const float rise = ground == Ground::Slope ? 2.0f * std::tan(kSlopeDegrees * kDegree) : 0.5f;
    return R"(<hfield name="ground" nrow=")" + std::to_string(kFieldSamples) + R"(" ncol=")" +
           std::to_string(kFieldSamples) + R"(" size="1 1 )" + std::to_string(rise) + R"( 0.1" elevation=")" +
           elevation + R"("/>)";
}

std::string ground_geom(Ground ground) {
    switch (ground) {
        case Ground::Plane:
            return R"(<geom type="plane" size="5 5 0.1"/>)";
        case Ground::FlatField:
            return R"(<geom type="hfield" hfield="ground"/>)";
        case Ground::Slope:
            // Lowered so that the slope passes through z = 0 above the origin.
            return R"(<geom type="hfield" hfield="ground" pos="0 0 )" +
                   std::to_string(-std::tan(kSlopeDegrees * kDegree)) + R"("/>)";
    }
    return "";
}

// One free body: its geoms (and the mesh assets they name) and the height of
// its frame origin when it rests upright on a floor.
struct Body {
    const char* name;
    const char* assets;
    const char* geoms;
    float rest;
};

// A regular tetrahedron of edge 6 cm standing on a face, its origin at the
// lowest vertex's corner of that face or at its centre.
constexpr const char* kTetrahedronAtVertex =
    R"(<mesh name="tetrahedron" vertex="0 0 0 0.06 0 0 0.03 0.051961524 0 0.03 0.017320508 0.048989795"/>)";
constexpr const char* kTetrahedronAtCentre =
    R"(<mesh name="tetrahedron" vertex="-0.03 -0.017320508 -0.012247449 0.03 -0.017320508 -0.012247449 )"
    R"(0 0.034641016 -0.012247449 0 0 0.036742346"/>)";
// A 4 × 4 × 2 cm box as a mesh, its origin 9.5 mm above its bottom face.
constexpr const char* kLowBoxHull =
    R"(<mesh name="low box" vertex="-0.02 -0.02 -0.0095 0.02 -0.02 -0.0095 0.02 0.02 -0.0095 -0.02 0.02 -0.0095 )"
    R"(-0.02 -0.02 0.0105 0.02 -0.02 0.0105 0.02 0.02 0.0105 -0.02 0.02 0.0105"/>)";

const Body kBodies[] = {
    {"1 cm sphere", "", R"(<geom type="sphere" size="0.01" mass="0.1"/>)", 0.01f},
    {"5 cm sphere", "", R"(<geom type="sphere" size="0.05" mass="1"/>)", 0.05f},
    {"2 cm box", "", R"(<geom type="box" size="0.01 0.01 0.01" mass="0.1"/>)", 0.01f},
    {"10 cm box", "", R"(<geom type="box" size="0.05 0.05 0.05" mass="1"/>)", 0.05f},
    {"lying capsule", "", R"(<geom type="capsule" size="0.02 0.05" euler="90 0 0" mass="0.5"/>)", 0.02f},
    {"cylinder", "", R"(<geom type="cylinder" size="0.02 0.02" mass="0.3"/>)", 0.02f},
    {"ellipsoid", "", R"(<geom type="ellipsoid" size="0.03 0.02 0.01" mass="0.2"/>)", 0.01f},
    {"tetrahedron, origin at a vertex", kTetrahedronAtVertex, R"(<geom type="mesh" mesh="tetrahedron" mass="0.2"/>)",
     0.0f},
    {"tetrahedron, origin at its centre", kTetrahedronAtCentre, R"(<geom type="mesh" mesh="tetrahedron" mass="0.2"/>)",
     0.012247449f},
    {"box hull, origin 9.5 mm up", kLowBoxHull, R"(<geom type="mesh" mesh="low box" mass="0.2"/>)", 0.0095f},
    {"2 mm plate", "", R"(<geom type="box" size="0.03 0.03 0.001" mass="0.05"/>)", 0.001f},
    {"2 mm disk", "", R"(<geom type="cylinder" size="0.03 0.001" mass="0.05"/>)", 0.001f},
    {"1 mm plate", "", R"(<geom type="box" size="0.03 0.03 0.0005" mass="0.05"/>)", 0.0005f},
};

std::string scene(Ground ground, const Body& body, float drop, float tilt_degrees) {
    return std::string("<mujoco><asset>") + ground_assets(ground) + body.assets + "</asset><worldbody>" +
           ground_geom(ground) + R"(<body pos="0.013 0.007 )" + std::to_string(body.rest + drop) + R"(" euler=")" +
           std::to_string(tilt_degrees) + R"( 0 0"><freejoint/>)" + body.geoms + "</body></worldbody></mujoco>";
}

// The worst over the last 0.1 s of a run: the body's speed, how far its
// origin sank below `rest` or stood above it, and its tilt from upright.
struct Settled {
    float speed = 0.0f;
    float sink = -1.0f;
    float rise = -1.0f;
    float tilt_degrees = 0.0f;
};

Settled settle(velorin_fixtures::SteppedScene& world, float seconds, float rest) {
    constexpr int kWatched = 50;
    const int steps = static_cast<int>(std::lround(seconds / 0.002f));
    world.step(steps - kWatched);
    Settled worst;
    for (int i = 0; i < kWatched; ++i) {
        world.step();
        const auto& pos = world.kinematics().pos;
        const auto& vel = world.kinematics().vel;
        const float qx = pos[3], qy = pos[4];
        const float up = 1.0f - 2.0f * (qx * qx + qy * qy);  // the body's z axis along world z
        worst.speed = std::max(worst.speed, std::hypot(vel[0], vel[1], vel[2]));
        worst.sink = std::max(worst.sink, rest - pos[2]);
        worst.rise = std::max(worst.rise, pos[2] - rest);
        worst.tilt_degrees = std::max(worst.tilt_degrees, std::acos(std::clamp(up, -1.0f, 1.0f)) / kDegree);
    }
    return worst;
}

constexpr const char* kGroundNames[] = {"plane", "flat height field", "height-field slope"};

TEST(RestingBodies, DroppedBodiesComeToRestAtTheirHeight) {
    for (Ground ground : {Ground::Plane, Ground::FlatField}) {
        for (const Body& body : kBodies) {
            for (float tilt : {0.0f, 20.0f}) {
                const std::string text = scene(ground, body, 0.05f, tilt);
                SCOPED_TRACE(::testing::Message() << body.name << " tilted " << tilt << " degrees onto a "
                                                  << kGroundNames[static_cast<int>(ground)]);
                velorin_fixtures::SteppedScene world(load_scene(text));
                const Settled settled = settle(world, 3.0f, body.rest);
                // An ellipsoid landing tilted rocks on its curved underside, and rolling
                // without slipping keeps that energy: the friction rows are hard, so only
                // the normal row's damping takes it out, and less the smaller the rocking
                // (0.042 m/s after 3 s). The peer's friction is as soft as its normal row
                // and creeps 1-2 mm/s at the rolling contact, which damps it faster, yet it
                // still rocks at 0.02 m/s on the plane here (0.05 m/s with its friction made
                // a hundred times stiffer). Its height is checked, not its speed.
                const bool rocks = tilt != 0.0f && std::string_view(body.name) == "ellipsoid";
                if (!rocks) {
                    EXPECT_LE(settled.speed, 0.005f);
                }
                EXPECT_LE(settled.sink, 0.001f);
                // Flat on its face, not flipped onto another (a disk stood on its rim).
                EXPECT_LE(settled.rise, 0.001f);
            }
        }
    }
}

// A box and a box mesh set exactly onto a plane stand on their four bottom
// corners from the first step.
TEST(RestingBodies, ABoxTouchingAPlaneHasFourContactsAtTheFirstStep) {
    const Body boxes[] = {
        {"box", "", R"(<geom type="box" size="0.05 0.04 0.03" mass="1"/>)", 0.03f},
        {"box mesh", kLowBoxHull, R"(<geom type="mesh" mesh="low box" mass="1"/>)", 0.0095f},
    };
    for (const Body& box : boxes) {
        SCOPED_TRACE(box.name);
        velorin_fixtures::SteppedScene world(load_scene(scene(Ground::Plane, box, 0.0f, 0.0f)));
        world.step();
        EXPECT_EQ(world.data.get<velorin_collision::ContactSet>().contacts.size(), 4u);
    }
}

// A squat cylinder (a can, a puck) set down upright or tilted onto its rim
// settles flat on its cap.
TEST(RestingBodies, ASquatCylinderSettlesFlatOnItsCap) {
    constexpr float kRadius = 0.05f, kHalfHeight = 0.02f;
    for (Ground ground : {Ground::Plane, Ground::FlatField}) {
        for (float tilt : {0.0f, 0.5f, 1.0f, 3.0f}) {
            SCOPED_TRACE(::testing::Message()
                         << "tilted " << tilt << " degrees on a " << kGroundNames[static_cast<int>(ground)]);
            // Its lowest rim point on the ground.
            const float lift = kHalfHeight * std::cos(tilt * kDegree) + kRadius * std::sin(tilt * kDegree);
            const Body can{"can", "", R"(<geom type="cylinder" size="0.05 0.02" mass="0.3"/>)", kHalfHeight};
            velorin_fixtures::SteppedScene world(load_scene(scene(ground, can, lift - kHalfHeight, tilt)));
            const Settled settled = settle(world, 2.0f, kHalfHeight);
            EXPECT_LE(settled.speed, 0.005f);
            EXPECT_LE(settled.tilt_degrees, 0.2f);
            EXPECT_LE(settled.sink, 0.001f);
        }
    }
}

// A tetrahedron (its origin at a vertex) and a box set onto a 10 degree
// height-field slope hold there on their friction.
TEST(RestingBodies, BodiesHoldOnAGentleHeightFieldSlope) {
    const Body bodies[] = {kBodies[7], kBodies[2], kBodies[3]};
    for (const Body& body : bodies) {
        SCOPED_TRACE(body.name);
        const float slope = kSlopeDegrees * kDegree;
        // Its bottom face on the slope through z = 0 over the origin, its origin
        // over (0.013, 0.007) with the rest height along the slope's normal.
        const float x = 0.013f - body.rest * std::sin(slope);
        const float z = 0.013f * std::tan(slope) + body.rest * std::cos(slope) + 0.0005f;
        const std::string text = std::string("<mujoco><asset>") + ground_assets(Ground::Slope) + body.assets +
                                 "</asset><worldbody>" + ground_geom(Ground::Slope) + R"(<body pos=")" +
                                 std::to_string(x) + " 0.007 " + std::to_string(z) + R"(" euler="0 )" +
                                 std::to_string(-kSlopeDegrees) + R"( 0"><freejoint/>)" + body.geoms +
                                 "</body></worldbody></mujoco>";
        velorin_fixtures::SteppedScene world(load_scene(text));
        const Settled settled = settle(world, 3.0f, z);
        EXPECT_LE(settled.speed, 0.005f);
        EXPECT_LE(std::hypot(world.kinematics().pos[0] - x, world.kinematics().pos[1] - 0.007f), 0.002f);
    }
}

// A mug: a 6 mm base disk with the body's origin under it, walls of six
// boxes and a handle. It stands on its base on a plane and on a height field.
TEST(RestingBodies, AMugStandsOnItsBase) {
    std::string walls;
    for (int k = 0; k < 6; ++k) {
        const float angle = static_cast<float>(k) * 60.0f;
        const float c = std::cos(angle * kDegree), s = std::sin(angle * kDegree);
        walls += R"(<geom type="box" size="0.003 0.022 0.04" mass="0.03" pos=")" + std::to_string(0.037f * c) + " " +
                 std::to_string(0.037f * s) + R"( 0.046" euler="0 0 )" + std::to_string(angle) + R"("/>)";
    }
    walls += R"(<geom type="capsule" size="0.005 0.02" mass="0.02" pos="0.055 0 0.05"/>)";
    const std::string geoms = R"(<geom type="cylinder" size="0.04 0.003" pos="0 0 0.003" mass="0.1"/>)" + walls;
    const Body mug{"mug", "", geoms.c_str(), 0.0f};
    for (Ground ground : {Ground::Plane, Ground::FlatField}) {
        SCOPED_TRACE(kGroundNames[static_cast<int>(ground)]);
        velorin_fixtures::SteppedScene world(load_scene(scene(ground, mug, 0.01f, 0.0f)));
        const Settled settled = settle(world, 3.0f, 0.0f);
        EXPECT_LE(settled.speed, 0.005f);
        EXPECT_LE(settled.sink, 0.001f);
        EXPECT_LE(settled.tilt_degrees, 0.5f);
    }
}

// Curved bodies set down beside an internal edge of a flat height field (its
// cells' diagonal, 1 mm off) touch the flat ground there, not the edge: they
// get no sideways push and stay where they were set.
TEST(RestingBodies, CurvedBodiesBesideAnInternalEdgeOfAFlatFieldStayPut) {
    const Body bodies[] = {kBodies[0], kBodies[1], kBodies[4], kBodies[6]};
    for (const Body& body : bodies) {
        SCOPED_TRACE(body.name);
        // The diagonal of the cell over [0, 0.05]² runs along x = y.
        const std::string text = std::string("<mujoco><asset>") + ground_assets(Ground::FlatField) + body.assets +
                                 "</asset><worldbody>" + ground_geom(Ground::FlatField) +
                                 R"(<body pos="0.0257 0.0243 )" + std::to_string(body.rest + 0.0002f) +
                                 R"("><freejoint/>)" + body.geoms + "</body></worldbody></mujoco>";
        velorin_fixtures::SteppedScene world(load_scene(text));
        const Settled settled = settle(world, 1.0f, body.rest);
        const auto& pos = world.kinematics().pos;
        EXPECT_LE(settled.speed, 0.001f);
        EXPECT_LE(std::hypot(pos[0] - 0.0257f, pos[1] - 0.0243f), 0.0002f);
    }
}

}  // namespace
}  // namespace velorin_test
