// Shape queries and pair testers allocate nothing. Global operator new is
// replaced here, so this file is an executable of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>

#include "phys_collision/dispatch/batches.hpp"
#include "phys_collision/height_field/height_field.hpp"
#include "phys_collision/narrow_phase/capsule_cylinder.hpp"
#include "phys_collision/narrow_phase/capsule_hull.hpp"
#include "phys_collision/narrow_phase/capsule_testers.hpp"
#include "phys_collision/narrow_phase/capsule_triangle.hpp"
#include "phys_collision/narrow_phase/cuboid_cuboid.hpp"
#include "phys_collision/narrow_phase/cuboid_triangle.hpp"
#include "phys_collision/narrow_phase/cylinder_testers.hpp"
#include "phys_collision/narrow_phase/ellipsoid_test.hpp"
#include "phys_collision/narrow_phase/hull_testers.hpp"
#include "phys_collision/narrow_phase/infinite_plane_testers.hpp"
#include "phys_collision/narrow_phase/sphere_cylinder.hpp"
#include "phys_collision/narrow_phase/sphere_hull.hpp"
#include "phys_collision/narrow_phase/sphere_triangle.hpp"
#include "phys_collision/narrow_phase/triangle_cylinder.hpp"
#include "phys_collision/narrow_phase/triangle_hull.hpp"
#include "phys_raycast/primitive_raycast.hpp"
#include "test_shapes.hpp"
#include "tester_fixture.hpp"

namespace {

// Only allocations made while this is true are counted, so container setup and gtest's own
// bookkeeping stay out of the figures. Being thread_local, it limits the count to the measuring
// thread: an allocation that a call makes on another thread does not show up here.
thread_local bool t_counting = false;
// Reset at the start of each measurement by allocations_of, so a value read outside that function
// belongs to the last measured call.
thread_local long t_allocations = 0;

// The one place where memory is obtained and counted: the throwing and the nothrow operators all
// end here, so a new form added to the set must also go through it to be seen. The count goes up
// before malloc runs, so a failed request counts too.
void* allocate(std::size_t size) {
    if (t_counting) ++t_allocations;
    // malloc(0) may return null, while operator new must return a non-null pointer even for size
    // 0. Asking for one byte instead means that null here stands for real exhaustion.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    // The throwing forms of operator new must not return null, so failure leaves as an exception,
    // which the nothrow form below turns back into null.
    throw std::bad_alloc();
}

}  // namespace

