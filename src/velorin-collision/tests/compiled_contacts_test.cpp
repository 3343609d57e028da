// Contacts of a compiled scene: the broad-phase and contact compile plug-ins,
// their refusals, and a ball dropped on the floor of a compiled model.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "velorin/simulator/step.hpp"
#include "velorin_broadphase/impls/builder.hpp"
#include "velorin_broadphase/impls/model.hpp"
#include "velorin_broadphase/impls/plugin.hpp"
#include "velorin_collision/builder.hpp"
#include "velorin_collision/contact.hpp"
#include "velorin_collision/ext/query.hpp"
#include "velorin_collision/low/contact_constraints.hpp"
#include "velorin_core/data/collider_overrides.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/link.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/pipeline/constraints/plugin.hpp"
#include "velorin_fixtures/stepping.hpp"
#include "velorin_hl/compile/compile.hpp"
#include "velorin_hl/data/make_data.hpp"
#include "velorin_hl/model/collision_options.hpp"
#include "velorin_hl/model/view/geometry.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"

namespace velorin_test {
namespace {

namespace kvr = korvane_scene_descriptor;
using korvane_math::Vec3;
using kvr::multibody::geom::Geometry;
using kvr::multibody::geom::ShapeType;
using velorin_collision::low::model::ContactModel;
using velorin_collision::low::model::ExplicitContactPairModel;
using velorin_collision::low::model::FrictionKind;

Geometry geom(ShapeType shape, std::array<float, 3> size, std::string name, kvr::Vec3 position = {}) {
    Geometry g;
    g.name = std::move(name);
    g.shape = shape;
    g.size = size;
    g.position = position;
    return g;
}

kvr::multibody::body::Body free_body(std::string name, Geometry g, kvr::Vec3 at) {
    kvr::multibody::link::Link link;
    link.name = std::move(name);
    link.local_translation = at;
    link.geoms.push_back(std::move(g));
    kvr::multibody::body::Body b;
    b.link = std::move(link);
    b.free = kvr::multibody::joint::FreeJoint{};
    return b;
}

// Colliders: 0 the floor (world), 1 the ball, 2 the crate.
kvr::World floor_ball_crate() {
    kvr::World world;
    world.hierarchy.geoms.push_back(geom(ShapeType::Plane, {1, 1, 1}, "floor"));
    world.hierarchy.bodies.push_back(free_body("ball", geom(ShapeType::Sphere, {0.1f, 0, 0}, "ball"), {{0, 0, 0.2f}}));
    world.hierarchy.bodies.push_back(
        free_body("crate", geom(ShapeType::Box, {0.1f, 0.1f, 0.1f}, "crate"), {{1, 0, 0.3f}}));
    world.simulate_option.timestep = 0.002f;
    return world;
}

velorin_hl::compile::PluginRegistry contact_plugins() {
    auto registry = velorin_hl::compile::default_plugins();
    registry.add<velorin_broadphase::impls::builder::BroadphaseModelBuilder>();
    registry.add<velorin_collision::builder::ContactModelBuilder>();
    return registry;
}

velor_utils::Result<velorin_core::model::Model, velorin_hl::compile::CompileError> compile(const kvr::World& world) {
    return velorin_hl::compile::compile_world(world, contact_plugins());
}

// A world of a compiled model at the scene's initial poses.
World compiled_world(velorin_core::model::Model model) {
    World world(std::move(model));
    world.data = velorin_hl::data::make_data(world.model);
    return world;
}

kvr::collision::ContactPair pair(std::optional<std::string> name, std::string a, std::string b) {
    kvr::collision::ContactPair p;
    p.name = std::move(name);
    p.geoms = {std::move(a), std::move(b)};
    return p;
}

TEST(CompiledContacts, ABallDroppedOnTheFloorRestsWithItsWeightOnTheContact) {
    auto model = compile(floor_ball_crate());
    ASSERT_TRUE(model.has_value()) << model.error().display();
    const float mass = model->get<velorin_core::model::LinkInertias>().values.back().mass;
    World world = compiled_world(std::move(*model));
    world.step(1500);
    const auto& set = world.data.get<velorin_collision::ContactSet>();
    ASSERT_FALSE(set.active.empty());
    Vec3 total = Vec3::zero();
    for (const Vec3& f : set.force) total = total + f;
    // The ball and the crate both rest: their contacts carry both weights.
    const float ball_mass = world.model.get<velorin_core::model::LinkInertias>().values[2].mass;
    EXPECT_NEAR(total[2], 9.81f * (ball_mass + mass), 0.02f * 9.81f * (ball_mass + mass));
    const auto& transforms = world.data.get<velorin_core::data::GlobalTransforms>().transforms;
    EXPECT_NEAR(transforms.at(2).position[2], 0.1f, 2e-3f);
    EXPECT_NEAR(transforms.at(4).position[2], 0.1f, 2e-3f);
}

// Lifted off the floor, the bodies leave no force and no kept impulse
// behind, on the step the contacts end and on the steps after it.
TEST(CompiledContacts, ForcesAndKeptImpulsesEndWithTheContacts) {
    auto model = compile(floor_ball_crate());
    ASSERT_TRUE(model.has_value()) << model.error().display();
    World world = compiled_world(std::move(*model));
    world.step(300);
    const auto& set = world.data.get<velorin_collision::ContactSet>();
    ASSERT_FALSE(set.force.empty());
    ASSERT_FALSE(set.feature_lambdas.empty());
    auto& pos = world.data.get_mut<velorin_core::data::DofKinematics>().pos;
    pos[2] += 1.0f;  // the ball's height
    pos[9] += 1.0f;  // the crate's
    for (int step = 0; step < 3; ++step) {
        world.step(1);
        const auto& transforms = world.data.get<velorin_core::data::GlobalTransforms>().transforms;
        ASSERT_GT(transforms.at(2).position[2], 0.5f);
        ASSERT_GT(transforms.at(4).position[2], 0.5f);
        EXPECT_TRUE(set.contacts.empty()) << step;
        EXPECT_TRUE(set.force.empty()) << step;
        EXPECT_TRUE(set.torque.empty()) << step;
        EXPECT_TRUE(set.feature_lambdas.empty()) << step;
    }
}

// Contact rows join the constraint plug-ins only where two colliders can
// meet; either way the bodies come to rest on the floor or fall freely.
TEST(CompiledContacts, ContactRowsJoinScenesWithTwoColliders) {
    kvr::World ball_alone = floor_ball_crate();
    ball_alone.hierarchy.geoms.clear();
    ball_alone.hierarchy.bodies.pop_back();
    struct Case {
        const char* name;
        kvr::World scene;
        bool rows;
        float ball_height;  // after 0.6 s
    };
    const Case cases[] = {
        {"floor, ball and crate", floor_ball_crate(), true, 0.1f},
        {"a ball alone", ball_alone, false, 0.2f - 0.5f * 9.81f * 0.6f * 0.6f},
    };
    using velorin_core::pipeline::constraints::ConstraintPluginSet;
    for (const Case& c : cases) {
        auto model = compile(c.scene);
        ASSERT_TRUE(model.has_value()) << model.error().display();
        EXPECT_EQ(model->get<ConstraintPluginSet>().index_of<velorin_collision::low::ContactConstraints>().has_value(),
                  c.rows)
            << c.name;
        World world = compiled_world(std::move(*model));
        world.step(300);
        EXPECT_NEAR(world.data.get<velorin_core::data::GlobalTransforms>().transforms.at(2).position[2], c.ball_height,
                    1e-2f)
            << c.name;
        EXPECT_EQ(world.data.get<velorin_collision::ContactSet>().active.empty(), !c.rows) << c.name;
    }
}

// Geometries 0 floor, 1 ball, 2 crate; apparent links 0 ball, 1 crate.
TEST(CompiledContacts, QueriesOfARestingScene) {
    auto model = compile(floor_ball_crate());
    ASSERT_TRUE(model.has_value()) << model.error().display();
    World world = compiled_world(std::move(*model));
    world.step(1000);
    const velorin_collision::ext::ContactQuery query(world.model, world.data);
    EXPECT_TRUE(*query.is_colliding(0, 1));
    EXPECT_TRUE(*query.is_colliding(2, 0));
    EXPECT_FALSE(*query.is_colliding(1, 2));
    EXPECT_FALSE(*query.is_colliding(1, 1));  // never with itself
    EXPECT_EQ(query.is_colliding(0, 3).error(), "geometry index 3 out of range (3 geometries)");
    EXPECT_EQ(query.num_contacts(), world.data.get<velorin_collision::ContactSet>().contacts.size());
    EXPECT_GE(query.num_contacts(), 4u);
    // Touching geometries need the report switch on, and a step run with it.
    std::vector<uint64_t> touching{7};
    auto& switches = world.model.get_mut<ContactModel>();
    for (const bool stepped : {false, true}) {
        switches.set_contacting_geoms(true);
        if (stepped) world.step();
        ASSERT_TRUE(query.collect_contacting_geoms(0, touching).has_value());
        if (!stepped) {
            EXPECT_TRUE(touching.empty());
            continue;
        }
        EXPECT_EQ(touching, (std::vector<uint64_t>{1, 2}));  // the crate's four contacts count once
        ASSERT_TRUE(query.collect_contacting_geoms(1, touching).has_value());
        EXPECT_EQ(touching, (std::vector<uint64_t>{0}));
        switches.contacting_geoms = false;
        ASSERT_TRUE(query.collect_contacting_geoms(1, touching).has_value());
        EXPECT_TRUE(touching.empty());
    }
    velorin_core::data::InstanceState bare;
    EXPECT_EQ(velorin_collision::ext::ContactQuery(world.model, bare).collect_contacting_geoms(0, touching).error(),
              "Type not found: velorin_collision::ContactReport");

    // Wrenches about the centres of mass: the weights up, no torque for
    // contacts straight below; a link asked for twice is filled twice.
    const auto& inertias = world.model.get<velorin_core::model::LinkInertias>().values;
    const float weight[2] = {9.81f * inertias[2].mass, 9.81f * inertias[4].mass};
    const uint64_t links[] = {1, 0, 1};
    std::vector<float> out(18, 1.0f);
    ASSERT_TRUE(velorin_collision::ext::fill_link_net_contact_wrenches(world.model, world.data, links, out));
    for (size_t r = 0; r < 3; ++r) {
        const float w = weight[links[r]];
        EXPECT_NEAR(out[6 * r + 2], w, 0.05f * w) << r;
        for (size_t k : {0u, 1u, 3u, 4u, 5u}) EXPECT_NEAR(out[6 * r + k], 0.0f, 0.05f * w) << r << " " << k;
    }
    std::vector<float> short_out(12);
    EXPECT_EQ(velorin_collision::ext::fill_link_net_contact_wrenches(world.model, world.data, links, short_out).error(),
              "wrench output holds 12 floats; 3 links need 18");
    const uint64_t missing[] = {2};
    EXPECT_EQ(velorin_collision::ext::fill_link_net_contact_wrenches(world.model, world.data, missing, out).error(),
              "link index 2 out of range (2 links)");
}

// Hand-made contacts on a crate whose centre of mass stands 0.05 off its
// link frame: each wrench is the force and, about the centre of mass, the
// lever from b's point (position + distance * normal) or a's (position) and
// the contact torque, negated on a's side; read from the step's own contacts
// and from forces kept past forward kinematics.
TEST(CompiledContacts, WrenchesTakeEachSidesLeverAboutTheCentreOfMass) {
    kvr::World scene = floor_ball_crate();
    scene.hierarchy.bodies[1].link.geoms[0].position = {{0.05f, 0, 0}};
    auto model = compile(scene);
    ASSERT_TRUE(model.has_value()) << model.error().display();
    World world = compiled_world(std::move(*model));
    world.step();
    // Colliders 0 floor, 1 ball, 2 crate; apparent links 0 ball, 1 crate.
    const auto& transforms = world.data.get<velorin_core::data::GlobalTransforms>().transforms;
    const Vec3 crate_com = transforms.at(4).transform_point(Vec3{0.05f, 0, 0});
    const Vec3 ball_com = transforms.at(2).position;
    ASSERT_NEAR(crate_com[0], 1.05f, 1e-4f);
    velorin_collision::Contact floor_crate;  // the crate is b
    floor_crate.collider_a = 0;
    floor_crate.collider_b = 2;
    floor_crate.position = crate_com + Vec3{0.1f, 0.05f, -0.1f};
    floor_crate.normal = Vec3{0, 0, 1};
    floor_crate.distance = -0.05f;
    velorin_collision::Contact crate_ball = floor_crate;  // the crate is a
    crate_ball.collider_a = 2;
    crate_ball.collider_b = 1;
    crate_ball.position = crate_com + Vec3{-0.1f, 0.02f, 0.1f};
    crate_ball.normal = Vec3{0.6f, 0, 0.8f};
    crate_ball.distance = 0.04f;
    const Vec3 f0{1, 0, 10}, tau0{0, 0, 0.3f}, f1{0, 2, 3}, tau1{0.1f, 0, 0};
    using korvane_math::cross;
    const Vec3 b_lever = floor_crate.position + floor_crate.distance * floor_crate.normal - crate_com;
    const Vec3 crate_force = f0 - f1;
    const Vec3 crate_torque = tau0 + cross(b_lever, f0) + cross(crate_ball.position - crate_com, -1.0f * f1) - tau1;
    const Vec3 ball_torque =
        tau1 + cross(crate_ball.position + crate_ball.distance * crate_ball.normal - ball_com, f1);

    for (const bool kept : {false, true}) {
        auto& set = world.data.get_mut<velorin_collision::ContactSet>();
        auto& report = world.data.get_mut<velorin_collision::ContactReport>();
        report.stepped_forces.clear();
        if (kept) {
            report.stepped_forces = {{floor_crate, f0, tau0}, {crate_ball, f1, tau1}};
            set.contacts.clear();
            set.active.clear();
        } else {
            set.contacts = {floor_crate, crate_ball};
            set.active.assign(2, {});
            set.active[1].contact_index = 1;
            set.force = {f0, f1};
            set.torque = {tau0, tau1};
        }
        const uint64_t links[] = {1, 0};
        std::vector<float> out(12, 1.0f);
        ASSERT_TRUE(velorin_collision::ext::fill_link_net_contact_wrenches(world.model, world.data, links, out));
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(out[k], crate_force[k], 1e-4f) << kept << " " << k;
            EXPECT_NEAR(out[3 + k], crate_torque[k], 1e-4f) << kept << " " << k;
            EXPECT_NEAR(out[6 + k], f1[k], 1e-4f) << kept << " " << k;
            EXPECT_NEAR(out[9 + k], ball_torque[k], 1e-4f) << kept << " " << k;
        }
    }
}

// A list past the length that is scanned: the second question on one query
// reads a table of touching geometry pairs, whichever order a contact holds
// its colliders in.
TEST(CompiledContacts, TouchingPairsOfALongContactListAnswerInEitherOrder) {
    auto model = compile(floor_ball_crate());
    ASSERT_TRUE(model.has_value()) << model.error().display();
    World world = compiled_world(std::move(*model));
    world.step();
    auto& set = world.data.get_mut<velorin_collision::ContactSet>();
    velorin_collision::Contact crate_ball;
    crate_ball.collider_a = 2;
    crate_ball.collider_b = 1;
    velorin_collision::Contact floor_crate;
    floor_crate.collider_a = 0;
    floor_crate.collider_b = 2;
    set.contacts.assign(20, floor_crate);
    set.contacts[7] = crate_ball;
    struct Question {
        uint64_t a, b;
        bool touching;
    };
    const Question questions[] = {{0, 1, false}, {1, 2, true}, {2, 1, true}, {2, 0, true},
                                  {0, 2, true},  {1, 0, false}, {1, 1, false}};
    // Each question first (a scan) and after another (the table).
    for (const Question& first : questions) {
        const velorin_collision::ext::ContactQuery query(world.model, world.data);
        EXPECT_EQ(*query.is_colliding(first.a, first.b), first.touching) << first.a << " " << first.b;
        for (const Question& q : questions) {
            EXPECT_EQ(*query.is_colliding(q.a, q.b), q.touching) << first.a << first.b << " then " << q.a << q.b;
        }
    }
}

// Explicit pairs skip the contact masks, but not the rules the broad phase's
// pairs obey: no contacts between a link and its parent or within one
// self-collision group, none for an ignored link pair.
TEST(CompiledContacts, ExplicitPairsKeepTheAttachmentRulesGroupsAndIgnores) {
    // A free arm: the upper box, its hinged forearm box below it, and the hand
    // hinged to the forearm back inside the upper box.
    auto arm = [] {
        kvr::multibody::joint::Joint hinge;
        hinge.axis = {{1, 0, 0}};
        kvr::multibody::link::Link hand;
        hand.name = "hand";
        hand.local_translation = {{0, 0, 0.1f}};
        hand.joints.push_back(hinge);
        hand.geoms.push_back(geom(ShapeType::Box, {0.05f, 0.05f, 0.05f}, "hand"));
        kvr::multibody::link::Link fore;
        fore.name = "fore";
        fore.local_translation = {{0, 0, -0.15f}};
        fore.joints.push_back(hinge);
        fore.geoms.push_back(geom(ShapeType::Box, {0.1f, 0.1f, 0.1f}, "lower"));
        fore.children.push_back(std::move(hand));
        kvr::multibody::body::Body body =
            free_body("arm", geom(ShapeType::Box, {0.1f, 0.1f, 0.1f}, "upper"), {{-1, 0, 1}});
        body.link.children.push_back(std::move(fore));
        return body;
    };
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> pairs;
        bool touching;
        bool group = false;   // the arm disables self-collision
        bool ignore = false;  // the ball and the crate are an ignored link pair
    };
    const Case cases[] = {
        {"ball and crate", {{"ball", "crate"}}, true},
        {"an ignored link pair", {{"ball", "crate"}}, false, false, true},
        {"the upper arm and its forearm", {{"upper", "lower"}}, false},
        {"the upper arm and the hand", {{"upper", "hand"}}, true},
        {"the upper arm and the hand in one group", {{"upper", "hand"}}, false, true},
    };
    for (const Case& c : cases) {
        kvr::World scene = floor_ball_crate();
        scene.hierarchy.bodies[0].link.local_translation = {{1, 0, 0.45f}};  // the ball sinks into the crate
        scene.hierarchy.bodies.push_back(arm());
        scene.hierarchy.bodies.back().link.disable_self_collision = c.group;
        if (c.ignore) scene.collision_ignores.link_pairs = {{"ball", "crate"}};
        // No mask admits a pair: only the explicit ones are tested.
        scene.hierarchy.geoms[0].collision_mask = {0, 0};
        std::vector<kvr::multibody::link::Link*> links;
        for (auto& body : scene.hierarchy.bodies) links.push_back(&body.link);
        while (!links.empty()) {
            kvr::multibody::link::Link* link = links.back();
            links.pop_back();
            for (auto& g : link->geoms) g.collision_mask = {0, 0};
            for (auto& child : link->children) links.push_back(&child);
        }
        for (const auto& [a, b] : c.pairs) scene.contact_pairs.pairs.push_back(pair(std::nullopt, a, b));
        auto model = compile(scene);
        ASSERT_TRUE(model.has_value()) << c.name << ": " << model.error().display();
        World world = compiled_world(std::move(*model));
        world.step();
        const auto& set = world.data.get<velorin_collision::ContactSet>();
        EXPECT_EQ(!set.contacts.empty(), c.touching) << c.name;
    }
}

