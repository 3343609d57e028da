// Inertias and joint axes as files give them, loaded with every compile
// plug-in: a tiny inertia far from the body's origin is kept (and falls as a
// body should), axes of any finite length are made unit, a slide's reference
// is a distance along the unit axis, and what cannot be simulated is refused
// naming the element and the value.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/body_pose.hpp"
#include "support/scene.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/link.hpp"
#include "velorin_core/model/scene.hpp"

namespace {

namespace kvr = korvane_scene_descriptor;
using korvane_math::Vec3;

constexpr float kGravity = 9.81f;
constexpr float kTimestep = 0.002f;

// The load or compile error of a scene, or nothing when it compiles.
std::optional<std::string> refusal(kvr::World world) {
    auto model = velorin::compile::compile_kvr(std::move(world), "");
    if (model) return std::nullopt;
    return common_compiler::error::display(model.error());
}

std::optional<std::string> refusal(std::string_view mjcf) {
    const common_compiler::MemoryLoader nothing;
    auto world =
        velorin::loader::load_world_from_buf(std::nullopt, {reinterpret_cast<const uint8_t*>(mjcf.data()), mjcf.size()},
                                             velorin::loader::ModelFormat::Mjcf, nothing);
    if (!world) return common_compiler::error::display(world.error());
    return refusal(std::move(*world));
}

// Semi-implicit Euler free fall from rest: the drop after n steps.
double fallen(int n) { return kGravity * kTimestep * kTimestep * n * (n + 1) / 2.0; }

TEST(AuthoredInertia, TinyMomentsFarFromTheOriginAreKeptAndFall) {
    const std::string mjcf = R"(<mujoco><option timestep="0.002" gravity="0 0 -9.81"/><worldbody>
        <body name="b" pos="0 0 1"><freejoint/><inertial pos="1 0 0" mass="1" diaginertia="1e-8 2e-8 3e-8"/></body>
        </worldbody></mujoco>)";
    auto model = velorin_test::model_of(velorin_test::world_of(mjcf));
    const auto& inertias = model.get<velorin_core::model::link::LinkInertias>().values;
    ASSERT_EQ(inertias.size(), 3u);  // the world, the free body's translation and rotation links
    EXPECT_EQ(inertias[2].mass, 1.0f);
    EXPECT_EQ(inertias[2].first_moment, (Vec3{{1.0f, 0.0f, 0.0f}}));
    auto world = velorin_hl::data::make_data(model);
    const int steps = 500;
    for (int i = 0; i < steps; ++i) ASSERT_TRUE(velorin::simulator::step(model, world).has_value());
    velorin::simulator::forward_kinematic(model, world);  // a step leaves the transforms it started from
    // The centre of mass falls freely; the body neither stalls nor blows up.
    const auto& link = world.get<velorin_core::data::GlobalTransforms>().transforms.at(2);
    const Vec3 com = link.transform_point(Vec3{{1.0f, 0.0f, 0.0f}});
    EXPECT_NEAR(com[0], 1.0, 1e-4);
    EXPECT_NEAR(com[1], 0.0, 1e-6);
    EXPECT_NEAR(com[2], 1.0 - fallen(steps), 1e-3);
}

TEST(AuthoredInertia, WhatCannotBeSimulatedIsRefusedNamingTheBodyAndValue) {
    struct Case {
        const char* inertial;
        std::string error;
    };
    const std::vector<Case> cases = {
        {R"(pos="0 0 0" mass="1" fullinertia="1 1 1 2 0 0")",
         "the inertia has non-positive eigenvalues:[3.0000005, -1.0000001, 1.0000002] at line: 2"},
        {R"(pos="0 0 0" mass="1" diaginertia="1 1 3")",
         "Invalid inertia for Link at link index 0 (\"b\"): principal moments must satisfy triangle inequalities"},
        {R"(pos="1e20 0 0" mass="1" diaginertia="1 1 1")",
         "Invalid inertia for Link at link index 0 (\"b\"): inertia about the link origin overflows float32: mass 1 "
         "at centre of mass [1e20, 0.0, 0.0]"},
    };
    for (const Case& c : cases) {
        const std::string mjcf = std::string(R"(<mujoco><worldbody>
            <body name="b"><freejoint/><inertial )") +
                                 c.inertial + "/></body></worldbody></mujoco>";
        const std::optional<std::string> error = refusal(mjcf);
        ASSERT_TRUE(error.has_value()) << c.inertial;
        EXPECT_NE(error->find(c.error), std::string::npos) << *error;
    }
}

