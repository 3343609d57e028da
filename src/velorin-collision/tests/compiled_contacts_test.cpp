// Contacts of a compiled scene: the broad-phase and contact compile plug-ins,
// their refusals, and a ball dropped on the floor of a compiled model.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velorin_broadphase/impls/builder.hpp"
#include "velorin_broadphase/impls/model.hpp"
#include "velorin_collision/builder.hpp"
#include "velorin_collision/contact.hpp"
#include "velorin_fixtures/stepping.hpp"
#include "velorin_core/model/link.hpp"
#include "velorin_hl/compile/compile.hpp"

namespace velorin_test {
namespace {

namespace kvr = korvane_scene_descriptor;
using kvr::multibody::geom::Geometry;
using kvr::multibody::geom::ShapeType;
using korvane_math::Vec3;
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
    World world(std::move(*model));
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
    const std::string newton = "the Newton solver takes at most 5 friction rows per contact; ";
    const Case cases[] = {
        {0, SolverType::PGS, 3, FrictionKind::None, ""},
        {1, SolverType::PGS, 3, FrictionKind::Cone, ""},
        {4, SolverType::PGS, 6, FrictionKind::Pyramid, ""},
        {6, SolverType::PGS, 3, FrictionKind::None, "Friction model does not allowed more than 5!"},
        {1, SolverType::Newton, 6, FrictionKind::Cone, ""},  // 2 + 1 + 2
        {5, SolverType::Newton, 3, FrictionKind::Pyramid, ""},
        {4, SolverType::Newton, 4, FrictionKind::Pyramid, ""},  // 4 + 1
        {5, SolverType::Newton, 4, FrictionKind::Pyramid, newton + "friction_model 5 with condim 4 gives 6"},
        {4, SolverType::Newton, 6, FrictionKind::Pyramid, newton + "friction_model 4 with condim 6 gives 9"},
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

}  // namespace
}  // namespace velorin_test