// A ball spinning about the normal on the floor with torsional friction: the
// contact torque on the ball opposes the spin.
TEST(CompiledContacts, TorsionalFrictionTorqueOpposesTheSpin) {
    kvr::World scene = floor_ball_crate();
    auto& material = scene.hierarchy.bodies[0].link.geoms[0].physics_material;
    material.condim = 4;
    material.friction = {1.0f, 0.05f, 0.0f};
    scene.hierarchy.bodies[0].link.local_translation = {{0, 0, 0.1f}};
    auto model = compile(scene);
    ASSERT_TRUE(model.has_value()) << model.error().display();
    World world = compiled_world(std::move(*model));
    world.step(50);
    world.kinematics().vel[5] = 10.0f;  // the ball's rotation about z
    world.step();
    const auto& set = world.data.get<velorin_collision::ContactSet>();
    float spin_torque = 0.0f;
    for (size_t k = 0; k < set.active.size(); ++k) {
        if (set.contacts[set.active[k].contact_index].collider_b == 1) spin_torque += set.torque[k][2];
    }
    EXPECT_LT(spin_torque, 0.0f);
    EXPECT_LT(world.kinematics().vel[5], 10.0f);
}

// With every kind of axis (condim 6: sliding, torsional, rolling), each
// contact's force and torque are its solved rows' impulses over dt along the
// directions axis_of names, summed in axis order: a misnumbered axis lands in
// the wrong sum or along the wrong direction.
// The reported contact forces are what moves the crate: over one step its momentum changes by
// their sum (on collider b's body) less its weight, while it slides across the floor, with
// friction rows along each direction and with a four-direction pyramid's edges. The lists hold
// one entry per active contact step after step; with the forces switched off they stay empty.
TEST(CompiledContacts, ContactForcesAreTheMomentumTheyGive) {
    struct Case {
        uint64_t friction_model;
        float slide;
    };
    for (const Case c : {Case{1, 2.0f}, Case{1, -2.0f}, Case{4, 2.0f}, Case{4, -2.0f}}) {
        const uint64_t friction_model = c.friction_model;
        SCOPED_TRACE(::testing::Message() << "friction model " << friction_model << ", slide " << c.slide);
        kvr::World scene = floor_ball_crate();
        scene.simulate_option.friction_model = friction_model;
        auto model = compile(scene);
        ASSERT_TRUE(model.has_value()) << model.error().display();
        World world = compiled_world(std::move(*model));
        world.step(300);
        const float mass = world.model.get<velorin_core::model::LinkInertias>().values.back().mass;
        const float dt = world.model.get<velorin_core::model::Options>().timestep;
        auto& vel = world.kinematics().vel;
        vel[6] = c.slide;  // the crate slides along x
        world.step(2);
        const Vec3 before{{vel[6], vel[7], vel[8]}};
        world.step();
        const Vec3 after{{vel[6], vel[7], vel[8]}};
        const auto& set = world.data.get<velorin_collision::ContactSet>();
        ASSERT_EQ(set.force.size(), set.active.size());
        ASSERT_EQ(set.torque.size(), set.active.size());
        const auto& colliders = world.model.get<velorin_core::model::LowPhyScene>().colliders;
        Vec3 on_crate = Vec3::zero();
        for (size_t k = 0; k < set.active.size(); ++k) {
            const auto& contact = set.contacts[set.active[k].contact_index];
            if (contact.collider_b == colliders.size() - 1) on_crate = on_crate + set.force[k];
        }
        const float weight = 9.81f * mass;
        EXPECT_GT(on_crate[2], 0.5f * weight);
        EXPECT_LT(on_crate[0] * c.slide, -0.1f * weight);  // friction against the slide
        const Vec3 expected = mass * (after - before) * (1.0f / dt) + Vec3{{0.0f, 0.0f, weight}};
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(on_crate[i], expected[i], 0.02f * weight) << i;
    }
    auto model = compile(floor_ball_crate());
    ASSERT_TRUE(model.has_value()) << model.error().display();
    model->module_scope_mut<ContactModel>(
        [](ContactModel& contact, velorin_core::model::Model&) { contact.compute_forces = false; });
    World quiet = compiled_world(std::move(*model));
    quiet.step(300);
    const auto& set = quiet.data.get<velorin_collision::ContactSet>();
    EXPECT_FALSE(set.active.empty());
    EXPECT_TRUE(set.force.empty());
    EXPECT_TRUE(set.torque.empty());
}