// All unaligned forms are replaced so that none pairs with another library's.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The block came from malloc in allocate, so free is its match; free accepts null, which keeps
// deletion of a null pointer a no-op. Deletions are not counted.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
// The sized forms ignore the size, because free finds the block's extent itself.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// This function is noexcept, so a bad_alloc that escaped from allocate would end the program. It
// is caught here and becomes the null result that nothrow callers test for.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
// Forwards to the single-object nothrow form, so an array request is still counted exactly once.
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// The language calls the nothrow delete forms when a constructor throws inside a nothrow new
// expression; they must release the same malloc block as the ordinary ones.
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace phys_collision {
namespace {

using korvane_math::Quat;
using testing::PackedPairs;
using testing::v;

// Frees the int that the counter check allocates, inside the measured call; since deletion does
// not touch t_allocations, the result there reflects the new alone.
void release(int* p) { delete p; }

// Counts the allocations of one call.
template <class Call>
long allocations_of(Call&& call) {
    // The counter is cleared before the flag goes up, and the flag goes down before the result is
    // returned, so failure messages built by the caller are not charged to the call. Measurements
    // must not be nested: an inner one would clear the outer count and switch counting off early.
    t_allocations = 0;
    t_counting = true;
    call();
    t_counting = false;
    return t_allocations;
}

// Shapes, wide inputs and the manifold are all built before the first measurement, because
// building them may allocate. Contacts and hits are discarded; only the allocation count of each
// call is checked.
TEST(NoAllocation, ShapeQueriesAndPairTesters) {
    ShapeContainer container;
    const ShapeId hull_id = container.set_mut<ConvexHull>().insert(testing::box_hull(v(0.5f, 0.5f, 0.5f)));
    // Sixteen zero heights for the 4 by 4 grid make a flat field. The result is dereferenced at
    // once, so creation has to succeed for these arguments.
    const ShapeId field_id = container.set_mut<HeightField>().insert(
        *HeightField::new_basic(4, 4, std::vector<float>(16, 0.0f), 1.0f, 1.0f));
    const SdfShape sdf =
        SdfShape::create(testing::sampled_field(Aabb3{v(-1, -1, -1), v(1, 1, 1)}, 3, [](const Vec3& p) {
            return testing::box_distance(v(0.5f, 0.5f, 0.5f), p);
        }));
    // Points straight down from y = 3, slightly off-centre, and reaches the flat height field at y
    // = 0 after 3 units.
    const phys_raycast::Ray ray{v(0.1f, 3, 0.2f), v(0, -1, 0)};
    ConvexHullWide hulls;
    // Only lanes 0 and 1 get an id, matching the two pairs packed below. A third pair would need
    // its own id here.
    hulls.ids[0] = hull_id;
    hulls.ids[1] = hull_id;
    // Lane 0 is an unrotated pair and lane 1 a turned one, so one wide call works on lanes that
    // differ. The hull lanes carry only ids, so the context is given the container those ids came
    // from.
    PackedPairs pairs({{v(0, 0.45f, 0), Quat::identity(), v(0, 0, 0), Quat::identity()},
                       {v(0.2f, 0.3f, 0), testing::about(v(1, 1, 0), 0.5f), v(0, 0, 0), Quat::identity()}},
                      &container);
    // One output object is reused by the tester cases, so its content after the loop is whatever
    // the last of them left.
    Convex4ContactManifoldWide manifold;
    CuboidWide cuboid;
    cuboid.half_extents = Vec3x4::broadcast(v(0.5f, 0.5f, 0.5f));
    const CapsuleWide capsule{korvane_math::splat(0.5f), korvane_math::splat(0.2f)};
    const CylinderWide cylinder{korvane_math::splat(0.5f), korvane_math::splat(0.2f)};

    struct Case {
        const char* name;
        // Type erasure lets testers with different signatures share one loop.
        std::function<void()> call;
    };
    // The lambdas capture by reference, so the locals above must outlive the loop below. Wrapping
    // them in std::function may itself allocate, which is harmless because the table is complete
    // before counting starts.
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
        {"triangle-hull",
         [&] { PairWideTest<TriangleWide, ConvexHullWide>::test(TriangleWide{}, hulls, pairs.context, manifold); }},
        {"height-field triangle-hull",
         [&] {
             PairWideTest<HFieldTriangleWide, ConvexHullWide>::test(HFieldTriangleWide{}, hulls, pairs.context,
                                                                    manifold);
         }},
        {"cylinder-hull",
         [&] { PairWideTest<CylinderWide, ConvexHullWide>::test(cylinder, hulls, pairs.context, manifold); }},
        {"capsule-cylinder",
         [&] { PairWideTest<CapsuleWide, CylinderWide>::test(capsule, cylinder, pairs.context, manifold); }},
        {"capsule-triangle",
         [&] { PairWideTest<CapsuleWide, TriangleWide>::test(capsule, TriangleWide{}, pairs.context, manifold); }},
        {"capsule-height-field triangle",
         [&] {
             PairWideTest<CapsuleWide, HFieldTriangleWide>::test(capsule, HFieldTriangleWide{}, pairs.context,
                                                                 manifold);
         }},
        {"cuboid-triangle",
         [&] { PairWideTest<CuboidWide, TriangleWide>::test(cuboid, TriangleWide{}, pairs.context, manifold); }},
        {"cuboid-height-field triangle",
         [&] {
             PairWideTest<CuboidWide, HFieldTriangleWide>::test(cuboid, HFieldTriangleWide{}, pairs.context, manifold);
         }},
        {"cuboid-cylinder",
         [&] { PairWideTest<CuboidWide, CylinderWide>::test(cuboid, cylinder, pairs.context, manifold); }},
        {"cylinder-cylinder",
         [&] { PairWideTest<CylinderWide, CylinderWide>::test(cylinder, cylinder, pairs.context, manifold); }},
        {"triangle-cylinder",
         [&] { PairWideTest<TriangleWide, CylinderWide>::test(TriangleWide{}, cylinder, pairs.context, manifold); }},
        {"height-field triangle-cylinder",
         [&] {
             PairWideTest<HFieldTriangleWide, CylinderWide>::test(HFieldTriangleWide{}, cylinder, pairs.context,
                                                                  manifold);
         }},
        {"ellipsoid-hull",
         [&] {
             // The ellipsoid is built inside the measured call, so its construction has to be free
             // of allocations as well.
             EllipsoidWide ellipsoid;
             ellipsoid.semi_axes = Vec3x4::broadcast(v(0.3f, 0.2f, 0.4f));
             ellipsoid_tootbird_test(ellipsoid, hulls, pairs.context, manifold);
         }},
        {"capsule-cuboid",
         [&] { PairWideTest<CapsuleWide, CuboidWide>::test(capsule, cuboid, pairs.context, manifold); }},
    };
    // Each case runs once with no warm-up, so a buffer grown lazily on first use would fail here,
    // unlike in the batch test further down.
    for (const Case& c : cases) EXPECT_EQ(allocations_of(c.call), 0) << c.name;
    // The counter itself sees an allocation.
    EXPECT_GT(allocations_of([] { release(new int(3)); }), 0);
}

// A step of the batch dispatch (clear, push, execute) allocates nothing once
// its queues, pair entries and reduction slots have grown (concave parents
// with at most 16 child contacts stay in the slot's inline room).
struct CountingCallBack final : CollisionCallBack {
    // Counts convex and concave reports together. Recording is a bare increment, so the callback
    // adds no allocations of its own to the measured step; storing the manifolds in a vector
    // could.
    long reports = 0;
    void on_pair_complete(uint64_t, const Convex4ContactManifold&) override { ++reports; }
    void on_pair_complete(uint64_t, const ConcaveManifold&) override { ++reports; }
};

TEST(NoAllocation, BatchDispatchStepAfterWarmUp) {
    ShapeContainer container;
    const Shape hull =
        shape_kind::ConvexHull{container.set_mut<ConvexHull>().insert(testing::box_hull(v(0.5f, 0.5f, 0.5f)))};
    const Shape field = shape_kind::HeightField{container.set_mut<HeightField>().insert(
        *HeightField::new_basic(4, 4, std::vector<float>(16, 0.0f), 1.0f, 1.0f))};
    // The pairs below take the addresses of these shapes, so they are declared outside the step
    // and stay in place until execute has run.
    const Shape sphere = shape_kind::Sphere{0.3f};
    const Shape box = shape_kind::Cuboid{v(0.5f, 0.5f, 0.5f)};
    const Shape capsule = shape_kind::Capsule{0.4f, 0.2f};
    Batches batches;
    CountingCallBack callback;
    // Warm-up and measurement run this same lambda, so the second run needs no more room than the
    // first one already made.
    auto step = [&] {
        batches.clear();
        // Nine pairs of each kind make 36 per step. As 9 = 4 + 4 + 1, groups of four lanes leave
        // one pair over, so partly filled groups are covered too.
        for (uint64_t i = 0; i < 9; ++i) {
            // The sphere reaches down to 0.75 - 0.3 = 0.45, below the box top at 0.5, so the two
            // overlap by 0.05 and there is a contact to report.
            batches.push(i, PairInput{&sphere, &box, v(0, 0.75f, 0), Quat::identity(), Quat::identity()}, &container,
                         0.01f);
            batches.push(i, PairInput{&hull, &box, v(0, 0.95f, 0), Quat::identity(), Quat::identity()}, &container,
                         0.01f);
            batches.push(i, PairInput{&capsule, &hull, v(0.1f, 0.65f, 0), Quat::identity(), Quat::identity()},
                         &container, 0.01f);
            // The centre is 0.29 from the plane of the flat field and the radius is 0.3, an
            // overlap of 0.01. This is the pair with a concave parent, which brings the reduction
            // slots into use.
            batches.push(i, PairInput{&field, &sphere, v(0.1f, 0.29f, 0.2f), Quat::identity(), Quat::identity()},
                         &container, 0.01f);
        }
        batches.execute(&container, callback);
    };
    // The warm-up run is not measured; queues, pair entries and slots take their storage here.
    step();
    // Saved now because the callback keeps adding to the same total during the second step.
    const long reports = callback.reports;
    // Guards against an empty success: a step that reported few of its 36 pairs could pass the
    // allocation check without doing the work.
    EXPECT_GT(reports, 30);
    EXPECT_EQ(allocations_of(step), 0);
    // The measured step must report as much as the warm-up: if the first run gave 36 reports, the
    // total has to be 72.
    EXPECT_EQ(callback.reports, 2 * reports);
}

}  // namespace
}  // namespace phys_collision
