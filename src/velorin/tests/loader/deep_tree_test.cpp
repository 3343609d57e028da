// Deep link trees through every scene loader on a 2 MB thread stack: each
// tree walk between the file and the first step keeps its own stack, so a
// chain's depth is bounded by memory, not by the call stack.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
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

// A link of a hanging chain, 1 cm below its parent, with its own mass and a
// small sphere that touches no other.
kvr::multibody::link::Link chain_link(std::size_t index) {
    kvr::multibody::link::Link link;
    link.name = "l" + std::to_string(index);
    link.local_translation = {{0.0f, 0.0f, -0.01f}};
    kvr::multibody::geom::Geometry sphere;
    sphere.name = "g" + std::to_string(index);
    sphere.size = {0.002f, 0.0f, 0.0f};
    link.geoms.push_back(std::move(sphere));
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

kvr::World chain_world(std::size_t depth, bool all_hinged = false) {
    auto make = [&](std::size_t index) {
        kvr::multibody::link::Link link = chain_link(index);
        if (all_hinged && link.joints.empty()) {
            kvr::multibody::joint::Joint hinge;
            hinge.axis = {{0.0f, 1.0f, 0.0f}};
            link.joints.push_back(std::move(hinge));
        }
        return link;
    };
    kvr::multibody::link::Link tip = make(depth - 1);
    for (std::size_t i = depth - 1; i-- > 0;) {
        kvr::multibody::link::Link parent = make(i);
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
                "<inertia ixx=\"1e-5\" iyy=\"1e-5\" izz=\"1e-5\" ixy=\"0\" ixz=\"0\" iyz=\"0\"/></inertial>"
                "<collision><geometry><sphere radius=\"0.002\"/></geometry></collision></link>\n";
        text += "<joint name=\"j" + n + "\" type=\"" + (hinged(i) ? "continuous" : "fixed") + "\"><parent link=\"" +
                (i == 0 ? std::string("world") : "l" + std::to_string(i - 1)) + "\"/><child link=\"l" + n +
                "\"/><origin xyz=\"0 0 -0.01\"/><axis xyz=\"0 1 0\"/></joint>\n";
    }
    return text + "</robot>\n";
}

// The chain as a MessagePack scene document (.kvrb), each link a map whose
// "children" array holds the next one.
class ChainMsgpack {
public:
    std::vector<std::uint8_t> bytes;

    explicit ChainMsgpack(std::size_t depth) {
        map(2);
        str("name"), str("chain");
        str("hierarchy"), map(1), str("bodies"), array(1), map(1), str("link");
        for (std::size_t i = 0; i < depth; ++i) {
            const bool last = i + 1 == depth;
            map(hinged(i) ? 5 : 4);
            str("name"), str("l" + std::to_string(i));
            str("local_translation"), vec3(0.0f, 0.0f, -0.01f);
            str("inertial"), map(3), str("mass"), f32(0.1f), str("diag_inertia"), vec3(1e-5f, 1e-5f, 1e-5f);
            str("pos"), vec3(0.0f, 0.0f, -0.005f);
            if (hinged(i)) {
                str("joints"), array(1), map(3), str("name"), str("j" + std::to_string(i));
                str("axis"), vec3(0.0f, 1.0f, 0.0f), str("ref_"), f32(i == 0 ? 0.1f : 0.0f);
            }
            str("children"), array(last ? 0 : 1);
        }
    }

private:
    ChainMsgpack& byte(std::uint8_t b) {
        bytes.push_back(b);
        return *this;
    }
    ChainMsgpack& be32(std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) byte(std::uint8_t(v >> shift));
        return *this;
    }
    ChainMsgpack& map(std::uint32_t n) { return byte(std::uint8_t(0x80 | n)); }
    ChainMsgpack& array(std::uint32_t n) { return byte(std::uint8_t(0x90 | n)); }
    ChainMsgpack& str(const std::string& text) {
        byte(std::uint8_t(0xa0 | text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    ChainMsgpack& f32(float value) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof(bits));
        return byte(0xca).be32(bits);
    }
    ChainMsgpack& vec3(float x, float y, float z) { return array(3).f32(x).f32(y).f32(z); }
};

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
        kvr::World copy = world;  // copies, compares and renames without recursing
        EXPECT_TRUE(copy == world);
        kvr::modify_name_with_kind(copy, kvr::NameKind::Prefix, "p/", false);
        const kvr::multibody::link::Link* tip = &copy.hierarchy.bodies[0].link;
        while (!tip->children.empty()) tip = &tip->children[0];
        EXPECT_EQ(tip->name, "p/l" + std::to_string(kDeep - 1));
        EXPECT_EQ(tip->geoms[0].name, "p/g" + std::to_string(kDeep - 1));
        EXPECT_FALSE(copy == world);
        auto model = velorin::loader::SceneLoaderFromKvr{std::move(world)}.try_load();
        ASSERT_TRUE(model) << display(model.error());
        expect_steps_finite(*model, kDeep / kHingeEvery);
    });
}