TEST(CompiledContacts, ForcesSumEveryAxisAlongItsDirection) {
    kvr::World scene = floor_ball_crate();
    auto& material = scene.hierarchy.bodies[0].link.geoms[0].physics_material;
    material.condim = 6;
    material.friction = {1.0f, 0.05f, 0.02f};
    scene.hierarchy.bodies[0].link.local_translation = {{0, 0, 0.1f}};
    auto model = compile(scene);
    ASSERT_TRUE(model.has_value()) << model.error().display();
    World world = compiled_world(std::move(*model));
    world.step(50);
    world.kinematics().vel[3] = 4.0f;  // the ball rolls about x and spins about z
    world.kinematics().vel[5] = 10.0f;
    world.step();
    const auto& set = world.data.get<velorin_collision::ContactSet>();
    const float dt = world.model.get<velorin_core::model::Options>().timestep;
    ASSERT_EQ(set.force.size(), set.active.size());
    ASSERT_EQ(set.torque.size(), set.active.size());
    bool saw_rolling = false;
    for (size_t k = 0; k < set.active.size(); ++k) {
        const velorin_collision::ActiveContact& active = set.active[k];
        saw_rolling = saw_rolling || (active.torsional.has_value() && active.rolling.count > 0);
        Vec3 force = Vec3::zero();
        Vec3 torque = Vec3::zero();
        const auto rows = set.rows_of(active);
        const auto impulses = set.impulses_of(active);
        ASSERT_EQ(rows.size(), active.axis_count());
        for (uint32_t axis = 0; axis < active.axis_count(); ++axis) {
            if (rows[axis] == velorin_collision::kNoRow) continue;
            Vec3& out = active.is_angular(axis) ? torque : force;
            out = out + (impulses[axis] / dt) * set.axis_of(active, axis);
        }
        EXPECT_EQ(set.force[k], force) << k;
        EXPECT_EQ(set.torque[k], torque) << k;
    }
    EXPECT_TRUE(saw_rolling);
}

