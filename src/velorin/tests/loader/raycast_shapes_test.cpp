// Ray casts, lidar beams and picks onto every collider kind of a scene loaded
// through the scene loader with the full plug-in table: a mesh box (a convex
// hull), a distance-field ball baked from a sphere mesh, and a height field.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "support/scene.hpp"
#include "velor_log/runtime.hpp"
#include "velor_log/sink/registry.hpp"
#include "velorin/plugins/pickdrag.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_hl/model/apparent.hpp"
#include "velorin_raycast/scene_raycast.hpp"
#include "velorin_sensors/low/data.hpp"
#include "velorin_sensors/model/apparent.hpp"

namespace {

using korvane_math::Vec3;
namespace shape = velorin_core::model::collider::shape;

// A UV sphere of radius r: poles on z, `bands` rings of latitude and
// `bands` meridians. Its poles lie on the true sphere.
std::string sphere_mesh(float r, int bands) {
    std::string vertices = fmt::format("0 0 {}", r);
    std::string faces;
    const float pi = std::numbers::pi_v<float>;
    for (int ring = 1; ring < bands; ++ring) {
        const float polar = pi * static_cast<float>(ring) / static_cast<float>(bands);
        for (int k = 0; k < bands; ++k) {
            const float azimuth = 2.0f * pi * static_cast<float>(k) / static_cast<float>(bands);
            fmt::format_to(std::back_inserter(vertices), " {} {} {}", r * std::sin(polar) * std::cos(azimuth),
                           r * std::sin(polar) * std::sin(azimuth), r * std::cos(polar));
        }
    }
    fmt::format_to(std::back_inserter(vertices), " 0 0 {}", -r);
    const auto at = [&](int ring, int k) { return 1 + (ring - 1) * bands + (k % bands); };
    const int bottom = 1 + (bands - 1) * bands;
    for (int k = 0; k < bands; ++k) {
        fmt::format_to(std::back_inserter(faces), " 0 {} {} {} {} {}", at(1, k), at(1, k + 1), bottom,
                       at(bands - 1, k + 1), at(bands - 1, k));
        for (int ring = 1; ring + 1 < bands; ++ring) {
            fmt::format_to(std::back_inserter(faces), " {} {} {} {} {} {}", at(ring, k), at(ring + 1, k),
                           at(ring + 1, k + 1), at(ring, k), at(ring + 1, k + 1), at(ring, k + 1));
        }
    }
    return fmt::format(R"(<mesh name="ball" vertex="{}" face="{}"/>)", vertices, faces);
}

// A cube of half size 0.3 at height 1 over x = 0, a ball of radius 0.25 at
// height 1 over x = 3 and a height field over x = 6 (2 x 2 m, its middle
// sample raised to 0.5), all above a ground plane; a lidar beam straight down
// from 3 m over each.
std::string scene() {
    return R"(<mujoco><option timestep="0.002"/><asset>
        <mesh name="cube" vertex="-0.3 -0.3 -0.3  0.3 -0.3 -0.3  -0.3 0.3 -0.3  0.3 0.3 -0.3
                                  -0.3 -0.3 0.3  0.3 -0.3 0.3  -0.3 0.3 0.3  0.3 0.3 0.3"/>)" +
           sphere_mesh(0.25f, 32) + R"(
        <hfield name="terrain" nrow="3" ncol="3" size="1 1 0.5 0.1" elevation="0 0 0  0 1 0  0 0 0"/>
        <lidar name="down" hscan="1" vscan="1" hrange="0 0" vrange="0 0" cutoff="10"/></asset>
      <worldbody>
        <geom name="floor" type="plane" size="20 20 0.1"/>
        <body name="box" pos="0 0 1"><freejoint/><geom name="box" type="mesh" mesh="cube"/></body>
        <body name="ball" pos="3 0 1"><freejoint/><geom name="ball" type="sdf" mesh="ball"/></body>
        <geom name="terrain" type="hfield" hfield="terrain" pos="6 0 0"/>
        <site name="over_box" pos="0.1 0.1 3" euler="180 0 0"/>
        <site name="over_ball" pos="3 0 3" euler="180 0 0"/>
        <site name="over_terrain" pos="6 0 3" euler="180 0 0"/>
      </worldbody>
      <sensor><lidar name="box" asset="down" site="over_box"/><lidar name="ball" asset="down" site="over_ball"/>
        <lidar name="terrain" asset="down" site="over_terrain"/></sensor></mujoco>)";
}

struct Scene {
    velorin_core::model::Model model = velorin_test::model_of(velorin_test::world_of(scene()));
    velorin_core::data::InstanceState data = velorin_hl::data::make_data(model);

    // The first collider of the geometry named.
    uint64_t collider(const std::string& geom) const {
        const auto& apparent = model.get<velorin_hl::model::apparent::ApparentModel>();
        const auto found = apparent.geometry_by_name.find(geom);
        if (found == apparent.geometry_by_name.end()) {
            ADD_FAILURE() << "no geometry " << geom;
            return 0;
        }
        return apparent.geometry_low_maps.at(found->second).first_collider;
    }
};

velorin_raycast::RaycastInfo down_from(float x, float y) { return {{{x, y, 3.0f}}, {{0.0f, 0.0f, -1.0f}}, 10.0f}; }

struct Target {
    const char* geom;
    float x, y;
    float distance;  // from 3 m up, straight down
    bool hull_or_field;
};

