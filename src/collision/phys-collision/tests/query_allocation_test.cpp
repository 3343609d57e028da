// Shape queries and pair testers allocate nothing. Global operator new is
// replaced here, so this file is an executable of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>

#include "phys_collision/height_field/height_field.hpp"
#include "phys_collision/narrow_phase/capsule_hull.hpp"
#include "phys_collision/narrow_phase/capsule_testers.hpp"
#include "phys_collision/narrow_phase/cuboid_cuboid.hpp"
#include "phys_collision/narrow_phase/hull_testers.hpp"
#include "phys_collision/narrow_phase/infinite_plane_testers.hpp"
#include "phys_collision/narrow_phase/sphere_cylinder.hpp"
#include "phys_collision/narrow_phase/sphere_hull.hpp"
#include "phys_collision/narrow_phase/sphere_triangle.hpp"
#include "phys_raycast/primitive_raycast.hpp"
#include "test_shapes.hpp"
#include "tester_fixture.hpp"

namespace {

thread_local bool t_counting = false;
thread_local long t_allocations = 0;

void* allocate(std::size_t size) {
    if (t_counting) ++t_allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace phys_collision {
namespace {

using korvane_math::Quat;
using testing::PackedPairs;
using testing::v;

void release(int* p) { delete p; }

// Counts the allocations of one call.
template <class Call>
long allocations_of(Call&& call) {
    t_allocations = 0;
    t_counting = true;
    call();
    t_counting = false;
    return t_allocations;
}

TEST(NoAllocation, ShapeQueriesAndPairTesters) {
    ShapeContainer container;
    const ShapeId hull_id = container.set_mut<ConvexHull>().insert(testing::box_hull(v(0.5f, 0.5f, 0.5f)));
    const ShapeId field_id = container.set_mut<HeightField>().insert(
        *HeightField::new_basic(4, 4, std::vector<float>(16, 0.0f), 1.0f, 1.0f));
    const SdfShape sdf =
        SdfShape::create(testing::sampled_field(Aabb3{v(-1, -1, -1), v(1, 1, 1)}, 3, [](const Vec3& p) {
            return testing::box_distance(v(0.5f, 0.5f, 0.5f), p);
        }));
    const phys_raycast::Ray ray{v(0.1f, 3, 0.2f), v(0, -1, 0)};
    ConvexHullWide hulls;
    hulls.ids[0] = hull_id;
    hulls.ids[1] = hull_id;
    PackedPairs pairs({{v(0, 0.45f, 0), Quat::identity(), v(0, 0, 0), Quat::identity()},
                       {v(0.2f, 0.3f, 0), testing::about(v(1, 1, 0), 0.5f), v(0, 0, 0), Quat::identity()}},
                      &container);
    Convex4ContactManifoldWide manifold;
    CuboidWide cuboid;
    cuboid.half_extents = Vec3x4::broadcast(v(0.5f, 0.5f, 0.5f));
    const CapsuleWide capsule{korvane_math::splat(0.5f), korvane_math::splat(0.2f)};
    const CylinderWide cylinder{korvane_math::splat(0.5f), korvane_math::splat(0.2f)};

    struct Case {
        const char* name;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"primitive ray cast",
         [&] {
             (void)phys_raycast::raycast(phys_geom::Capsule{0.5f, 0.5f}, ray, false, 10.0f);
         }},
        {"hull ray cast", [&] { (void)container.set<ConvexHull>()->raycast(hull_id, ray, false, 10.0f); }},
        {"hull containment",
         [&] { (void)container.set<ConvexHull>()->contains_point_with_threshold(hull_id, v(0, 0, 0), 0.01f); }},
        {"height field ray cast", [&] { (void)container.set<HeightField>()->raycast(field_id, ray, false, 10.0f); }},
        {"distance field ray cast", [&] { (void)sdf.raycast(ray, false, 10.0f); }},
        {"distance field sample", [&] { (void)sdf.field.sample(v(0.7f, 0.1f, 0)); }},
        {"cuboid-plane",
         [&] { PairWideTest<CuboidWide, InfinitePlaneWide>::test(cuboid, {}, pairs.context, manifold); }},
        {"cylinder-plane",
         [&] { PairWideTest<CylinderWide, InfinitePlaneWide>::test(cylinder, {}, pairs.context, manifold); }},
        {"hull-plane",
         [&] { PairWideTest<ConvexHullWide, InfinitePlaneWide>::test(hulls, {}, pairs.context, manifold); }},
        {"capsule-capsule",
         [&] { PairWideTest<CapsuleWide, CapsuleWide>::test(capsule, capsule, pairs.context, manifold); }},
        {"cuboid-cuboid", [&] { PairWideTest<CuboidWide, CuboidWide>::test(cuboid, cuboid, pairs.context, manifold); }},
        {"sphere-height-field triangle",
         [&] {
             PairWideTest<SphereWide, HFieldTriangleWide>::test(SphereWide{korvane_math::splat(0.3f)},
                                                                HFieldTriangleWide{}, pairs.context, manifold);
         }},
        {"sphere-cylinder",
         [&] {
             PairWideTest<SphereWide, CylinderWide>::test(SphereWide{korvane_math::splat(0.3f)}, cylinder,
                                                          pairs.context, manifold);
         }},
        {"sphere-hull",
         [&] {
             PairWideTest<SphereWide, ConvexHullWide>::test(SphereWide{korvane_math::splat(0.3f)}, hulls, pairs.context,
                                                            manifold);
         }},
        {"capsule-hull",
         [&] { PairWideTest<CapsuleWide, ConvexHullWide>::test(capsule, hulls, pairs.context, manifold); }},
        {"cuboid-hull",
         [&] { PairWideTest<CuboidWide, ConvexHullWide>::test(cuboid, hulls, pairs.context, manifold); }},
        {"hull-hull",
         [&] { PairWideTest<ConvexHullWide, ConvexHullWide>::test(hulls, hulls, pairs.context, manifold); }},
        {"capsule-cuboid",
         [&] { PairWideTest<CapsuleWide, CuboidWide>::test(capsule, cuboid, pairs.context, manifold); }},
    };
    for (const Case& c : cases) EXPECT_EQ(allocations_of(c.call), 0) << c.name;
    // The counter itself sees an allocation.
    EXPECT_GT(allocations_of([] { release(new int(3)); }), 0);
}

}  // namespace
}  // namespace phys_collision