TEST(CompiledContacts, ReportFollowsItsSwitchesAndDisabledContacts) {
    auto model = compile(floor_ball_crate());
    ASSERT_TRUE(model.has_value()) << model.error().display();
    World world = compiled_world(std::move(*model));
    world.step();
    const auto& report = world.data.get<velorin_collision::ContactReport>();
    EXPECT_FALSE(report.forces.has_value());
    EXPECT_FALSE(report.contacting_geoms.has_value());

    auto& switches = world.model.get_mut<ContactModel>();
    switches.contact_forces = true;
    switches.collider_map = false;
    switches.set_contacting_geoms(true);
    EXPECT_TRUE(switches.collider_map);
    world.step();
    const auto& set = world.data.get<velorin_collision::ContactSet>();
    ASSERT_TRUE(report.forces.has_value());
    EXPECT_EQ(report.forces->force, set.force);
    EXPECT_EQ(report.forces->torque.size(), set.active.size());
    ASSERT_TRUE(report.contacting_geoms.has_value());
    EXPECT_EQ(report.contacting_geoms->entries.size(), 2 * set.contacts.size());

    // The multipliers of the last step with contacts outlive steps without them.
    world.step(300);  // settled: every contact has rows
    std::vector<std::pair<velorin_collision::FeatureKey, float>> kept;
    for (const auto& f : set.feature_lambdas) kept.emplace_back(f.key, f.lambda);
    ASSERT_FALSE(kept.empty());
    world.model.get_mut<velorin_core::model::Options>().disable_contacts = true;
    world.step();
    EXPECT_FALSE(report.forces.has_value());
    EXPECT_FALSE(report.contacting_geoms.has_value());
    EXPECT_TRUE(set.contacts.empty());
    EXPECT_TRUE(set.active.empty());
    world.step();
    std::vector<std::pair<velorin_collision::FeatureKey, float>> after;
    for (const auto& f : set.feature_lambdas) after.emplace_back(f.key, f.lambda);
    EXPECT_EQ(after, kept);
}

