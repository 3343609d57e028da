// The ray casts walk the last broad phase's structure: on a random scene of
// fixed colliders, free bodies and hinge chains, every broad-phase kind gives
// the same candidates and the same hits as testing every box and casting every
// shape.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "velorin_broadphase/impls/model.hpp"
#include "velorin_broadphase/impls/plugin.hpp"
#include "velorin_collision/install.hpp"
#include "velorin_collision/low/model.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/collider.hpp"
#include "velorin_core/pipeline/forward/forward_kinematic.hpp"
#include "velorin_fixtures/physics_worlds.hpp"
#include "velorin_fixtures/stepping.hpp"
#include "velorin_raycast/aabb_ray.hpp"
#include "velorin_raycast/ray_aabbs.hpp"
#include "velorin_raycast/scene_raycast.hpp"
#include "velorin_raycast/shape_raycast.hpp"

namespace velorin_test {
namespace {

namespace shape = velorin_core::model::collider::shape;
namespace broad = velorin_broadphase::impls::model;
using velorin_broadphase::impls::plugin::AccelerationStructureKind;
using velorin_broadphase::impls::plugin::BroadPhase;
using velorin_broadphase::impls::plugin::BroadPhaseWorkspace;
using velorin_core::pipeline::forward::ForwardKinematic;
using velorin_raycast::RaycastInfo;

// Needs a vector that is not zero, as it divides by the length.
Vec3 unit_of(const Vec3& v) { return (1.0f / korvane_math::norm(v)) * v; }

// A plane, 60 spheres and boxes fixed to the world, 30 free bodies and 10
// two-link hinge chains, spread over 40 m by 40 m and 6 m high.
Model random_scene(broad::BroadPhaseAlgorithm algorithm, uint32_t seed) {
    // One generator feeds the whole scene, so within a build the same seed gives each algorithm
    // the same scene. Adding, removing or reordering draws changes everything drawn after them.
    // The exact layout can differ between compilers and standard libraries, so no test should
    // depend on particular positions.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> across(-20.0f, 20.0f);
    std::uniform_real_distribution<float> up(0.2f, 6.0f);
    std::uniform_real_distribution<float> size(0.1f, 1.0f);
    std::uniform_real_distribution<float> angle(-3.0f, 3.0f);
    LowPhySceneBuilder b(2);
    const uint64_t m = b.push_material({});
    const auto add = [&](velorin_core::model::collider::ColliderOwner owner, Vec3 at) {
        velorin_core::model::Collider c;
        c.owner = owner;
        c.material = m;
        c.translation = at;
        // The axis has a fixed z of 1 and so can never be zero when it is scaled to unit length.
        c.rotation = korvane_math::Quat::from_axis_angle(unit_of(v3(size(random), size(random), 1)), angle(random));
        if (random() % 2 == 0) {
            c.shape = shape::Sphere{size(random)};
        } else {
            c.shape = shape::Cuboid{v3(size(random), size(random), size(random))};
        }
        b.push_collider(c);
    };
    velorin_core::model::Collider plane;
    plane.shape = shape::InfinitePlane{};
    plane.material = m;
    b.push_collider(plane);
    // Owner of the fixed colliders: link 0, which is also the parent of the free bodies and of
    // each chain's upper link.
    const auto world = velorin_core::model::collider::ColliderOwner::link(0);
    for (int k = 0; k < 60; ++k) add(world, v3(across(random), across(random), up(random)));
    for (int k = 0; k < 30; ++k) {
        const uint64_t t =
            b.add_link(link(0, JointType::T3, pose(v3(across(random), across(random), up(random))), std::nullopt));
        const uint64_t r = b.add_link(link(t, JointType::R3, pose(v3(0, 0, 0)), body(1, v3(0, 0, 0), v3(1, 1, 1))));
        add(velorin_core::model::collider::ColliderOwner::link(r), v3(0, 0, 0));
    }
    for (int k = 0; k < 10; ++k) {
        const uint64_t upper = b.add_link(pendulum_link(0, v3(across(random), across(random), up(random)), 1, 1));
        // Hangs 1 below the upper link's origin; both colliders sit 0.5 below their own link's
        // origin, so the chain has one on each half.
        const uint64_t lower = b.add_link(pendulum_link(upper, v3(0, 0, -1), 1, 1));
        add(velorin_core::model::collider::ColliderOwner::link(upper), v3(0, 0, -0.5f));
        add(velorin_core::model::collider::ColliderOwner::link(lower), v3(0, 0, -0.5f));
    }
    Model model = finish(std::move(b));
    velorin_collision::install_contacts(model);
    model.get_mut<broad::BroadPhaseModel>().algorithm = algorithm;
    return model;
}

// Rays from above, beside and inside the scene, in every direction, some of
// them short; a few straight down or along an axis.
std::vector<RaycastInfo> random_rays(uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> across(-25.0f, 25.0f);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> range(0.5f, 60.0f);
    std::vector<RaycastInfo> rays;
    for (int k = 0; k < 2000; ++k) {
        Vec3 direction = v3(unit(random), unit(random), unit(random));
        // Axis-aligned directions have zero components, which the box test must cope with. Of each
        // ten rays one points straight down and one along x, taking turns in sign: k = 1 gives +x
        // and k = 11 gives -x.
        if (k % 10 == 0) direction = v3(0, 0, -1);
        if (k % 10 == 1) direction = v3(k % 20 == 1 ? 1.0f : -1.0f, 0, 0);
        // Replaces a direction too short to scale to unit length reliably.
        if (korvane_math::norm(direction) < 1e-3f) direction = v3(0, 1, 0);
        direction = unit_of(direction);
        // The height runs from 0.5 * -25 + 3 = -9.5 to 15.5, so some rays start below the plane
        // and others well above the highest bodies.
        const Vec3 origin = v3(across(random), across(random), 0.5f * across(random) + 3.0f);
        // One ray in three has a limited length, the others in effect none, and one in four allows
        // inside hits.
        rays.push_back({origin, direction, k % 3 == 0 ? range(random) : 1e30f, k % 4 == 0});
    }
    return rays;
}

// Every collider whose cached box the ray enters, and every plane it crosses.
std::set<uint64_t> every_box(const BroadPhaseWorkspace& w, const RaycastInfo& q) {
    std::set<uint64_t> out;
    const auto ray = velorin_raycast::AabbRay::of(q.origin, q.direction, q.max_distance);
    for (uint64_t c = 0; c < w.world_boxes.size(); ++c) {
        // An empty entry is a collider without a cached box and is passed over.
        if (w.world_boxes[c] && ray.enter(w.world_boxes[c]->min, w.world_boxes[c]->max)) out.insert(c);
    }
    for (const auto& plane : w.planes) {
        const float along = korvane_math::dot(plane.normal, q.direction);
        // A ray almost parallel to the plane is taken as not crossing it, which also keeps the
        // division below away from zero.
        if (std::fabs(along) < 1e-6f) continue;
        // Solves normal · (origin + t direction) + offset = 0 for t. For the plane z = 0, a start
        // at z = 3 and a direction straight down, this is -(3 + 0) / -1 = 3.
        const float t = -(korvane_math::dot(plane.normal, q.origin) + plane.offset) / along;
        if (t >= 0.0f && t <= q.max_distance) out.insert(plane.collider);
    }
    return out;
}

// Every collider's exact shape cast, the nearest kept (the lower index at equal distances).
std::optional<velorin_raycast::RaycastResult> every_shape(const World& world, const RaycastInfo& q) {
    const auto& scene = world.model.get<velorin_core::model::LowPhyScene>();
    const auto& transforms = world.data.get<velorin_core::data::GlobalTransforms>().transforms;
    const auto* complex = world.model.try_get<velorin_collision::low::model::ComplexLowCollisionShapes>();
    std::optional<velorin_raycast::RaycastResult> best;
    for (uint64_t c = 0; c < scene.colliders.size(); ++c) {
        const auto& collider = scene.colliders[c];
        const auto& node = transforms[velorin_raycast::collider_node(scene, collider)];
        const korvane_math::spatial::PluckerTransform pose{node.rotation * collider.rotation.rotation_matrix(),
                                                           node.transform_point(collider.translation)};
        const auto hit = velorin_raycast::ray_cast(collider.shape, world.model, complex, pose, scene.options_head,
                                                   {q.origin, q.direction}, !q.enable_inside_hit, q.max_distance);
        // Colliders come in rising index order, so the strict comparison keeps the lower index on
        // a tie, matching the rule of the scene cast.
        if (hit && (!best || hit->distance < best->distance))
            best = velorin_raycast::RaycastResult{c, hit->distance, hit->normal};
    }
    return best;
}

// Compares in two steps: first the candidates with the box-by-box reference, then the final hit
// with the shape-by-shape one. A fault in the walk is thus told apart from one in the sorting or
// the early stop.
TEST(StructureWalk, FindsWhatEveryBoxAndEveryShapeFind) {
    using Algorithm = broad::BroadPhaseAlgorithm;
    const std::pair<Algorithm, AccelerationStructureKind> kinds[] = {
        {Algorithm::LinkTree, AccelerationStructureKind::Bvh},
        {Algorithm::Grid, AccelerationStructureKind::Grid},
        {Algorithm::BruteForce, AccelerationStructureKind::BruteForce},
    };
    for (const auto& [algorithm, kind] : kinds) {
        for (const uint32_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << "algorithm " << static_cast<int>(algorithm) << " seed " << seed);
            World world(random_scene(algorithm, seed));
            world.run_stages<ForwardKinematic, BroadPhase>();
            const auto& workspace = world.data.get<BroadPhaseWorkspace>();
            // Makes sure that the intended structure was really built; otherwise the same walk
            // could be tested three times under different names.
            ASSERT_EQ(workspace.structure, kind);
            velorin_raycast::RaycastCandidates candidates;
            // A single context serves the whole batch of rays, so the test also covers the
            // emptying of the candidate list between casts.
            const auto rays = velorin_raycast::RaycastContext::of_world(world.model, world.data, candidates);
            ASSERT_TRUE(rays.has_value());
            size_t hits = 0;
            for (const RaycastInfo& q : random_rays(seed)) {
                velorin_raycast::RaycastCandidates walked;
                velorin_raycast::ray_aabbs(world.model, world.data, workspace, q, walked);
                // A set, because the walk may report a collider more than once and in any order.
                std::set<uint64_t> found;
                for (const auto& c : walked.list) found.insert(c.collider);
                ASSERT_EQ(found, every_box(workspace, q))
                    << "ray from " << q.origin[0] << " " << q.origin[1] << " " << q.origin[2];
                const auto hit = rays->cast_closest(q);
                const auto expected = every_shape(world, q);
                ASSERT_EQ(hit.has_value(), expected.has_value());
                if (!hit) continue;
                ++hits;
                EXPECT_EQ(hit->collider, expected->collider);
                // Exact equality is intended: both sides build the pose in the same way and call
                // the same shape cast, so even the last bit should agree.
                EXPECT_EQ(hit->distance, expected->distance);
            }
            // Guards against an empty success: if nearly all of the 2000 rays missed, the
            // comparisons above would agree without showing much.
            EXPECT_GT(hits, 500u) << "the rays meet the scene";
        }
    }
}

// The box test on its own: entry distances, a box behind the origin, a box past
// the ray's length, and a box with a NaN corner (a diverged body) all as expected.
TEST(StructureWalk, BoxTestEntersMissesAndRefusesNaN) {
    using korvane_math::Vec3;
    // The ray runs along x from the origin for 10, so entry distances are simply the x of the
    // box's near face.
    const auto ray = velorin_raycast::AabbRay::of(Vec3{0, 0, 0}, Vec3{1, 0, 0}, 10.0f);
    EXPECT_EQ(ray.enter(Vec3{2, -1, -1}, Vec3{3, 1, 1}), std::optional<float>(2.0f));
    // The entry is not clamped to 0: a box around the origin gives a negative value, and so sorts
    // ahead of the boxes in front of it.
    EXPECT_EQ(ray.enter(Vec3{-1, -1, -1}, Vec3{1, 1, 1}), std::optional<float>(-1.0f));  // from inside
    EXPECT_FALSE(ray.enter(Vec3{-3, -1, -1}, Vec3{-2, 1, 1}));                           // behind
    EXPECT_FALSE(ray.enter(Vec3{11, -1, -1}, Vec3{12, 1, 1}));                           // too far
    // Only y is NaN, while the x range alone would give a hit at 2; the box has to be refused
    // rather than the bad axis ignored.
    EXPECT_FALSE(ray.enter(Vec3{2, NAN, -1}, Vec3{3, 1, 1}));
}

}  // namespace
}  // namespace velorin_test