// The cube's top face; the ball's pole, a vertex of its mesh on the true
// sphere; the field's raised middle sample and halfway down its slope along
// a grid line (an edge of both cells beside it).
constexpr Target kTargets[] = {
    {"box", 0.1f, 0.1f, 3.0f - 1.3f, true},
    {"ball", 3.0f, 0.0f, 3.0f - 1.25f, true},
    {"terrain", 6.0f, 0.0f, 3.0f - 0.5f, false},
    {"terrain", 6.5f, 0.0f, 3.0f - 0.25f, false},
};

TEST(RaycastShapes, EveryColliderKindIsHitAtItsSurface) {
    Scene s;
    const auto& colliders = s.model.get<velorin_core::model::LowPhyScene>().colliders;
    EXPECT_TRUE(std::holds_alternative<shape::ConvexHull>(colliders[s.collider("box")].shape));
    EXPECT_TRUE(std::holds_alternative<shape::Sdf>(colliders[s.collider("ball")].shape));
    EXPECT_TRUE(std::holds_alternative<shape::HField>(colliders[s.collider("terrain")].shape));
    velorin::simulator::forward_kinematic(s.model, s.data);
    velorin_raycast::RaycastCandidates candidates;
    const auto rays = velorin_raycast::RaycastContext::of_world(s.model, s.data, candidates);
    ASSERT_TRUE(rays.has_value()) << rays.error().text();
    for (const Target& t : kTargets) {
        const auto hit = rays->cast_closest(down_from(t.x, t.y));
        ASSERT_TRUE(hit.has_value()) << t.geom;
        EXPECT_EQ(hit->collider, s.collider(t.geom)) << t.geom;
        EXPECT_NEAR(hit->distance, t.distance, 1e-4f) << t.geom << " at x " << t.x;
        EXPECT_GT(hit->normal[2], 0.7f) << t.geom;
    }
    // Excluded, each leaves the ground below it.
    for (const Target& t : kTargets) {
        const uint64_t excluded[] = {s.collider(t.geom)};
        const auto hit = rays->cast_closest_filtered(down_from(t.x, t.y), excluded);
        ASSERT_TRUE(hit.has_value()) << t.geom;
        EXPECT_EQ(hit->collider, s.collider("floor")) << t.geom;
        EXPECT_NEAR(hit->distance, 3.0f, 1e-5f) << t.geom;
    }
}

TEST(RaycastShapes, LidarBeamsSeeHullsDistanceFieldsAndHeightFields) {
    Scene s;
    ASSERT_TRUE(velorin::simulator::step(s.model, s.data));
    const auto& view = s.model.get<velorin_sensors::model::ApparentSensorModel>();
    const auto& values = s.data.get<velorin_sensors::low::data::SensorData>().values;
    for (const Target& t : {kTargets[0], kTargets[1], kTargets[2]}) {
        const auto found = view.find(t.geom);
        ASSERT_TRUE(found.has_value()) << t.geom;
        const auto [start, end] = view.value_range(s.model.get<velorin_sensors::low::model::SensorModel>(), *found);
        ASSERT_EQ(end - start, 3u);
        // The beams are cast from the poses at the start of the step.
        EXPECT_NEAR(values[start], t.x, 1e-4f) << t.geom;
        EXPECT_NEAR(values[start + 1], t.y, 1e-4f) << t.geom;
        EXPECT_NEAR(values[start + 2], 3.0f - t.distance, 1e-4f) << t.geom;
    }
}

class PickWarnings : public velor_log::sink::LogSink {
public:
    void on_record(const velor_log::sink::LogRecord& record) override {
        const std::lock_guard lock(mutex);
        if (record.target == velorin::plugins::pickdrag::kLogTarget) messages.push_back(record.message);
    }
    std::mutex mutex;
    std::vector<std::string> messages;
};

TEST(RaycastShapes, PicksGrabHullAndDistanceFieldBodies) {
    using velorin::plugins::pickdrag::PickDrager;
    ASSERT_TRUE(velor_log::runtime::initialize(velor_log::Level::Warn));
    velor_log::runtime::LogController* process = velor_log::runtime::controller();
    if (process == nullptr) GTEST_SKIP() << "logging is owned by the host";
    const auto warnings = std::make_shared<PickWarnings>();
    const velor_log::sink::SinkGuard guard = process->register_sink(warnings);
    for (const Target& t : {kTargets[0], kTargets[1]}) {
        Scene s;
        // Before any broad phase there are no boxes to cast against: a warning, no pick.
        EXPECT_FALSE(PickDrager::pick(s.model, s.data, down_from(t.x, t.y)));
        EXPECT_FALSE(s.data.contains<PickDrager>());
        {
            const std::lock_guard lock(warnings->mutex);
            ASSERT_EQ(warnings->messages.size(), 1u);
            EXPECT_EQ(warnings->messages[0],
                      "pick raycast failed: immediate raycast requires BroadPhaseModel::report_flags.workspace = "
                      "true and a completed BroadPhase stage");
            warnings->messages.clear();
        }
        velorin::simulator::forward_kinematic(s.model, s.data);
        const auto point = PickDrager::pick(s.model, s.data, down_from(t.x, t.y));
        ASSERT_TRUE(point.has_value()) << t.geom;
        EXPECT_NEAR((*point)[2], 3.0f - t.distance, 1e-4f) << t.geom;
        const auto& drag = s.data.get<PickDrager>();
        EXPECT_EQ(drag.state, PickDrager::State::Dragging);
        const auto& scene = s.model.get<velorin_core::model::LowPhyScene>();
        EXPECT_EQ(drag.link, scene.colliders[s.collider(t.geom)].owner.index) << t.geom;
    }
}

}  // namespace