TEST(ColliderToContactMap, ChainsContactsPerColliderInOrder) {
    velorin_collision::ColliderToContactMap map;
    map.clear(8);
    map.add(5, 0);
    map.add(7, 1);
    map.add(5, 2);
    using velorin_collision::kNoRow;
    ASSERT_EQ(map.entries.size(), 3u);
    EXPECT_EQ(map.entries[0].contact, 0u);
    EXPECT_EQ(map.entries[0].next, 2u);
    EXPECT_EQ(map.entries[1].next, kNoRow);
    EXPECT_EQ(map.entries[2].next, kNoRow);
    EXPECT_EQ(map.index[5].first, 0u);
    EXPECT_EQ(map.index[5].last, 2u);
    EXPECT_EQ(map.index[7].first, 1u);
    EXPECT_EQ(map.index[7].last, 1u);
    EXPECT_EQ(map.index[6].first, kNoRow);
    std::vector<uint64_t> five;
    map.for_each(5, [&](uint64_t c) { five.push_back(c); });
    EXPECT_EQ(five, (std::vector<uint64_t>{0, 2}));
}

TEST(CompiledContacts, ContactPairsResolveToColliderPairsOrAreRefused) {
    struct Case {
        std::vector<kvr::collision::ContactPair> pairs;
        std::string error;  // empty: compiles
    };
    const std::string refused = "Invalid contact-pair configuration: ";
    const Case cases[] = {
        {{pair("p", "ball", "crate")}, ""},
        {{pair(std::nullopt, "ball", "nope")}, refused + "contact pair '<unnamed>' references unknown geometry 'nope'"},
        {{pair("p", "nope", "nada")}, refused + "contact pair 'p' references unknown geometry 'nope'"},
        {{pair("p", "ball", "ball")}, refused + "contact pair 'p' resolves both geometry names to index 1"},
        {{pair("a", "ball", "crate"), pair(std::nullopt, "crate", "ball")},
         refused + "contact pairs 'a' and '<unnamed>' both resolve to low-level collider pair (1, 2)"},
    };
    for (const Case& c : cases) {
        kvr::World world = floor_ball_crate();
        world.contact_pairs.pairs = c.pairs;
        auto model = compile(world);
        if (!c.error.empty()) {
            ASSERT_FALSE(model.has_value());
            EXPECT_EQ(model.error().display(), c.error);
            continue;
        }
        ASSERT_TRUE(model.has_value()) << model.error().display();
        const auto& explicit_pairs = model->get<ExplicitContactPairModel>();
        ASSERT_EQ(explicit_pairs.pairs.size(), 1u);
        EXPECT_EQ(explicit_pairs.pairs[0].collider_pairs, (std::vector<std::pair<uint64_t, uint64_t>>{{1, 2}}));
        EXPECT_EQ(explicit_pairs.find(2, 1), std::optional<uint64_t>(0));
        EXPECT_EQ(explicit_pairs.find(0, 1), std::nullopt);
    }
}

