// Scene ray casts against the peer simulator's: a fan of rays down onto every
// shape kind both simulators cast (primitives, a convex mesh, a height field,
// the ground plane) finds the same geometry at the same distance.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <unordered_map>

#include "support/peer.hpp"
#include "support/scene.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_hl/model/apparent.hpp"
#include "velorin_raycast/scene_raycast.hpp"

namespace {

// One of each kind in a row along x, some turned, over a ground plane; the
// mesh is an irregular convex solid and the field a ridge.
constexpr std::string_view kScene = R"(<mujoco><asset>
    <mesh name="rock" vertex="-0.3 -0.2 -0.1  0.4 -0.25 -0.15  0.1 0.35 -0.2  -0.2 0.1 0.3  0.25 0.1 0.25  0 -0.1 0.35"/>
    <hfield name="ridge" nrow="4" ncol="5" size="1 0.8 0.4 0.1"{}/></asset>
  <worldbody>
    <geom name="floor" type="plane" size="20 20 0.1"/>
    <body pos="0 0 0.6" euler="20 10 0"><freejoint/><geom name="box" type="box" size="0.3 0.2 0.15"/></body>
    <body pos="1.2 0 0.5"><freejoint/><geom name="sphere" type="sphere" size="0.3"/></body>
    <body pos="2.4 0 0.5" euler="0 60 0"><freejoint/><geom name="capsule" type="capsule" size="0.15 0.3"/></body>
    <body pos="3.6 0 0.5" euler="30 0 0"><freejoint/><geom name="cylinder" type="cylinder" size="0.25 0.2"/></body>
    <body pos="4.8 0 0.5" euler="0 0 40"><freejoint/><geom name="ellipsoid" type="ellipsoid" size="0.35 0.2 0.25"/></body>
    <body pos="6 0 0.6" euler="15 25 35"><freejoint/><geom name="rock" type="mesh" mesh="rock"/></body>
    <geom name="ridge" type="hfield" hfield="ridge" pos="8 0 0.05"/>
  </worldbody></mujoco>)";

// Four rows of five samples along x, already within [0, 1], in the peer's
// model order (the first row on the -y side); MJCF writes its inline rows
// from +y, as an image does. This peer reads no inline samples, so they go
// into its model.
constexpr int kRows = 4;
constexpr int kColumns = 5;
constexpr float kRidge[kRows * kColumns] = {0, 0.2f, 0.5f, 0.2f, 0, 0, 0.4f, 1,    0.4f, 0,
                                            0, 0.3f, 0.8f, 0.3f, 0, 0, 0.1f, 0.2f, 0.1f, 0};

TEST(RaycastPeer, RaysFindTheSameGeometryAtTheSameDistance) {
    // The peer takes its field's samples through its model, not its file.
    velorin_test::PeerWorld peer(fmt::format(fmt::runtime(kScene), ""), "velorin_raycast_peer.xml");
    ASSERT_NE(peer.model, nullptr) << peer.error;
    ASSERT_EQ(peer.model->nhfielddata, kRows * kColumns);
    std::copy_n(kRidge, kRows * kColumns, peer.model->hfield_data);
    mj_forward(peer.model, peer.data);
    std::string elevation;
    for (int row = kRows - 1; row >= 0; --row) {
        for (int column = 0; column < kColumns; ++column) {
            fmt::format_to(std::back_inserter(elevation), " {}", kRidge[row * kColumns + column]);
        }
    }
    auto model = velorin_test::model_of(
        velorin_test::world_of(fmt::format(fmt::runtime(kScene), fmt::format(R"( elevation="{}")", elevation))));
    auto world = velorin_hl::data::make_data(model);
    velorin::simulator::forward_kinematic(model, world);
    velorin_raycast::RaycastCandidates candidates;
    const auto rays = velorin_raycast::RaycastContext::of_world(model, world, candidates);
    ASSERT_TRUE(rays.has_value()) << rays.error().text();

    // Geometry names by first collider.
    const auto& apparent = model.get<velorin_hl::model::apparent::ApparentModel>();
    std::unordered_map<uint64_t, std::string> names;
    for (const auto& [name, geometry] : apparent.geometry_by_name) {
        names[apparent.geometry_low_maps.at(geometry).first_collider] = name;
    }

    std::unordered_map<std::string, int> hits;
    for (int i = 0; i <= 180; ++i) {
        for (int j = 0; j <= 20; ++j) {
            const float x = -0.5f + 0.05f * static_cast<float>(i);
            const float y = -0.5f + 0.05f * static_cast<float>(j);
            // Tilted a little, differently for every ray.
            const korvane_math::Vec3 tilted{{0.3f * std::sin(1.7f * x + y), 0.3f * std::cos(2.3f * y - x), -1.0f}};
            const korvane_math::Vec3 d = (1.0f / korvane_math::norm(tilted)) * tilted;
            const korvane_math::Vec3 o{{x, y, 3.0f}};
            const mjtNum pnt[3] = {o[0], o[1], o[2]};
            const mjtNum vec[3] = {d[0], d[1], d[2]};
            int geom = -1;
            const mjtNum theirs = mj_ray(peer.model, peer.data, pnt, vec, nullptr, 1, -1, &geom);
            const auto ours = rays->cast_closest({o, d, 100.0f});
            SCOPED_TRACE(testing::Message() << "ray from (" << x << ", " << y << ")");
            // The peer meets its field's side above the edge samples; such rays say nothing of the surface.
            if (theirs >= 0.0 && std::string_view(mj_id2name(peer.model, mjOBJ_GEOM, geom)) == "ridge" &&
                std::abs(std::abs(o[0] + static_cast<float>(theirs) * d[0] - 8.0f) - 1.0f) < 1e-3f) {
                continue;
            }
            ASSERT_EQ(ours.has_value(), theirs >= 0.0);
            if (!ours) continue;
            EXPECT_EQ(names.at(ours->collider), mj_id2name(peer.model, mjOBJ_GEOM, geom));
            EXPECT_NEAR(ours->distance, theirs, 1e-4);
            ++hits[names.at(ours->collider)];
        }
    }
    for (const char* name : {"box", "sphere", "capsule", "cylinder", "ellipsoid", "rock", "ridge", "floor"}) {
        EXPECT_GE(hits[name], 5) << name;  // every shape is met by several rays
    }
}

}  // namespace
