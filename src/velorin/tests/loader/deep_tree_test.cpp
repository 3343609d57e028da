// Deep link trees through every scene loader on a 2 MB thread stack: each
// tree walk between the file and the first step keeps its own stack, so a
// chain's depth is bounded by memory, not by the call stack.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common_compiler/error.hpp"
#include "korvane_scene_descriptor/world.hpp"
#include "support/small_stack.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_hl/data/make_data.hpp"

namespace {

namespace kvr = korvane_scene_descriptor;
using common_compiler::error::display;
using velorin::loader::ModelFormat;
using velorin_test::run_on_small_stack;

constexpr std::size_t kDeep = 100'000;
// Every thousandth link turns on a hinge, the rest are fixed to their parent:
// the tree is as deep as the chain, while the step's dense mass block of an
// articulation (n² entries) stays small.
constexpr std::size_t kHingeEvery = 1'000;

bool hinged(std::size_t index) { return index % kHingeEvery == 0; }

// A link of a hanging chain, 1 cm below its parent, with its own mass (no
// geometries, so nothing collides).
kvr::multibody::link::Link chain_link(std::size_t index) {
    kvr::multibody::link::Link link;
    link.name = "l" + std::to_string(index);
    link.local_translation = {{0.0f, 0.0f, -0.01f}};
    if (hinged(index)) {
        kvr::multibody::joint::Joint hinge;
        hinge.name = "j" + std::to_string(index);
        hinge.axis = {{0.0f, 1.0f, 0.0f}};
        hinge.ref_ = index == 0 ? 0.1f : 0.0f;  // the chain starts off the vertical
        link.joints.push_back(std::move(hinge));
    }
    link.inertial.mass = 0.1f;
    link.inertial.diag_inertia = {{1e-5f, 1e-5f, 1e-5f}};
    link.inertial.pos = {{0.0f, 0.0f, -0.005f}};
    return link;
}

kvr::World chain_world(std::size_t depth) {
    kvr::multibody::link::Link tip = chain_link(depth - 1);
    for (std::size_t i = depth - 1; i-- > 0;) {
        kvr::multibody::link::Link parent = chain_link(i);
        parent.children.push_back(std::move(tip));
        tip = std::move(parent);
    }
    kvr::World world;
    world.name = "chain";
    kvr::multibody::body::Body body;
    body.link = std::move(tip);
    world.hierarchy.bodies.push_back(std::move(body));
    return world;
}

std::string urdf_chain(std::size_t depth) {
    std::string text = "<robot name=\"chain\">\n<link name=\"world\"/>\n";
    text.reserve(depth * 400);
    for (std::size_t i = 0; i < depth; ++i) {
        const std::string n = std::to_string(i);
        text += "<link name=\"l" + n +
                "\"><inertial><origin xyz=\"0 0 -0.005\"/><mass value=\"0.1\"/>"
                "<inertia ixx=\"1e-5\" iyy=\"1e-5\" izz=\"1e-5\" ixy=\"0\" ixz=\"0\" iyz=\"0\"/></inertial></link>\n";
        text += "<joint name=\"j" + n + "\" type=\"" + (hinged(i) ? "continuous" : "fixed") + "\"><parent link=\"" +
                (i == 0 ? std::string("world") : "l" + std::to_string(i - 1)) + "\"/><child link=\"l" + n +
                "\"/><origin xyz=\"0 0 -0.01\"/><axis xyz=\"0 1 0\"/></joint>\n";
    }
    return text + "</robot>\n";
}

// Steps a compiled chain and checks that every coordinate stays finite.
void expect_steps_finite(const velorin_core::model::Model& model, std::size_t dofs) {
    auto data = velorin_hl::data::make_data(model);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(velorin::simulator::step(model, data));
    const auto& kinematics = data.get<velorin_core::data::DofKinematics>();
    ASSERT_EQ(kinematics.pos.size(), dofs);
    for (std::size_t i = 0; i < dofs; ++i) {
        ASSERT_TRUE(std::isfinite(kinematics.pos[i]) && std::isfinite(kinematics.vel[i])) << "dof " << i;
    }
}

TEST(DeepTree, WorldChainCompilesAndSteps) {
    run_on_small_stack([] {
        kvr::World world = chain_world(kDeep);
        const kvr::World copy = world;  // copies and compares without recursing
        EXPECT_TRUE(copy == world);
        auto model = velorin::loader::SceneLoaderFromKvr{std::move(world)}.try_load();
        ASSERT_TRUE(model) << display(model.error());
        expect_steps_finite(*model, kDeep / kHingeEvery);
    });
}

TEST(DeepTree, UrdfChainLoadsAndSteps) {
    run_on_small_stack([] {
        const std::string text = urdf_chain(kDeep);
        auto model =
            velorin::loader::SceneLoaderFromBuf{std::nullopt, {text.begin(), text.end()}, ModelFormat::Urdf}.try_load();
        ASSERT_TRUE(model) << display(model.error());
        expect_steps_finite(*model, kDeep / kHingeEvery);
    });
}

}  // namespace