TEST(CompiledContacts, FrictionModelSetsTheFrictionConstructionOrIsRefused) {
    using kvr::physics::SolverType;
    struct Case {
        uint64_t friction_model;
        SolverType solver;
        uint8_t condim;
        FrictionKind kind;
        std::string error;
    };
    const Case cases[] = {
        {0, SolverType::PGS, 3, FrictionKind::None, ""},
        {1, SolverType::PGS, 3, FrictionKind::Cone, ""},
        {4, SolverType::PGS, 6, FrictionKind::Pyramid, ""},
        {6, SolverType::PGS, 3, FrictionKind::None, "Friction model does not allowed more than 5!"},
        {1, SolverType::Newton, 6, FrictionKind::Cone, ""},  // 2 + 1 + 2
        {5, SolverType::Newton, 3, FrictionKind::Pyramid, ""},
        {4, SolverType::Newton, 4, FrictionKind::Pyramid, ""},  // 4 + 1
        // Three or more directions take the pyramid's edges, rows of their own with no friction rows.
        {5, SolverType::Newton, 4, FrictionKind::Pyramid, ""},
        {4, SolverType::Newton, 6, FrictionKind::Pyramid, ""},
    };
    for (const Case& c : cases) {
        kvr::World world = floor_ball_crate();
        world.simulate_option.friction_model = c.friction_model;
        world.simulate_option.solver_type = c.solver;
        world.hierarchy.bodies[0].link.geoms[0].physics_material.condim = c.condim;
        auto model = compile(world);
        if (!c.error.empty()) {
            ASSERT_FALSE(model.has_value()) << c.friction_model;
            EXPECT_EQ(model.error().display(), c.error);
            continue;
        }
        ASSERT_TRUE(model.has_value()) << model.error().display();
        const auto& contact = model->get<ContactModel>();
        EXPECT_EQ(contact.friction_kind, c.kind) << c.friction_model;
        EXPECT_EQ(contact.friction_directions, c.friction_model);
        EXPECT_TRUE(contact.compute_forces);
        EXPECT_TRUE(contact.collider_map);
        EXPECT_FALSE(contact.contact_forces);
        EXPECT_FALSE(contact.contacting_geoms);
    }
}

