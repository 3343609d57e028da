// Bodies resting, stacked and sliding on a plane through the whole step, with
// the contact rows solved by the island solver; known answers.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "contact_worlds.hpp"
#include "velorin_collision/contact.hpp"
#include "velorin_sdf_cooking/builder.hpp"

namespace velorin_test {
namespace {

constexpr float kDegree = std::numbers::pi_v<float> / 180.0f;
constexpr uint8_t kPgs = 0;
constexpr uint8_t kNewton = 3;

TEST(ContactPhysics, BodiesComeToRestOnThePlaneAtTheirKnownHeight) {
    struct Case {
        const char* name;
        FreeShape body;
        float rest_height;
    };
    const Case cases[] = {
        {"sphere", free_sphere(0.1f, v3(0, 0, 0.15f)), 0.1f},
        {"box", free_box(v3(0.1f, 0.2f, 0.05f), v3(0, 0, 0.08f)), 0.05f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world(contact_model({.bodies = {c.body}}));
        world.step(1000);  // 2 s: dropped and settled
        const Vec3 settled = body_position(world, 0);
        EXPECT_NEAR(settled[2], c.rest_height, 1e-3f);
        world.step(4000);  // 8 s more at rest
        const Vec3 later = body_position(world, 0);
        EXPECT_NEAR(later[2], c.rest_height, 1e-3f);
        EXPECT_LT(std::hypot(later[0] - settled[0], later[1] - settled[1]), 1e-3f);
        EXPECT_FALSE(world.data.get<velorin_collision::ContactSet>().contacts.empty());
    }
}

// At rest the contact forces carry the weight: their sum is m g up, with no
// sideways part, and each force is n λ / dt.
TEST(ContactPhysics, TheContactForcesOfABoxAtRestCarryItsWeight) {
    constexpr float kMass = 1.0f;
    constexpr float kTimestep = 0.002f;
    World world(
        contact_model({.timestep = kTimestep, .bodies = {free_box(v3(0.1f, 0.1f, 0.1f), v3(0, 0, 0.1f), kMass)}}));
    world.step(2000);
    // Averaged over 100 steps: a single step's friction sums carry the PGS residual.
    constexpr int kSteps = 100;
    Vec3 total = Vec3::zero();
    for (int step = 0; step < kSteps; ++step) {
        world.step();
        const auto& set = world.data.get<velorin_collision::ContactSet>();
        // Up to the four corners; without a margin a corner pushed back to the
        // surface may sit a hair above it for a step.
        ASSERT_GE(set.active.size(), 1u);
        ASSERT_LE(set.active.size(), 4u);
        ASSERT_EQ(set.force.size(), set.active.size());
        for (size_t k = 0; k < set.active.size(); ++k) {
            const auto& active = set.active[k];
            const Vec3& f = set.force[k];
            const Vec3& n = set.contacts[active.contact_index].normal;
            const float normal_impulse = set.impulses_of(active)[0];
            EXPECT_GE(normal_impulse, 0.0f);
            // The sliding rows are orthogonal to n: the normal part is n λ / dt.
            EXPECT_NEAR(korvane_math::dot(f, n), normal_impulse / kTimestep, 1e-3f);
            EXPECT_EQ(set.torque[k], Vec3::zero());
            total = total + (1.0f / kSteps) * f;
        }
    }
    EXPECT_NEAR(total[2], kMass * kGravity, 0.01f * kMass * kGravity);
    EXPECT_NEAR(total[0], 0.0f, 0.01f * kMass * kGravity);
    EXPECT_NEAR(total[1], 0.0f, 0.01f * kMass * kGravity);
}

TEST(ContactPhysics, AStackOfTenBoxesStandsTenSeconds) {
    constexpr int kBoxes = 10;
    constexpr float kHalf = 0.1f;
    for (uint8_t solver : {kPgs, kNewton}) {
        SCOPED_TRACE(solver == kPgs ? "PGS" : "Newton");
        ContactScene scene{.solver_type = solver};
        for (int k = 0; k < kBoxes; ++k) {
            scene.bodies.push_back(free_box(v3(kHalf, kHalf, kHalf), v3(0, 0, kHalf * (2 * k + 1))));
        }
        World world(contact_model(scene));
        world.step(5000);  // 10 s
        // Standing: every box at its height and on the box below; the whole
        // stack may creep a little under PGS, whose friction sums leave a small
        // sideways residual.
        for (int k = 0; k < kBoxes; ++k) {
            const Vec3 p = body_position(world, k);
            const Vec3 below = k == 0 ? v3(0, 0, 0) : body_position(world, k - 1);
            EXPECT_NEAR(p[2], kHalf * (2 * k + 1), 5e-3f) << "box " << k;
            EXPECT_LT(std::hypot(p[0] - below[0], p[1] - below[1]), k == 0 ? 2e-2f : 2e-3f) << "box " << k;
        }
    }
}

// On an incline of angle θ with μ = 0.5 a box sticks below atan μ (26.6°) and
// slides above it with acceleration g (sin θ − μ cos θ).
TEST(ContactPhysics, FrictionHoldsABoxBelowTheFrictionAngleAndLetsItSlideAbove) {
    struct Case {
        float angle_degrees;
        float acceleration;
    };
    const Case cases[] = {
        {20.0f, 0.0f},
        {30.0f, kGravity * (std::sin(30.0f * kDegree) - 0.5f * std::cos(30.0f * kDegree))},  // 0.657 m/s²
    };
    for (const auto& [c, solver] : {std::pair{cases[0], kPgs}, std::pair{cases[1], kPgs}, std::pair{cases[0], kNewton},
                                    std::pair{cases[1], kNewton}}) {
        SCOPED_TRACE(::testing::Message() << c.angle_degrees << " degrees, solver " << int(solver));
        const float tilt = c.angle_degrees * kDegree;
        constexpr float kHalf = 0.05f;
        // Resting on the incline: the box frame tilted with the plane, its centre kHalf above it.
        const Vec3 normal = v3(0, -std::sin(tilt), std::cos(tilt));
        FreeShape box = free_box(v3(kHalf, kHalf, kHalf), kHalf * normal);
        ContactScene scene{.friction = 0.5f, .plane_tilt = tilt, .solver_type = solver, .bodies = {}};
        scene.bodies.push_back(box);
        World world(contact_model(scene));
        // The rotation of the box about x, as the plane's.
        const Quat q = about(v3(1, 0, 0), tilt);
        auto& pos = world.kinematics().pos;
        pos[3] = q.x, pos[4] = q.y, pos[5] = q.z, pos[6] = q.w;
        world.step(100);  // settle 0.2 s
        const Vec3 start = body_position(world, 0);
        const float seconds = 1.0f;
        world.step(static_cast<int>(seconds / 0.002f));
        const Vec3 end = body_position(world, 0);
        // Down the slope is −y tilted: (0, −cos θ, −sin θ).
        const Vec3 down = v3(0, -std::cos(tilt), -std::sin(tilt));
        const float travelled = korvane_math::dot(end - start, down);
        if (c.acceleration == 0.0f) {
            EXPECT_LT(std::fabs(travelled), 1e-3f);
        } else {
            // Travel over [0.2 s, 1.2 s] from rest at 0: a/2 (1.2² − 0.2²).
            const float expected = 0.5f * c.acceleration * (1.44f - 0.04f);
            EXPECT_NEAR(travelled, expected, 0.03f * expected);
        }
    }
}

// The collision stage and the contact rows keep their scratch per thread:
// worlds stepped in turn on one thread end bit-identical to a world stepped alone.
TEST(ContactPhysics, WorldsSteppedInTurnOnOneThreadMatchAWorldSteppedAlone) {
    ContactScene pile;
    for (int k = 0; k < 6; ++k) {
        pile.bodies.push_back(free_box(v3(0.1f, 0.1f, 0.1f), v3(0.05f * k, 0, 0.1f + 0.25f * k)));
        pile.bodies.push_back(free_sphere(0.08f, v3(0.4f, 0.03f * k, 0.1f + 0.2f * k)));
    }
    ContactScene other;
    other.bodies.push_back(free_sphere(0.2f, v3(0, 0, 0.3f)));
    World alone(contact_model(pile));
    World turn(contact_model(pile));
    World distraction(contact_model(other));
    alone.step(400);
    for (int i = 0; i < 400; ++i) {
        turn.step();
        distraction.step();
    }
    EXPECT_EQ(alone.kinematics().pos, turn.kinematics().pos);
    EXPECT_EQ(alone.kinematics().vel, turn.kinematics().vel);
}

// Bodies apart on the plane are islands of their own; the boxes' contact rows are swept side
// by side (four islands a lane group, a lane stopping when its island does). Each body ends
// as it does in a world of its own, to the bit: boxes landing and settling at different
// times in one group of four, a fifth box alone, and spheres too few rows to be grouped.
TEST(ContactPhysics, IslandsSweptSideBySideMoveAsEachAlone) {
    const std::vector<FreeShape> bodies = {
        free_box(v3(0.1f, 0.1f, 0.1f), v3(0, 0, 0.12f)),
        free_sphere(0.08f, v3(1, 0, 0.3f)),
        free_box(v3(0.2f, 0.05f, 0.1f), v3(2, 0, 0.25f), 3.0f),
        free_box(v3(0.05f, 0.05f, 0.05f), v3(3, 0, 0.05f), 0.2f),
        free_box(v3(0.1f, 0.15f, 0.08f), v3(4, 0, 0.3f), 0.5f),
        free_sphere(0.15f, v3(5, 0, 0.2f)),
        free_box(v3(0.12f, 0.1f, 0.1f), v3(6, 0, 0.1f)),
    };
    ContactScene together;
    together.bodies = bodies;
    World world(contact_model(together));
    world.step(300);
    const std::vector<float>& pos = world.kinematics().pos;
    const std::vector<float>& vel = world.kinematics().vel;
    ASSERT_EQ(pos.size(), 7 * bodies.size());
    ASSERT_EQ(vel.size(), 6 * bodies.size());
    for (size_t k = 0; k < bodies.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "body " << k);
        ContactScene own;
        own.bodies = {bodies[k]};
        World alone(contact_model(own));
        alone.step(300);
        EXPECT_EQ(std::vector<float>(pos.begin() + 7 * k, pos.begin() + 7 * (k + 1)), alone.kinematics().pos);
        EXPECT_EQ(std::vector<float>(vel.begin() + 6 * k, vel.begin() + 6 * (k + 1)), alone.kinematics().vel);
    }
}

// A cube given as a convex hull comes to rest on the plane like the box it
// is: at its half height, level, on its corners (a corner pushed back to the
// surface may sit a hair above it for a step).
TEST(ContactPhysics, AConvexHullCubeRestsOnThePlane) {
    ContactScene scene;
    scene.hulls = {box_hull(v3(0.1f, 0.1f, 0.1f))};
    FreeShape cube = free_box(v3(0.1f, 0.1f, 0.1f), v3(0.2f, 0.1f, 0.25f));
    cube.shape = shape::ConvexHull{0};
    scene.bodies = {cube};
    World world(contact_model(scene));
    world.step(1500);
    const auto& set = world.data.get<velorin_collision::ContactSet>();
    EXPECT_GE(set.active.size(), 3u);
    EXPECT_LE(set.active.size(), 4u);
    EXPECT_NEAR(body_position(world, 0)[2], 0.1f, 1e-3f);
    const auto& rotation = world.data.get<velorin_core::data::GlobalTransforms>().transforms.at(2).rotation;
    EXPECT_NEAR(rotation(2, 2), 1.0f, 1e-4f);
}

// A sphere spinning about the normal on the plane with torsional friction μt:
// the friction torque μt m g decelerates the spin uniformly, 24.5 rad/s² for
// a 1 kg sphere of radius 0.1 with μt = 0.01 (I = 0.4 m r²). Under PGS: the
// Newton solver's elliptic cone over a hard contact lifts the sphere off the
// plane while it spins it down, a property of that solver.
TEST(ContactPhysics, TorsionalFrictionSpinsASphereDownAtItsKnownRate) {
    ContactScene scene{.torsional = 0.01f, .condim = 4, .solver_type = 0};
    scene.bodies = {free_sphere(0.1f, v3(0, 0, 0.1f))};
    World world(contact_model(scene));
    world.step(100);
    world.kinematics().vel[5] = 10.0f;
    world.step(100);  // 0.2 s
    const float deceleration = 0.01f * kGravity / (0.4f * 0.01f);
    EXPECT_NEAR(world.kinematics().vel[5], 10.0f - 0.2f * deceleration, 0.02f * 10.0f);
    world.step(150);  // past the stop at 0.41 s: friction holds it still
    EXPECT_NEAR(world.kinematics().vel[5], 0.0f, 0.05f);
}

// A sphere rolling at 1 m/s with rolling friction μr (a length): the
// resisting torque μr m g about the contact slows it at μr g / (1.4 r),
// 0.70 m/s² for r = 0.1 and μr = 0.01, while it keeps rolling without slip.
TEST(ContactPhysics, RollingFrictionSlowsARollingSphereAtItsKnownRate) {
    ContactScene scene{.rolling = 0.01f, .condim = 6, .solver_type = 0};
    scene.bodies = {free_sphere(0.1f, v3(0, 0, 0.1f))};
    World world(contact_model(scene));
    world.step(100);
    auto& vel = world.kinematics().vel;
    vel[0] = 1.0f;
    vel[4] = 10.0f;   // rolling along +x: ω_y = v / r
    world.step(250);  // 0.5 s
    const float deceleration = 0.01f * kGravity / (1.4f * 0.1f);
    EXPECT_NEAR(vel[0], 1.0f - 0.5f * deceleration, 0.02f);
    EXPECT_NEAR(vel[4] * 0.1f, vel[0], 0.01f);
}

// A unit cube given as a distance field on the world (corner at the origin):
// a sphere dropped on its top face rests there at its radius.
TEST(ContactPhysics, ASphereRestsOnADistanceFieldCube) {
    korvane_scene_descriptor::mesh::MeshData cube;
    for (int i = 0; i < 8; ++i) {
        cube.vertices.push_back({i & 4 ? 1.0f : 0.0f, i & 2 ? 1.0f : 0.0f, i & 1 ? 1.0f : 0.0f});
    }
    cube.triangles = std::vector<korvane_scene_descriptor::Vector<std::uint32_t, 3>>{
        {0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
        {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
    auto field = velorin_sdf_cooking::builder::build_sdf_octree_data(cube, std::nullopt);
    ASSERT_TRUE(field.has_value());
    ContactScene scene{.bodies = {free_sphere(0.1f, v3(0.5f, 0.4f, 1.2f))}};
    scene.sdfs = {std::move(*field)};
    scene.world_shapes = {shape::Sdf{0}};
    World world(contact_model(scene));
    world.step(1000);
    const auto& set = world.data.get<velorin_collision::ContactSet>();
    ASSERT_FALSE(set.active.empty());
    EXPECT_EQ(set.contacts[set.active[0].contact_index].collider_a, 1u);  // the field, not the plane
    EXPECT_NEAR(body_position(world, 0)[2], 1.1f, 5e-3f);
    // The sampled field's normals are not exactly vertical: it may creep, but stays on the face.
    EXPECT_NEAR(body_position(world, 0)[0], 0.5f, 0.05f);
    EXPECT_NEAR(body_position(world, 0)[1], 0.4f, 0.05f);
}

// A hull away from its frame's origin exports its own centre.
TEST(ContactPhysics, AnOffsetHullExportsItsCentre) {
    ContactScene scene;
    auto shifted = box_hull(v3(0.1f, 0.2f, 0.1f));
    for (auto& vertex : shifted.vertices) vertex = vertex + v3(0.3f, 0.0f, -0.1f);
    shifted.aabb_min = shifted.aabb_min + v3(0.3f, 0.0f, -0.1f);
    shifted.aabb_max = shifted.aabb_max + v3(0.3f, 0.0f, -0.1f);
    scene.hulls = {shifted};
    const Model model = contact_model(scene);
    const auto hull = model.get<velorin_collision::low::model::ComplexLowCollisionShapes>().export_hull(0);
    ASSERT_TRUE(hull.has_value()) << hull.error();
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(hull->center[k], v3(0.3f, 0.0f, -0.1f)[k], 1e-5f) << k;
    EXPECT_NEAR(hull->volume, 0.016f, 1e-6f);
}

// The hull cube's export: its 8 corners, its faces (the twelve triangles it
// was built from) with their corners on their planes, each plane 0.1 from
// the centre.
TEST(ContactPhysics, ARuntimeHullExportsItsCornersFacesAndPlanes) {
    ContactScene scene;
    scene.hulls = {box_hull(v3(0.1f, 0.1f, 0.1f))};
    const Model model = contact_model(scene);
    const auto& complex = model.get<velorin_collision::low::model::ComplexLowCollisionShapes>();
    const auto hull = complex.export_hull(0);
    ASSERT_TRUE(hull.has_value()) << hull.error();
    EXPECT_EQ(hull->points.size(), 8u);
    const size_t faces = hull->face_indices_start.size();
    ASSERT_EQ(faces, 12u);
    ASSERT_EQ(hull->bounding_planes.size(), faces);
    EXPECT_EQ(hull->face_vertex_indices.size(), 36u);
    for (size_t f = 0; f < faces; ++f) {
        EXPECT_EQ(hull->face_indices_start[f], 3 * f);
        const auto& [normal, offset] = hull->bounding_planes[f];
        EXPECT_NEAR(korvane_math::norm(normal), 1.0f, 1e-5f);
        EXPECT_NEAR(offset, -0.1f, 1e-5f);
        for (size_t k = 0; k < 3; ++k) {
            const Vec3& p = hull->points.at(hull->face_vertex_indices[3 * f + k]);
            EXPECT_NEAR(korvane_math::dot(normal, p) + offset, 0.0f, 1e-5f);
        }
    }
    EXPECT_NEAR(hull->volume, 0.008f, 1e-6f);
    EXPECT_EQ(complex.export_hull(1).error(), "invalid runtime convex hull id: 1");
}

// A flat 5 × 5 height field 4 m across at height 0.05: a box dropped on it
// rests level at 0.05 + its half height, on its four corners.
TEST(ContactPhysics, ABoxRestsLevelOnAFlatHeightFieldOnFourContacts) {
    velorin_core::model::hfield::HField field;
    field.nrow = 5;
    field.ncol = 5;
    field.heights.assign(25, 0.05f);
    field.local_box = {v3(-2, -2, 0), v3(2, 2, 0.05f)};
    ContactScene scene{.bodies = {free_box(v3(0.1f, 0.1f, 0.1f), v3(0.3f, -0.2f, 0.2f))}};
    scene.ground_field = field;
    World world(contact_model(scene));
    world.step(1500);
    const auto& set = world.data.get<velorin_collision::ContactSet>();
    EXPECT_EQ(set.active.size(), 4u);
    for (const auto& active : set.active) EXPECT_NEAR(set.contacts[active.contact_index].normal[2], 1.0f, 1e-4f);
    EXPECT_NEAR(body_position(world, 0)[2], 0.15f, 1e-3f);
    const auto& rotation = world.data.get<velorin_core::data::GlobalTransforms>().transforms.at(2).rotation;
    EXPECT_NEAR(rotation(2, 2), 1.0f, 1e-4f);  // level
}

}  // namespace
}  // namespace velorin_test
