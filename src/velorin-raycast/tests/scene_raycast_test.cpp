// Scene ray casts on a ground plane with two spheres resting at x = 0 and x = 1,
// over the boxes the world's broad phase left.

#include "velorin_raycast/scene_raycast.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "velorin_broadphase/impls/model.hpp"
#include "velorin_broadphase/impls/plugin.hpp"
#include "velorin_collision/install.hpp"
#include "velorin_core/data/collider_overrides.hpp"
#include "velorin_core/model/collider.hpp"
#include "velorin_core/model/hfield.hpp"
#include "velorin_core/pipeline/forward/forward_kinematic.hpp"
#include "velorin_fixtures/physics_worlds.hpp"
#include "velorin_fixtures/stepping.hpp"

namespace velorin_test {
namespace {

using velorin_raycast::RaycastInfo;
using velorin_raycast::RaycastResult;
namespace shape = velorin_core::model::collider::shape;
namespace broad = velorin_broadphase::impls::model;
using velorin_broadphase::impls::plugin::BroadPhase;
using velorin_core::pipeline::forward::ForwardKinematic;

// The model with its contacts and broad phase, as the compile plug-ins leave it.
Model with_broad_phase(Model model, broad::BroadPhaseAlgorithm algorithm = broad::BroadPhaseAlgorithm::LinkTree) {
    velorin_collision::install_contacts(model);
    // Written after the contacts are installed, so that the test's choice is the last one set.
    model.get_mut<broad::BroadPhaseModel>().algorithm = algorithm;
    return model;
}

std::optional<RaycastResult> cast(const World& world, const RaycastInfo& query,
                                  std::span<const uint64_t> excluded = {}) {
    // Declared before the context that works on it, so that it outlives that context.
    velorin_raycast::RaycastCandidates candidates;
    const auto rays = velorin_raycast::RaycastContext::of_world(world.model, world.data, candidates);
    // Records a failure as well as returning none; otherwise a case that expects a miss would pass
    // in a world that cannot be cast at all.
    if (!rays) {
        ADD_FAILURE() << rays.error().text();
        return std::nullopt;
    }
    return rays->cast_closest_filtered(query, excluded);
}

// Collider 0: the plane z = 0; colliders 1 and 2: spheres of radius 0.5 centred at (0, 0, 0.5) and (1, 0, 0.5).
Model spheres_on_plane(broad::BroadPhaseAlgorithm algorithm = broad::BroadPhaseAlgorithm::LinkTree) {
    LowPhySceneBuilder b(2);
    const uint64_t m = b.push_material({});
    velorin_core::model::Collider plane;
    plane.shape = shape::InfinitePlane{};
    plane.material = m;
    b.push_collider(plane);
    // The push order fixes the indices the tests rely on: the plane is already 0, so x = 0 gives
    // collider 1 and x = 1 gives collider 2.
    for (float x : {0.0f, 1.0f}) {
        // Two links carry each sphere: the first sets its place in the world, and the second, at
        // no offset, holds the body and owns the collider.
        const uint64_t t = b.add_link(link(0, JointType::T3, pose(v3(x, 0, 0.5f)), std::nullopt));
        const uint64_t r = b.add_link(link(t, JointType::R3, pose(v3(0, 0, 0)), body(1, v3(0, 0, 0), v3(1, 1, 1))));
        velorin_core::model::Collider sphere;
        sphere.owner = velorin_core::model::collider::ColliderOwner::link(r);
        sphere.shape = shape::Sphere{0.5f};
        sphere.material = m;
        b.push_collider(sphere);
    }
    return with_broad_phase(finish(std::move(b)), algorithm);
}

// One ray and its expected hit. Without a `collider` a miss is expected, and `distance` and
// `normal` are then not compared.
struct CastCase {
    const char* name;
    RaycastInfo query;
    // In ascending order, as the cast's binary search needs.
    std::vector<uint64_t> excluded;
    std::optional<uint64_t> collider;
    float distance;
    Vec3 normal;
};

// Covers hits from outside, below and inside, exclusion, and rays that are too short or parallel
// to the plane.
TEST(SceneRaycast, FindsTheFirstColliderAlongTheRay) {
    World world(spheres_on_plane());
    world.run_stages<ForwardKinematic, BroadPhase>();
    const Vec3 down = v3(0, 0, -1);
    // The sphere tops lie at z = 1, so a ray from z = 3 travels 2. At (0.5, 0.6) the ray is about
    // 0.78 from both centre lines, clear of the 0.5 radius, and reaches the plane after 3. Along x
    // from -2 the near sides lie at -0.5 and 0.5, giving 1.5 and 2.5. The spheres touch at x =
    // 0.5, so a ray from the first centre meets the second after 0.5 when inside hits are off;
    // with them on, the first is hit at 0 with a normal against the ray.
    const CastCase cases[] = {
        {"down onto a sphere", {v3(0, 0, 3), down, 10.0f}, {}, 1, 2.0f, v3(0, 0, 1)},
        {"down between the spheres onto the plane", {v3(0.5f, 0.6f, 3), down, 10.0f}, {}, 0, 3.0f, v3(0, 0, 1)},
        {"from below the plane, pointing up", {v3(3, 0, -1), v3(0, 0, 1), 10.0f}, {}, 0, 1.0f, v3(0, 0, -1)},
        {"along x: the nearer sphere", {v3(-2, 0, 0.5f), v3(1, 0, 0), 10.0f}, {}, 1, 1.5f, v3(-1, 0, 0)},
        {"nearer sphere excluded: the one behind", {v3(-2, 0, 0.5f), v3(1, 0, 0), 10.0f}, {1}, 2, 2.5f, v3(-1, 0, 0)},
        {"short of every surface", {v3(0, 0, 3), down, 1.5f}, {}, std::nullopt, 0, v3(0, 0, 0)},
        {"parallel to the plane above everything",
         {v3(-2, 0, 2), v3(1, 0, 0), 10.0f},
         {},
         std::nullopt,
         0,
         v3(0, 0, 0)},
        {"inside a sphere, inside hits off", {v3(0, 0, 0.5f), v3(1, 0, 0), 10.0f, false}, {}, 2, 0.5f, v3(-1, 0, 0)},
        {"inside a sphere, inside hits on", {v3(0, 0, 0.5f), v3(1, 0, 0), 10.0f, true}, {}, 1, 0.0f, v3(-1, 0, 0)},
        {"from below the plane inside hits off: still the plane",
         {v3(3, 0, -1), v3(0, 0, 1), 10.0f, false},
         {},
         0,
         1.0f,
         v3(0, 0, -1)},
    };
    for (const CastCase& c : cases) {
        const auto hit = cast(world, c.query, c.excluded);
        // Stops at the first case where hit and miss are confused, since the hit is dereferenced
        // below.
        ASSERT_EQ(hit.has_value(), c.collider.has_value()) << c.name;
        if (!hit) continue;
        EXPECT_EQ(hit->collider, *c.collider) << c.name;
        EXPECT_NEAR(hit->distance, c.distance, 1e-5f) << c.name;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(hit->normal[k], c.normal[k], 1e-5f) << c.name << " axis " << k;
    }
}

// The link tree and the grid walk the boxes of the last broad phase; brute
// force keeps none, so its boxes follow the poses.
TEST(SceneRaycast, WalksTheLastBroadPhasesBoxesExceptUnderBruteForce) {
    using Algorithm = broad::BroadPhaseAlgorithm;
    // The flag tells whether a cast finds the sphere at its new place before the broad phase runs
    // again.
    for (const auto& [algorithm, moved_sphere_seen] :
         {std::pair{Algorithm::LinkTree, false}, std::pair{Algorithm::Grid, false},
          std::pair{Algorithm::BruteForce, true}}) {
        World world(spheres_on_plane(algorithm));
        world.run_stages<ForwardKinematic, BroadPhase>();
        world.kinematics().pos[0] = 5.0f;  // the first sphere moved to x = 5, without a broad phase
        // Brings the global transforms up to date but leaves the stored boxes alone, so poses and
        // boxes now disagree for the link tree and the grid.
        world.run_stages<ForwardKinematic>();
        const auto hit = cast(world, {v3(5, 0, 3), v3(0, 0, -1), 10.0f});
        ASSERT_TRUE(hit.has_value());
        // With the old box still around x = 0, the ray at x = 5 never gets the sphere as a
        // candidate and falls 3 to the plane. Under brute force it meets the sphere's top at z = 1
        // after 2.
        EXPECT_EQ(hit->collider, moved_sphere_seen ? 1u : 0u) << static_cast<int>(algorithm);
        EXPECT_NEAR(hit->distance, moved_sphere_seen ? 2.0f : 3.0f, 1e-5f);
        // A new broad phase is enough to bring the boxes back in line with the poses, after which
        // the three algorithms agree.
        world.run_stages<BroadPhase>();
        const auto after = cast(world, {v3(5, 0, 3), v3(0, 0, -1), 10.0f});
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(after->collider, 1u) << static_cast<int>(algorithm);
    }
}

// Collider 1, a cube of side 1 on the plane, and collider 2, a ball of radius
// 0.5 in it whose margin starts its box 0.1 sooner along a ray from above:
// both tops lie at z = 1, and the tie goes to the lower index, whichever box
// the walk meets first.
TEST(SceneRaycast, TwoSurfacesAtOneDistanceGiveTheLowerIndex) {
    // Run with a stored structure and without one, as the two may gather the candidates in
    // different orders.
    for (const auto algorithm : {broad::BroadPhaseAlgorithm::LinkTree, broad::BroadPhaseAlgorithm::BruteForce}) {
        LowPhySceneBuilder b(2);
        const uint64_t m = b.push_material({});
        velorin_core::model::Collider plane;
        plane.shape = shape::InfinitePlane{};
        plane.material = m;
        b.push_collider(plane);
        // The cube is pushed first and so gets the lower index, 1, although the ball's box is
        // entered sooner.
        for (const bool ball : {false, true}) {
            const uint64_t t = b.add_link(link(0, JointType::T3, pose(v3(0, 0, 0.5f)), std::nullopt));
            const uint64_t r =
                b.add_link(link(t, JointType::R3, pose(v3(0, 0, 0)), body(1, v3(0, 0, 0), v3(1, 1, 1))));
            velorin_core::model::Collider c;
            c.owner = velorin_core::model::collider::ColliderOwner::link(r);
            if (ball) {
                c.shape = shape::Sphere{0.5f};
                // Widens the ball's box but not its surface: the box is entered at 1.9 while the
                // ball itself is hit at 2.0. The ball is therefore cast first, and the cube,
                // entered at 2.0, must still be tried for the tie to reach it.
                c.margin = 0.1f;
            } else {
                c.shape = shape::Cuboid{v3(0.5f, 0.5f, 0.5f)};
            }
            c.material = m;
            b.push_collider(c);
        }
        World world(with_broad_phase(finish(std::move(b)), algorithm));
        world.run_stages<ForwardKinematic, BroadPhase>();
        const auto hit = cast(world, {v3(0, 0, 3), v3(0, 0, -1), 10.0f});
        ASSERT_TRUE(hit.has_value());
        EXPECT_EQ(hit->collider, 1u) << static_cast<int>(algorithm);
        // The margin must not shorten the reported distance: from z = 3 to the shared top at z = 1
        // is 2.
        EXPECT_FLOAT_EQ(hit->distance, 2.0f);
        // With the cube left out the ball must be found, which shows that it was a real candidate
        // in the cast above and lost only the tie.
        const uint64_t cube[] = {1};
        const auto behind = cast(world, {v3(0, 0, 3), v3(0, 0, -1), 10.0f}, cube);
        ASSERT_TRUE(behind.has_value());
        EXPECT_EQ(behind->collider, 2u) << static_cast<int>(algorithm);
    }
}

// Only the kinematics stage runs here, so there is no workspace and of_world has to give an error
// rather than a context that finds nothing. The whole message is compared, so a change of wording
// has to be made here too.
TEST(SceneRaycast, AWorldWithoutABroadPhaseHasNoBoxesToWalk) {
    World world(spheres_on_plane());
    world.run_stages<ForwardKinematic>();
    velorin_raycast::RaycastCandidates candidates;
    const auto rays = velorin_raycast::RaycastContext::of_world(world.model, world.data, candidates);
    ASSERT_FALSE(rays.has_value());
    EXPECT_EQ(rays.error().text(),
              "immediate raycast requires BroadPhaseModel::report_flags.workspace = true and a completed BroadPhase "
              "stage");
}

// A ray straight down onto the first sphere, with that sphere disabled in the
// model or changed in the world's own collider records.
TEST(SceneRaycast, SkipsDisabledCollidersAndReadsTheWorldsOwnRecords) {
    using velorin_core::data::ColliderAttrOverrides;
    struct Case {
        const char* name;
        bool model_enabled;
        // Without one no records are put into the world at all, and the model's own values are
        // used.
        std::optional<velorin_core::data::collider_overrides::ColliderAttrs> record;  // the sphere's, if any
        uint64_t collider;
        float distance;
    };
    // The rotation comes last so that it can default to identity; the record itself stores it
    // before the translation.
    const auto record = [](velorin_core::model::collider::Shape shape, Vec3 translation, bool enabled,
                           korvane_math::Quat rotation = korvane_math::Quat::identity()) {
        return velorin_core::data::collider_overrides::ColliderAttrs{shape, rotation, translation, enabled};
    };
    // A quarter turn about x, which swaps the box's y and z half extents.
    const korvane_math::Quat on_its_side = korvane_math::Quat::from_axis_angle(v3(1, 0, 0), 1.5707964f);
    // The ray starts at z = 3 above a link at z = 0.5. Radius 1 puts the top at 1.5, a distance of
    // 1.5; a local height of 1 puts the top at 2, a distance of 1. The box of half height 0.25
    // tops out at 0.75, giving 2.25, and on its side its 0.5 half extent stands upright, giving 2.
    // Where the sphere is disabled, the ray goes on to the plane at 3. The third case shows that a
    // record's enabled flag wins over the model's.
    const Case cases[] = {
        {"disabled in the model", false, std::nullopt, 0, 3.0f},
        {"disabled in the world's records", true, record(shape::Sphere{0.5f}, v3(0, 0, 0), false), 0, 3.0f},
        {"enabled in the world's records", false, record(shape::Sphere{0.5f}, v3(0, 0, 0), true), 1, 2.0f},
        {"a larger sphere in the records", true, record(shape::Sphere{1.0f}, v3(0, 0, 0), true), 1, 1.5f},
        {"raised by its record's local position", true, record(shape::Sphere{0.5f}, v3(0, 0, 1), true), 1, 1.0f},
        {"a box in the records", true, record(shape::Cuboid{v3(0.5f, 0.5f, 0.25f)}, v3(0, 0, 0), true), 1, 2.25f},
        {"that box turned on its side", true,
         record(shape::Cuboid{v3(0.5f, 0.5f, 0.25f)}, v3(0, 0, 0), true, on_its_side), 1, 2.0f},
    };
    for (const Case& c : cases) {
        World world(spheres_on_plane());
        auto& scene = world.model.get_mut<velorin_core::model::LowPhyScene>();
        scene.colliders[1].enabled = c.model_enabled;
        if (c.record) {
            // Starts from a record for each collider, because the cast refuses a count that
            // differs from the scene's; then only the sphere's is replaced.
            auto records = ColliderAttrOverrides::from_scene(scene);
            records.colliders[1] = *c.record;
            world.data.insert(std::move(records));
        }
        // Runs after the records are in place, so that the broad phase and the cast work from the
        // same data.
        world.run_stages<ForwardKinematic, BroadPhase>();
        const auto hit = cast(world, {v3(0, 0, 3), v3(0, 0, -1), 10.0f});
        ASSERT_TRUE(hit.has_value()) << c.name;
        EXPECT_EQ(hit->collider, c.collider) << c.name;
        EXPECT_NEAR(hit->distance, c.distance, 1e-5f) << c.name;
    }
}

// A height field on the world link rising 0.1 per metre along y, 0 at y = -2.
TEST(SceneRaycast, HitsAHeightFieldFromAboveAndBelow) {
    LowPhySceneBuilder b(2);
    velorin_core::model::Collider ground;
    // The index of the field in the assets added to the model below.
    ground.shape = shape::HField{0};
    ground.material = b.push_material({});
    b.push_collider(ground);
    Model model = finish(std::move(b));
    velorin_core::model::hfield::HField field;
    field.nrow = 5;
    field.ncol = 3;
    // Row 0 is the low edge at y = -2. Five rows over 4 m lie 1 m apart, with heights 0, 0.1, 0.2,
    // 0.3 and 0.4, each the same across its three columns.
    for (int row = 0; row < 5; ++row) field.heights.insert(field.heights.end(), 3, 0.1f * static_cast<float>(row));
    // The top of the box matches the highest row, 0.1 * 4 = 0.4.
    field.local_box = {v3(-1, -2, 0), v3(1, 2, 0.4f)};
    model.add_module(velorin_core::model::hfield::HFieldAssets(std::vector{field}));
    World world(with_broad_phase(std::move(model)));
    world.run_stages<ForwardKinematic, BroadPhase>();
    // Scales the slope's normal (0, -0.1, 1) to unit length: its squared length is 0.01 + 1 =
    // 1.01.
    const float c = 1.0f / std::sqrt(1.01f);
    // At y = 1 the surface is 0.3 high, so a ray from z = 5 travels 4.7. At y = -1 it is 0.1 high,
    // so a ray from z = -1 travels 1.1 upwards and the normal is turned to face down towards it.
    // The field spans x from -1 to 1, so the ray at x = 3 passes beside it.
    const CastCase cases[] = {
        {"down at y = 1", {v3(0, 1, 5), v3(0, 0, -1), 10.0f}, {}, 0, 4.7f, v3(0, -0.1f * c, c)},
        {"up from below at y = -1", {v3(0.5f, -1, -1), v3(0, 0, 1), 10.0f}, {}, 0, 1.1f, v3(0, 0.1f * c, -c)},
        {"down beside the field", {v3(3, 0, 5), v3(0, 0, -1), 10.0f}, {}, std::nullopt, 0, v3(0, 0, 0)},
    };
    for (const CastCase& k : cases) {
        const auto hit = cast(world, k.query);
        ASSERT_EQ(hit.has_value(), k.collider.has_value()) << k.name;
        if (!hit) continue;
        // The collider index is not compared, since this scene has only one.
        EXPECT_NEAR(hit->distance, k.distance, 1e-4f) << k.name;
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(hit->normal[a], k.normal[a], 1e-4f) << k.name << " axis " << a;
    }
}

}  // namespace
}  // namespace velorin_test