TEST(CompiledBroadPhase, IgnoredLinkPairsGroupsAndMarginOverride) {
    using velorin_broadphase::impls::model::BroadPhaseModel;
    using velorin_broadphase::impls::model::LocalBoundKind;
    kvr::World world = floor_ball_crate();
    world.collision_ignores.link_pairs = {{"ball", "crate"}};
    world.simulate_option.override_contact_margin = 0.05f;
    world.hierarchy.bodies[1].link.disable_self_collision = true;
    auto model = compile(world);
    ASSERT_TRUE(model.has_value()) << model.error().display();
    const auto& broad = model->get<BroadPhaseModel>();
    EXPECT_TRUE(broad.collision_ignores.contains(2, 1));
    EXPECT_FALSE(broad.allows(1, 2));
    EXPECT_TRUE(broad.allows(0, 1));
    EXPECT_EQ(broad.plane_colliders, (std::vector<uint32_t>{0}));
    EXPECT_EQ(broad.collider_local_bounds[0].kind, LocalBoundKind::Plane);
    EXPECT_FLOAT_EQ(broad.collider_local_bounds[0].margin, 0.05f);
    EXPECT_FLOAT_EQ(broad.collider_local_bounds[1].box.max[0], 0.15f);  // radius 0.1 + 0.05
    EXPECT_EQ(broad.collider_ignore_groups,
              (std::vector<std::optional<uint64_t>>{std::nullopt, std::nullopt, uint64_t{1}}));

    world.collision_ignores.link_pairs = {{"ball", "nope"}};
    auto refused = compile(world);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(), "invalid link id: nope");
}

// The ball hangs 0.1 above the floor: a margin of 0.15 makes their pair a
// contact in the first step; the world's override beats an explicit pair's.
TEST(CompiledContacts, CollisionOptionsCarryTheWorldsMarginOverrideAndSdfEffort) {
    struct Case {
        std::optional<float> override_margin;
        std::optional<float> pair_margin;  // an explicit floor-ball pair with this margin
        bool contact;
        float ball_margin = 0.0f;  // the ball's own margin; the floor's is 0
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, false},
        {0.15f, std::nullopt, true},
        {std::nullopt, 0.15f, true},
        {0.15f, 0.0f, true},
        {0.0f, 0.15f, false},
        {std::nullopt, std::nullopt, true, 0.15f},  // the larger of the two margins
        {0.0f, std::nullopt, false, 0.15f},
    };
    for (const Case& c : cases) {
        kvr::World scene = floor_ball_crate();
        scene.hierarchy.bodies[0].link.geoms[0].margin = c.ball_margin;
        scene.simulate_option.override_contact_margin = c.override_margin;
        scene.simulate_option.sdf_iterations = 7;
        scene.simulate_option.sdf_initpoints = 12;
        if (c.pair_margin) {
            scene.contact_pairs.pairs = {pair("p", "floor", "ball")};
            scene.contact_pairs.pairs[0].margin = *c.pair_margin;
        }
        auto model = compile(scene);
        ASSERT_TRUE(model.has_value()) << model.error().display();
        const auto& options = model->get<velorin_hl::model::CollisionOptions>();
        EXPECT_EQ(options.override_contact_margin, c.override_margin);
        EXPECT_EQ(options.sdf_iterations, 7u);
        EXPECT_EQ(options.sdf_initpoints, 12u);
        World world = compiled_world(std::move(*model));
        world.step();
        const velorin_collision::ext::ContactQuery query(world.model, world.data);
        EXPECT_EQ(*query.is_colliding(0, 1), c.contact)
            << c.override_margin.value_or(-1.0f) << " " << c.pair_margin.value_or(-1.0f);
    }
}

