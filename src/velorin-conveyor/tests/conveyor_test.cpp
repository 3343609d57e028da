/*
 * Checks conveyors from the text of their configuration to the motion of a crate on a belt. The
 * first tests parse single instances and compile a small scene, comparing entries and exact error
 * messages. The surface test then replaces the contacts of that scene by hand-made ones and runs
 * the velocity pass alone, so its numbers can be worked out on paper. The last test steps a whole
 * simulation and compares the settled speed with the momentum balance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "belt_scene.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_broadphase/impls/builder.hpp"
#include "velorin_collision/builder.hpp"
#include "velorin_collision/contact.hpp"
#include "velorin_collision/low/contact_pipeline_data.hpp"
#include "velorin_collision/low/surface_vel.hpp"
#include "velorin_conveyor/builder.hpp"
#include "velorin_conveyor/model.hpp"
#include "velorin_conveyor/surface.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/data/pipeline_data.hpp"
#include "velorin_fixtures/mjcf_scene.hpp"
#include "velorin_hl/model/apparent.hpp"
#include "velorin_hl/pipeline/pipelines.hpp"

namespace velorin_conveyor {
namespace {

using Config = std::map<std::string, std::string>;
using velorin_broadphase::impls::builder::BroadphaseModelBuilder;
using velorin_collision::builder::ContactModelBuilder;
using velorin_collision::low::SurfaceVels;
using velorin_core::model::Model;
using velorin_fixtures::SteppedScene;

// A belt body on a hinge "drive" (about y, at the origin) with two box
// geometries, a roller body on a hinge "spin", and a crate on a slide.
korvane_scene_descriptor::World scene(const std::vector<Config>& conveyors) {
    // Declaration order matters here, as the tests rely on the indices it gives: two belt boxes,
    // then the roller, then the crate. The belt's top and the crate's bottom both lie at z = 0.55.
    // The cylinder is turned by 90 degrees about x so that its own axis lies along the hinge's y.
    auto world = velorin_fixtures::load_mjcf(R"(<mujoco><worldbody>
      <body name="belt" pos="0 0 0.5"><joint name="drive" type="hinge" axis="0 1 0"/>
        <geom type="box" size="1 0.2 0.05" mass="1"/><geom type="box" size="0.1 0.2 0.05" pos="1.2 0 0" mass="1"/></body>
      <body name="roller" pos="3 0 0.5"><joint name="spin" type="hinge" axis="0 1 0"/>
        <geom type="cylinder" size="0.1 0.2" euler="90 0 0" mass="1"/></body>
      <body name="crate" pos="0 0 0.65"><joint name="slide" type="slide" axis="1 0 0"/>
        <geom type="box" size="0.1 0.1 0.1" mass="1"/></body>
      <body name="ball"><joint name="free_ball" type="ball"/><geom type="sphere" size="0.1" pos="5 0 1"/></body>
    </worldbody></mujoco>)");
    // Indexing the plug-in map inserts an entry, so an empty list must not reach it: the scene
    // then carries no conveyor plug-in at all, which the builder test needs.
    if (!conveyors.empty()) {
        auto& plugin = world.extension.plugins[std::string(kPluginName)];
        plugin.name = std::string(kPluginName);
        for (size_t i = 0; i < conveyors.size(); ++i) {
            plugin.instances.push_back({"conveyor" + std::to_string(i), conveyors[i]});
        }
    }
    return world;
}

velor_utils::Result<Model, velorin_hl::compile::CompileError> compile(const std::vector<Config>& conveyors) {
    return velorin_fixtures::compile_with<BroadphaseModelBuilder, ContactModelBuilder, ConvyorModelBuilder>(
        scene(conveyors));
}

TEST(ConveyorDesc, ReadsTheInstance) {
    struct Case {
        Config config;
        std::string error;  // empty: reads
    };
    // Each failing row breaks one setting and leaves the others valid, so the expected message can
    // only come from that setting. The first row gives just the two required keys and so shows the
    // defaults.
    const Case cases[] = {
        {{{"body", "belt"}, {"joint", "drive"}}, ""},
        {{{"joint", "drive"}}, "body is required"},
        {{{"body", "belt"}}, "joint is required"},
        {{{"body", "belt"}, {"joint", "drive"}, {"type", "spiral"}}, "Unknown conveyor type: spiral"},
        {{{"body", "belt"}, {"joint", "drive"}, {"gain", "fast"}}, "gain must be a number:fast"},
        {{{"body", "belt"}, {"joint", "drive"}, {"axis", "0 1"}}, "axis must be three numbers:0 1"},
        {{{"body", "belt"}, {"joint", "drive"}, {"rollpos", "0 x 1"}}, "rollpos must be three numbers:0 x 1"},
    };
    for (const Case& c : cases) {
        auto desc = ConveyorDesc::from_plug({"belt", c.config});
        if (c.error.empty()) {
            ASSERT_TRUE(desc.has_value()) << desc.error();
            EXPECT_FALSE(desc->circular);
            EXPECT_EQ(desc->axis, Vec3::unit(0));
            EXPECT_EQ(desc->gain, 1.0f);
        } else {
            ASSERT_FALSE(desc.has_value());
            EXPECT_EQ(desc.error(), c.error);
        }
    }
    // Mixed blanks and tabs separate the numbers, and a fourth number is ignored. The axis keeps
    // its length of 2 here; scaling it to a unit vector is left to the model builder.
    auto full = ConveyorDesc::from_plug(
        {"roll", {{"body", "b"}, {"joint", "j"}, {"type", "circular"}, {"axis", " 0\t0  2 9"}, {"gain", "2.5"}}});
    ASSERT_TRUE(full.has_value());
    EXPECT_TRUE(full->circular);
    EXPECT_EQ(full->axis, (Vec3{{0, 0, 2}}));
    EXPECT_EQ(full->gain, 2.5f);
}

TEST(ConveyorBuilder, EntriesPerColliderWithUnitAxes) {
    auto model = compile({{{"body", "belt"}, {"joint", "drive"}, {"axis", "0 0 2"}}});
    ASSERT_TRUE(model.has_value()) << model.error().display();
    const auto& entries = model->get<ConveyorModel>().entries;
    ASSERT_EQ(entries.size(), 2u);  // two geometries of one collider each
    // The configured axis 0 0 2 arrives with length 1, so its length does not change the belt's
    // speed; only the gain does.
    EXPECT_EQ(entries[0].axis, (Vec3{{0, 0, 1}}));
    EXPECT_NE(entries[0].collider, entries[1].collider);
    EXPECT_TRUE(model->get<velorin_hl::pipeline::Pipelines>().step.node_of<ComputeSurfaceVels>());
    // Without the scene plug-in nothing is added.
    auto plain = compile({});
    ASSERT_TRUE(plain.has_value());
    EXPECT_FALSE(plain->contains<ConveyorModel>());
}

TEST(ConveyorBuilder, RefusesScenesItCannotDrive) {
    struct Case {
        std::vector<Config> conveyors;
        std::string expected;
    };
    // The second row names a different joint for the same body and is still refused: the limit is
    // one conveyor per body, not per pair of body and joint. The last row uses a ball joint, whose
    // three degrees of freedom leave no single speed to drive the surface with.
    const Case cases[] = {
        {{{{"body", "belt"}, {"joint", "drive"}, {"axis", "0 0 0"}}}, "axis must have a direction:0 0 0"},
        {{{{"body", "belt"}, {"joint", "drive"}}, {{"body", "belt"}, {"joint", "spin"}}},
         "two conveyors drive body belt"},
        {{{{"body", "belt"}, {"joint", "nothing"}}}, "Joint name: 'nothing' not found in the model"},
        {{{{"body", "nowhere"}, {"joint", "drive"}}}, "Link id 'nowhere' not found in the model"},
        {{{{"body", "belt"}, {"joint", "free_ball"}}},
         "conveyor joint free_ball must have exactly one degree of freedom"},
    };
    for (const Case& c : cases) {
        auto model = compile(c.conveyors);
        ASSERT_FALSE(model.has_value());
        EXPECT_EQ(model.error().display(), c.expected);
    }
}

// Surface velocities of hand-made contacts: a belt moves its contacts along its
// axis, negated where the belt is the contact's first collider; a roller
// moves them around its axis, not at all on the axis itself.
TEST(ConveyorSurface, VelocitiesOfContacts) {
    auto model = compile({{{"body", "belt"}, {"joint", "drive"}, {"gain", "2"}},
                          {{"body", "roller"}, {"joint", "spin"}, {"type", "circular"}, {"axis", "0 1 0"}}});
    ASSERT_TRUE(model.has_value()) << model.error().display();
    SteppedScene world(std::move(*model));
    // The velocity pass reads the world poses of the links, so they must be computed before it
    // runs.
    velorin::simulator::forward_kinematic(world.model, world.data);
    const auto& entries = world.model.get<ConveyorModel>().entries;
    const uint32_t belt = static_cast<uint32_t>(entries[0].collider);
    // The belt fills entries 0 and 1, one for each of its boxes, so the roller's single entry is
    // number 2.
    const uint32_t roller = static_cast<uint32_t>(entries[2].collider);
    const uint32_t crate = roller + 1;
    auto& contacts = world.data.get_mut<velorin_collision::ContactSet>();  // left by the forward pass
    auto contact = [](uint32_t a, uint32_t b, Vec3 position) {
        velorin_collision::Contact c;
        c.collider_a = a;
        c.collider_b = b;
        c.position = position;
        return c;
    };
    // The position in this list is the contact index looked up below. Contacts 0 and 1 swap the
    // order of crate and belt to show both signs; 2 lies on top of the roller and 3 on its axis,
    // 0.1 along y from the centre.
    contacts.contacts = {contact(crate, belt, {{0, 0, 0.55f}}), contact(belt, crate, {{0.2f, 0, 0.55f}}),
                         contact(crate, roller, {{3, 0, 0.6f}}), contact(crate, roller, {{3, 0.1f, 0.5f}})};
    auto& pools = velor_utils::mem::mem_pool();
    auto workspace = velorin_core::data::PipelineData::take(pools, world.model);
    // The step's map, as the collision stage leaves it in the thread's workspace.
    auto& map = workspace->ensure<velorin_collision::low::ContactPipelineData>().collider_to_contact;
    map.clear(world.model.get<velorin_core::model::LowPhyScene>().colliders.size());
    // Each contact is filed under both of its colliders, since the pass looks contacts up by the
    // conveyor's collider, which may be either one.
    for (uint64_t c = 0; c < contacts.contacts.size(); ++c) {
        map.add(contacts.contacts[c].collider_a, c);
        map.add(contacts.contacts[c].collider_b, c);
    }
    ComputeSurfaceVels::run({world.model, world.data, *workspace});
    const auto& vels = workspace->ensure<SurfaceVels>();
    // One record per contact: the belt's second box touches nothing and adds none.
    ASSERT_EQ(vels.entries.size(), 4u);
    auto at = [&](uint64_t link, uint64_t index) {
        // The null check is an EXPECT because a fatal assertion cannot return from a lambda with a
        // result; the empty entry then avoids reading through a null pointer.
        const SurfaceVels::Range* range = vels.find(link, index);
        EXPECT_NE(range, nullptr);
        return range ? vels.entries.at(range->first) : SurfaceVels::Entry{};
    };
    const uint64_t belt_link = entries[0].link, roller_link = entries[2].link;
    // The default axis x times the gain of 2, per unit of joint speed; the joint's own speed plays
    // no part in the record.
    EXPECT_EQ(at(belt_link, 0).velocity, (Vec3{{2, 0, 0}}));
    EXPECT_EQ(at(belt_link, 1).velocity, (Vec3{{-2, 0, 0}}));
    // ω = y at the roller's centre (3, 0, 0.5): the top point moves along +x... as y × (0, 0, 0.1)
    const Vec3 top = at(roller_link, 2).velocity;
    EXPECT_NEAR(top[0], 0.1f, 1e-6f);
    EXPECT_NEAR(top[2], 0.0f, 1e-6f);
    // The lever (0, 0.1, 0) is parallel to the axis, so the cross product vanishes.
    const Vec3 on_axis = at(roller_link, 3).velocity;
    EXPECT_NEAR(korvane_math::norm(on_axis), 0.0f, 1e-6f);
    // The hinge "drive" is the first joint of the scene, hence velocity column 0.
    EXPECT_EQ(at(belt_link, 0).dof, 0u);
}

// A crate dropped on a belt driven by a heavy drum (armature I, speed ω0):
// friction carries it until it moves with the belt, and the drum gives up
// the momentum the crate gains, so both settle at v = g·I·ω0 / (I + g²·m).
// The belt sits in the world (the conveyor is the contact's first collider)
// or on its own body after the crate (the second).
TEST(ConveyorPhysics, CrateOnABeltReachesTheBeltSpeed) {
    struct Case {
        const char* axis;
        float gain;
        float drum_speed;
        bool belt_in_world;
        Vec3 direction;
    };
    // Gain times drum speed is 0.5 in each row, so the belts start equally fast. The second row's
    // axis of length 2 would double that if it were not normalised, and its gain of 2 makes the
    // crate weigh four times as much on the drum.
    const Case cases[] = {
        {"1 0 0", 1.0f, 0.5f, true, {{1, 0, 0}}},
        {"0 2 0", 2.0f, 0.25f, true, {{0, 1, 0}}},
        {"-1 0 0", 1.0f, 0.5f, false, {{-1, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axis);
        auto model = test::belt_scene(c.axis, c.gain, c.belt_in_world);
        ASSERT_TRUE(model.has_value()) << model.error().display();
        SteppedScene scene(std::move(*model));
        // Only a starting speed is set and no motor holds it, so the drum slows down as the crate
        // speeds up.
        scene.kinematics().vel[test::drive_dof(scene.model)] = c.drum_speed;

        const auto& apparent = scene.model.get<velorin_hl::model::apparent::ApparentModel>();
        const auto& crate_map = apparent.link_low_maps.at(apparent.link_by_name.at("crate"));
        // The named link is translated to its index in the low-level scene, which is what the
        // transforms are indexed by.
        const uint64_t crate_link = std::get<velorin_hl::model::apparent::LowLinkMap::Link>(crate_map.target).start;
        auto crate_position = [&] {
            return scene.data.get<velorin_core::data::GlobalTransforms>().transforms.at(crate_link).position;
        };
        scene.step(500);  // 1 s: the crate catches up within about 0.1 s
        const Vec3 before = crate_position();
        scene.step(100);
        // At 0.002 s a step, 100 steps last 0.2 s; dividing the displacement by that gives the
        // mean velocity over the window.
        const Vec3 velocity = (1.0f / 0.2f) * (crate_position() - before);
        // The second case gives 2 · 50 · 0.25 / (50 + 4 · 1) = 25 / 54 ≈ 0.463 and the others 25 /
        // 51 ≈ 0.490. A drum that lost no speed would give 0.5, which the 1 % tolerance tells
        // apart in every case.
        const float expected =
            c.gain * test::kDrumArmature * c.drum_speed / (test::kDrumArmature + c.gain * c.gain * test::kCrateMass);
        EXPECT_NEAR(korvane_math::dot(velocity, c.direction), expected, 0.01f * expected);
        // What remains after removing the part along the belt is sideways or vertical drift, which
        // must be close to zero.
        EXPECT_NEAR(korvane_math::norm(velocity - korvane_math::dot(velocity, c.direction) * c.direction), 0.0f,
                    0.01f * expected);
        // The belt's top is at 0.05 + 0.05 = 0.1 and the crate's half height is 0.1, so its centre
        // rests at 0.2.
        EXPECT_NEAR(crate_position()[2], 0.2f, 2e-3f);  // resting on the belt
    }
}

}  // namespace
}  // namespace velorin_conveyor