// Every link on a hinge: the low kinematic tree is as deep as the chain (the
// step's dense mass block of n² entries keeps it to 10,000 here).
TEST(DeepTree, HingeChainStepsWithADeepLowTree) {
    run_on_small_stack([] {
        constexpr std::size_t depth = 10'000;
        auto model = velorin::loader::SceneLoaderFromKvr{chain_world(depth, true)}.try_load();
        ASSERT_TRUE(model) << display(model.error());
        auto data = velorin_hl::data::make_data(*model);
        ASSERT_TRUE(velorin::simulator::step(*model, data));
        const auto& kinematics = data.get<velorin_core::data::DofKinematics>();
        ASSERT_EQ(kinematics.pos.size(), depth);
        for (std::size_t i = 0; i < depth; ++i) ASSERT_TRUE(std::isfinite(kinematics.vel[i])) << "dof " << i;
    });
}

// An articulation whose dense mass matrix no world could hold is refused when
// the scene is installed, not by the first step running out of memory.
TEST(DeepTree, ArticulationsTooLargeToStepAreRefused) {
    auto model = velorin::loader::SceneLoaderFromKvr{chain_world(25'000, true)}.try_load();
    ASSERT_FALSE(model);
    EXPECT_NE(display(model.error()).find("link 1: its articulation moves 25000 dofs, whose mass matrix of 312512500 "
                                          "entries is more than the 268435456 a world holds"),
              std::string::npos)
        << display(model.error());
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

// The MessagePack reader limits nesting to a depth of 1024, two levels a
// link (its map and its children array): the deepest chain it reads loads
// and steps, a deeper one is refused with the reader's message.
TEST(DeepTree, KvrbChainLoadsToTheReaderDepthLimit) {
    run_on_small_stack([] {
        const std::filesystem::path path = std::filesystem::temp_directory_path() / "velorin-deep-chain.kvrb";
        for (std::size_t depth : {std::size_t{500}, kDeep}) {
            const ChainMsgpack document(depth);
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(document.bytes.data()), std::streamsize(document.bytes.size()));
            auto model = velorin::loader::SceneLoaderFromFile{path}.try_load();
            if (depth == kDeep) {
                ASSERT_FALSE(model);
                EXPECT_NE(display(model.error()).find("depth limit exceeded"), std::string::npos)
                    << display(model.error());
                continue;
            }
            ASSERT_TRUE(model) << display(model.error());
            expect_steps_finite(*model, 1);
        }
        std::filesystem::remove(path);
    });
}

// The MJCF reader refuses elements nested deeper than 1000 levels (the
// <mujoco> and <worldbody> elements count): 998 nested elements are refused
// with a message that names the file, the limit and the line, while the
// deepest tree it reads (997 bodies, or bodies and frames taking turns, each
// body on a hinge, its joints' defaults from the first body's child class)
// loads and steps.
TEST(DeepTree, MjcfChainLoadsToTheReaderDepthLimit) {
    struct Case {
        std::size_t depth;
        bool frames;  // every other level a <frame>
    };
    run_on_small_stack([] {
        const std::filesystem::path path = std::filesystem::temp_directory_path() / "velorin-deep-chain.xml";
        for (const Case c : {Case{997, false}, Case{997, true}, Case{998, false}}) {
            std::string text =
                "<mujoco>\n<default><default class=\"chain\"><joint damping=\"0.01\"/></default></default>\n"
                "<worldbody>\n";
            std::string closing;
            std::size_t bodies = 0;
            for (std::size_t i = 0; i < c.depth; ++i) {
                if (c.frames && i % 2 == 1) {
                    text += "<frame pos=\"0 0 -0.01\" euler=\"0 0 1\">\n";
                    closing.insert(0, "</frame>");
                    continue;
                }
                text += std::string(i == 0 ? "<body childclass=\"chain\"" : "<body") +
                        " pos=\"0 0 -0.01\"><joint axis=\"0 1 0\"" + std::string(i == 0 ? " ref=\"0.1\"" : "") +
                        "/><inertial pos=\"0 0 -0.005\" mass=\"0.1\" diaginertia=\"1e-5 1e-5 1e-5\"/>"
                        "<geom size=\"0.002\"/>\n";
                closing.insert(0, "</body>");
                ++bodies;
            }
            text += closing + "\n</worldbody>\n</mujoco>\n";
            std::ofstream(path) << text;
            auto model = velorin::loader::SceneLoaderFromFile{path}.try_load();
            if (c.depth == 998) {
                ASSERT_FALSE(model);
                const std::string message = display(model.error());
                EXPECT_NE(message.find(path.string()), std::string::npos) << message;
                EXPECT_NE(message.find("elements nested deeper than 1000 levels"), std::string::npos) << message;
                continue;
            }
            ASSERT_TRUE(model) << display(model.error());
            expect_steps_finite(*model, bodies);
        }
        std::filesystem::remove(path);
    }, velorin_test::kBoundedRecursionStack);
}

}  // namespace