// One model, two worlds stepped in turn on one thread: what a geometry view
// or a collider record changes in the second world moves only that world.
// Colliders 0 floor, 1 ball, 2 crate; low links 2 ball, 4 crate.
TEST(CompiledContacts, PerWorldColliderOverridesMoveThatWorldOnly) {
    using velorin_core::data::ColliderAttrOverrides;
    using velorin_hl::model::view::SceneTreeViewer;
    // Brings the world's collider records up and lets `edit` change them as a new revision.
    auto edit_records = [](velorin_core::data::InstanceState& data, const SceneTreeViewer& viewer, auto edit) {
        const auto crate = *viewer.get_geom_by_name("crate");
        crate.ensure_geom_overrides(data);
        crate.update_collider_attr_overrides(data);
        auto& records = data.get_mut<ColliderAttrOverrides>();
        edit(records.colliders);
        ++records.geom_override_version;
    };
    struct Case {
        const char* name;
        std::function<void(velorin_core::data::InstanceState&, const SceneTreeViewer&)> apply;
        float ball_height, crate_height;  // at rest in the overridden world
        float crate_travel;               // along x in one second from 1 m/s; 0: stopped by friction
    };
    const Case cases[] = {
        {"ball radius 0.2",
         [](auto& data, const auto& viewer) {
             ASSERT_TRUE(viewer.get_geom_by_name("ball")->set_size_override(data, {0.2f, 0, 0}));
         },
         0.2f, 0.1f, 0.0f},
        {"frictionless crate and floor",  // the pair takes the larger friction
         [](auto& data, const auto& viewer) {
             for (const char* name : {"crate", "floor"})
                 viewer.get_geom_by_name(name)->set_friction_override(data, {0, 0, 0});
         },
         0.1f, 0.1f, 1.0f},
        {"crate collider raised by 0.05",
         [&](auto& data, const auto& viewer) {
             edit_records(data, viewer, [](auto& colliders) { colliders[2].translation[2] += 0.05f; });
         },
         0.1f, 0.05f, 0.0f},
        {"ball collider disabled",
         [&](auto& data, const auto& viewer) {
             edit_records(data, viewer, [](auto& colliders) { colliders[1].enabled = false; });
         },
         -INFINITY, 0.1f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = compile(floor_ball_crate());
        ASSERT_TRUE(model.has_value()) << model.error().display();
        World plain = compiled_world(std::move(*model));
        auto own = velorin_hl::data::make_data(plain.model);
        const auto viewer = SceneTreeViewer::create(plain.model);
        ASSERT_TRUE(viewer.has_value());
        c.apply(own, *viewer);
        for (auto* data : {&plain.data, &own}) data->get_mut<velorin_core::data::DofKinematics>().vel[6] = 1.0f;
        auto position = [](const velorin_core::data::InstanceState& data, uint64_t link) {
            return data.get<velorin_core::data::GlobalTransforms>().transforms.at(link).position;
        };
        for (int i = 0; i < 500; ++i) {
            plain.step();
            velorin::simulator::step(plain.model, own);
        }
        // The untouched world: both at rest at 0.1, the crate stopped by friction.
        EXPECT_NEAR(position(plain.data, 2)[2], 0.1f, 2e-3f);
        EXPECT_NEAR(position(plain.data, 4)[2], 0.1f, 2e-3f);
        // Launched at 1 m/s 0.2 m above the floor: 0.2 s in the air, then it stops.
        EXPECT_LT(position(plain.data, 4)[0] - 1.0f, 0.3f);
        if (std::isfinite(c.ball_height)) {
            EXPECT_NEAR(position(own, 2)[2], c.ball_height, 2e-3f);
        } else {
            EXPECT_LT(position(own, 2)[2], -1.0f);  // fell through the floor
            for (const auto& pair : own.get<velorin_broadphase::impls::plugin::BroadPhaseWorkspace>().pairs)
                EXPECT_TRUE(pair.first != 1 && pair.second != 1);
        }
        EXPECT_NEAR(position(own, 4)[2], c.crate_height, 2e-3f);
        if (c.crate_travel > 0.0f) {
            EXPECT_NEAR(position(own, 4)[0] - 1.0f, c.crate_travel, 0.01f);
        } else {
            EXPECT_LT(position(own, 4)[0] - 1.0f, 0.3f);
        }
    }
}

}  // namespace
}  // namespace velorin_test