// A slide on the given axis, its reference at 0.5, in a body 1 above the
// ground; an axis the file cannot hold (the reader refuses what the peer
// calls too small) is put into the scene description after the load.
kvr::World slide_on(std::string_view axis, std::optional<std::array<float, 3>> edited = std::nullopt) {
    kvr::World world = velorin_test::world_of(std::string(R"(<mujoco><option timestep="0.002" gravity="0 0 -9.81"/>
        <worldbody><body name="b" pos="0 0 1"><joint name="j" type="slide" axis=")") +
                                              std::string(axis) +
                                              R"(" ref="0.5"/><geom type="sphere" size="0.1" mass="1"/></body>
        </worldbody></mujoco>)");
    if (edited) {
        const auto& a = *edited;
        world.hierarchy.bodies.at(0).link.joints.at(0).axis = kvr::Vec3{{a[0], a[1], a[2]}};
    }
    return world;
}

TEST(AuthoredJointAxis, AnyFiniteLengthIsMadeUnitAndTheReferenceIsAlongIt) {
    struct Case {
        std::string_view axis;
        std::optional<std::array<float, 3>> edited;
        bool tilted;
    };
    const Case cases[] = {
        {"0 0 2", std::nullopt, false},
        {"0 0 1e30", std::nullopt, false},
        {"1e30 0 1e30", std::nullopt, true},
        {"0 0 1", std::array<float, 3>{0, 0, 1e-30f}, false},
        {"0 0 1", std::array<float, 3>{1e-40f, 0, 1e-40f}, true},  // subnormal: 1/1e-40 overflows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.axis << (c.edited ? " edited" : ""));
        auto model = velorin_test::model_of(slide_on(c.axis, c.edited));
        const auto& joint = model.get<velorin_core::model::LowPhyScene>().joints.joints.at(0);
        const float diagonal = std::sqrt(0.5f);
        EXPECT_NEAR(joint.axis[0], c.tilted ? diagonal : 0.0f, 1e-6f);
        EXPECT_EQ(joint.axis[1], 0.0f);
        EXPECT_NEAR(joint.axis[2], c.tilted ? diagonal : 1.0f, 1e-6f);
        auto world = velorin_hl::data::make_data(model);
        velorin::simulator::forward_kinematic(model, world);
        // At its reference the body is where the file puts it.
        const Vec3 start = velorin_test::body_origin(model, world, "b");
        EXPECT_NEAR(start[0], 0.0f, 1e-6f);
        EXPECT_NEAR(start[2], 1.0f, 1e-6f);
        const int steps = 100;
        for (int i = 0; i < steps; ++i) ASSERT_TRUE(velorin::simulator::step(model, world).has_value());
        velorin::simulator::forward_kinematic(model, world);
        // The coordinate is the distance along the unit axis from the reference.
        const float q = world.get<velorin_core::data::DofKinematics>().pos.at(0);
        EXPECT_NEAR(q - 0.5f, -fallen(steps) * joint.axis[2], 1e-4);
        const Vec3 end = velorin_test::body_origin(model, world, "b");
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(end[k], start[k] + (q - 0.5f) * joint.axis[k], 1e-5f) << k;
    }
}

TEST(AuthoredJointAxis, ZeroOrNonFiniteAxesAreRefusedNamingTheJoint) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        std::array<float, 3> axis;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{0, 0, 0}, "joint Some(\"j\") needs a finite axis of non-zero length, got [0.0, 0.0, 0.0]"},
        {{0, 0, kInf}, "joint Some(\"j\") needs a finite axis of non-zero length, got [0.0, 0.0, inf]"},
        {{1, kNaN, 0}, "joint Some(\"j\") needs a finite axis of non-zero length, got [1.0, NaN, 0.0]"},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> error = refusal(slide_on("0 0 1", c.axis));
        ASSERT_TRUE(error.has_value()) << c.error;
        EXPECT_NE(error->find(c.error), std::string::npos) << *error;
    }
    // The reader refuses what the peer calls too small, before the compile.
    const std::optional<std::string> reader = refusal(std::string(R"(<mujoco><worldbody><body name="b">
        <joint name="j" type="slide" axis="0 0 1e-30"/><geom size="0.1"/></body></worldbody></mujoco>)"));
    ASSERT_TRUE(reader.has_value());
    EXPECT_NE(reader->find("axis too small in joint: Some(\"j\")"), std::string::npos) << *reader;
}

}  // namespace
