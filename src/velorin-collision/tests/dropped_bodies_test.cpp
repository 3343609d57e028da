// Every convex kind dropped onto every kind of flat floor, loaded from MJCF
// by the scene loader: after 2 s each rests on the floor's top, neither
// sunk into it nor fallen through, whatever the height it fell from.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "loaded_scene.hpp"
#include "velorin_fixtures/mjcf_scene.hpp"

namespace velorin_test {
namespace {

struct DroppedBody {
    const char* name;
    const char* geom;
    float lowest, highest;  // the heights of its centre over a floor it rests on, on any side
};

constexpr DroppedBody kBodies[] = {
    {"sphere", R"(<geom type="sphere" size="0.03" mass="1"/>)", 0.03f, 0.03f},
    {"box", R"(<geom type="box" size="0.03 0.02 0.015" mass="1"/>)", 0.015f, 0.03f},
    {"capsule", R"(<geom type="capsule" size="0.02 0.03" mass="1"/>)", 0.02f, 0.05f},
    {"cylinder", R"(<geom type="cylinder" size="0.03 0.02" mass="1"/>)", 0.02f, 0.03f},
    {"ellipsoid", R"(<geom type="ellipsoid" size="0.06 0.04 0.03" mass="1"/>)", 0.03f, 0.06f},
    {"flat ellipsoid", R"(<geom type="ellipsoid" size="0.03 0.02 0.01" mass="1"/>)", 0.01f, 0.03f},
    {"hull", R"(<geom type="mesh" mesh="pebble" mass="1"/>)", 0.015f, 0.03f},
};

struct NamedFloor {
    const char* name;
    Floor floor;
};

constexpr NamedFloor kFloors[] = {
    {"plane", Floor::Plane}, {"box", Floor::Box}, {"height field", Floor::HeightField}, {"mesh slab", Floor::MeshSlab}};

TEST(DroppedBodies, EveryConvexKindRestsOnEveryFlatFloor) {
    constexpr float kSunk = 0.9f;    // of its lowest height
    constexpr float kStill = 0.02f;  // m/s
    constexpr int kSteps = 1000;     // 2 s
    for (const NamedFloor& floor : kFloors) {
        for (const DroppedBody& body : kBodies) {
            for (float height : {0.2f, 1.0f, 2.0f}) {
                SCOPED_TRACE(::testing::Message() << body.name << " dropped " << height << " m onto a " << floor.name);
                velorin_fixtures::SteppedScene world(load_scene(dropped_on(floor.floor, body.geom, height)));
                world.step(kSteps);
                const auto& pos = world.kinematics().pos;
                const auto& vel = world.kinematics().vel;
                EXPECT_GT(pos[2], kSunk * body.lowest);
                EXPECT_LT(pos[2], 1.05f * body.highest);
                EXPECT_LT(std::hypot(vel[0], vel[1], vel[2]), kStill);
            }
        }
    }
}

}  // namespace
}  // namespace velorin_test
