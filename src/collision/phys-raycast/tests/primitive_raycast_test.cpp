/*
 * Checks the ray casts against answers worked out by hand, then probes the edges: a reach equal to
 * the hit distance, a negative zero in the direction, and rays with no direction or a NaN origin.
 * The table and the reach test hold their shapes as Primitive, so they also exercise the dispatch
 * to the concrete overloads; the other two tests call those overloads directly.
 */
#include "phys_raycast/primitive_raycast.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace phys_raycast {
namespace {

using phys_geom::Capsule;
using phys_geom::Cuboid;
using phys_geom::Cylinder;
using phys_geom::Ellipsoid;
using phys_geom::InfinitePlane;
using phys_geom::Primitive;
using phys_geom::Sphere;

// Longer than the hit distances it is used with, so a miss at this reach comes from the geometry
// or from skip_inside. The far sphere and the grazed plane bring their own, longer reach.
constexpr float kFar = 1000.0f;

// One row of the table. The rows fill the fields by position, so reordering them changes what the
// rows mean. The distance and normal are read only when a hit is expected, which is why rows
// expecting a miss leave them at zero.
struct Case {
    std::string name;
    Primitive shape;
    Ray ray;
    bool skip_inside;
    float max_distance;
    bool hit;
    float distance;
    Vec3 normal;
};

Vec3 v(float x, float y, float z) { return Vec3{{x, y, z}}; }

// Directions are unit length up to rounding, so expected distances are plain lengths. Rows
// starting inside a solid expect distance 0 and the reversed direction as normal, or no hit when
// skip_inside is set; the plane is the exception, giving its true distance from below. Capsules
// and cylinders are written half height first, then radius: Capsule{1.0f, 0.5f} reaches y = 1.5,
// so a ray from y = 10 travels 8.5.
TEST(PrimitiveRaycast, KnownAnswers) {
    // Some answers in full. Sphere off axis: at x = 0.6 the surface is at y = 0.8, so 5 - 0.8 =
    // 4.2. Capsule end off axis: x = 0.3 with radius 0.5 leaves 0.4 above the end centre at y = 1,
    // so 10 - 1.4 = 8.6 and the normal is (0.6, 0.8, 0). Cylinder slanted onto side: x goes from
    // -3 to -0.5 at 0.6 per unit, so 2.5 / 0.6 = 4.1667, where y = 0.667 is still between the
    // caps. Grazed plane: the slope 5e-8 is under the plane's epsilon, so the crossing at 200000
    // is not reported.
    const Case cases[] = {
        {"sphere from above", Sphere{1.0f}, {v(0, 5, 0), v(0, -1, 0)}, false, kFar, true, 4.0f, v(0, 1, 0)},
        {"sphere from centre", Sphere{1.0f}, {v(0, 0, 0), v(0, -1, 0)}, false, kFar, true, 0.0f, v(0, 1, 0)},
        {"sphere from centre skipped", Sphere{1.0f}, {v(0, 0, 0), v(0, -1, 0)}, true, kFar, false, 0, {}},
        {"sphere behind", Sphere{1.0f}, {v(0, 5, 0), v(0, 1, 0)}, false, kFar, false, 0, {}},
        {"sphere far origin", Sphere{1.0f}, {v(0, 1e6f, 0), v(0, -1, 0)}, false, 2e6f, true, 999999.0f, v(0, 1, 0)},
        {"plane from below", InfinitePlane{}, {v(0, -1, 0), v(0, 1, 0)}, false, kFar, true, 1.0f, v(0, -1, 0)},
        {"plane from below skipped", InfinitePlane{}, {v(0, -1, 0), v(0, 1, 0)}, true, kFar, false, 0, {}},
        {"plane from above", InfinitePlane{}, {v(0, 2, 0), v(0, -1, 0)}, true, kFar, true, 2.0f, v(0, 1, 0)},
        {"ray in the plane", InfinitePlane{}, {v(0, 0, 0), v(1, 0, 0)}, false, kFar, true, 0.0f, v(0, 1, 0)},
        {"ray in the plane skipped", InfinitePlane{}, {v(0, 0, 0), v(1, 0, 0)}, true, kFar, false, 0, {}},
        {"plane grazed from above", InfinitePlane{}, {v(0, 0.01f, 0), v(1, -5e-8f, 0)}, false, 1e7f, false, 0, {}},
        {"plane from below moving away", InfinitePlane{}, {v(0, -1, 0), v(0, -1, 0)}, false, kFar, false, 0, {}},
        {"cuboid from -z", Cuboid{v(1, 2, 3)}, {v(0, 0, -5), v(0, 0, 1)}, false, kFar, true, 2.0f, v(0, 0, -1)},
        {"cuboid from -y", Cuboid{v(1, 2, 3)}, {v(0.5f, -5, 0), v(0, 1, 0)}, false, kFar, true, 3.0f, v(0, -1, 0)},
        {"cuboid beyond reach", Cuboid{v(1, 2, 3)}, {v(5, 0, 0), v(-1, 0, 0)}, false, 3.5f, false, 0, {}},
        {"cuboid from +x", Cuboid{v(1, 2, 3)}, {v(5, 0, 0), v(-1, 0, 0)}, false, kFar, true, 4.0f, v(1, 0, 0)},
        {"cuboid inside", Cuboid{v(1, 2, 3)}, {v(0, 0, 0), v(0, 0, 1)}, false, kFar, true, 0.0f, v(0, 0, -1)},
        {"cuboid inside skipped", Cuboid{v(1, 2, 3)}, {v(0, 0, 0), v(0, 0, 1)}, true, kFar, false, 0, {}},
        // x and y slabs are entered at the same parameter: the x face is reported.
        {"cuboid edge tie",
         Cuboid{v(1, 1, 1)},
         {v(3, 3, 0), v(-0.70710677f, -0.70710677f, 0)},
         false,
         kFar,
         true,
         2.828427f,
         v(1, 0, 0)},
        {"capsule along axis", Capsule{1.0f, 0.5f}, {v(0, 10, 0), v(0, -1, 0)}, false, kFar, true, 8.5f, v(0, 1, 0)},
        {"capsule side", Capsule{1.0f, 0.5f}, {v(3, 0.5f, 0), v(-1, 0, 0)}, false, kFar, true, 2.5f, v(1, 0, 0)},
        {"capsule lower end", Capsule{1.0f, 0.5f}, {v(3, -1, 0), v(-1, 0, 0)}, false, kFar, true, 2.5f, v(1, 0, 0)},
        {"capsule moving away", Capsule{1.0f, 0.5f}, {v(3, 0, 0), v(1, 0, 0)}, false, kFar, false, 0, {}},
        {"capsule along axis from below",
         Capsule{1.0f, 0.5f},
         {v(0, -10, 0), v(0, 1, 0)},
         false,
         kFar,
         true,
         8.5f,
         v(0, -1, 0)},
        {"capsule end off axis",
         Capsule{1.0f, 0.5f},
         {v(0.3f, 10, 0), v(0, -1, 0)},
         false,
         kFar,
         true,
         8.6f,
         v(0.6f, 0.8f, 0)},
        {"capsule end off axis skipped inside",
         Capsule{1.0f, 0.5f},
         {v(0, 1.2f, 0), v(0, 1, 0)},
         true,
         kFar,
         false,
         0,
         {}},
        // Inside near the top, slanting out through the side: the side's entry lies behind, above the top.
        {"cylinder inside slanting out",
         Cylinder{1.0f, 0.5f},
         {v(0, 0.9f, 0), v(0.6f, -0.8f, 0)},
         false,
         kFar,
         true,
         0.0f,
         v(-0.6f, 0.8f, 0)},
        {"cylinder above moving up", Cylinder{1.0f, 0.5f}, {v(0, 5, 0), v(0, 1, 0)}, false, kFar, false, 0, {}},
        {"cylinder cap beyond reach", Cylinder{1.0f, 0.5f}, {v(0, 10, 0), v(0, -1, 0)}, false, 5.0f, false, 0, {}},
        {"ellipsoid behind", Ellipsoid{v(2, 1, 1)}, {v(5, 0, 0), v(1, 0, 0)}, false, kFar, false, 0, {}},
        {"ellipsoid off axis",
         Ellipsoid{v(2, 1, 1)},
         {v(1, 5, 0), v(0, -1, 0)},
         false,
         kFar,
         true,
         4.1339746f,
         v(0.2773501f, 0.9607689f, 0)},
        {"capsule inside along axis",
         Capsule{1.0f, 0.5f},
         {v(0.1f, 0.5f, 0), v(0, 1, 0)},
         false,
         kFar,
         true,
         0.0f,
         v(0, -1, 0)},
        {"capsule inside its end",
         Capsule{1.0f, 0.5f},
         {v(0, 1.2f, 0), v(0, 1, 0)},
         false,
         kFar,
         true,
         0.0f,
         v(0, -1, 0)},
        {"capsule above moving up", Capsule{1.0f, 0.5f}, {v(0, 5, 0), v(0, 1, 0)}, false, kFar, false, 0, {}},
        {"sphere off axis", Sphere{1.0f}, {v(0.6f, 5, 0), v(0, -1, 0)}, false, kFar, true, 4.2f, v(0.6f, 0.8f, 0)},
        {"capsule inside", Capsule{1.0f, 0.5f}, {v(0, 0, 0), v(1, 0, 0)}, false, kFar, true, 0.0f, v(-1, 0, 0)},
        {"cylinder inside along axis",
         Cylinder{1.0f, 0.5f},
         {v(0, 0, 0), v(0, 1, 0)},
         false,
         kFar,
         true,
         0.0f,
         v(0, -1, 0)},
        {"cylinder inside skipped", Cylinder{1.0f, 0.5f}, {v(0, 0, 0), v(0, 1, 0)}, true, kFar, false, 0, {}},
        {"cylinder top cap", Cylinder{1.0f, 0.5f}, {v(0, 10, 0), v(0, -1, 0)}, false, kFar, true, 9.0f, v(0, 1, 0)},
        {"cylinder bottom cap",
         Cylinder{1.0f, 0.5f},
         {v(0.2f, -4, 0), v(0, 1, 0)},
         false,
         kFar,
         true,
         3.0f,
         v(0, -1, 0)},
        {"cylinder side", Cylinder{1.0f, 0.5f}, {v(0, 0.5f, -4), v(0, 0, 1)}, false, kFar, true, 3.5f, v(0, 0, -1)},
        {"cylinder slanted onto cap",
         Cylinder{1.0f, 0.5f},
         {v(-2.25f, 4, 0), v(0.6f, -0.8f, 0)},
         false,
         kFar,
         true,
         3.75f,
         v(0, 1, 0)},
        {"cylinder slanted onto side",
         Cylinder{1.0f, 0.5f},
         {v(-3, 4, 0), v(0.6f, -0.8f, 0)},
         false,
         kFar,
         true,
         4.1666665f,
         v(-1, 0, 0)},
        {"cylinder miss beside cap", Cylinder{1.0f, 0.5f}, {v(0.6f, 5, 0), v(0, -1, 0)}, false, kFar, false, 0, {}},
        {"ellipsoid from +x", Ellipsoid{v(2, 1, 1)}, {v(5, 0, 0), v(-1, 0, 0)}, false, kFar, true, 3.0f, v(1, 0, 0)},
        {"ellipsoid inside", Ellipsoid{v(2, 1, 1)}, {v(0, 0, 0), v(-1, 0, 0)}, false, kFar, true, 0.0f, v(1, 0, 0)},
        {"ellipsoid inside skipped", Ellipsoid{v(2, 1, 1)}, {v(0, 0, 0), v(-1, 0, 0)}, true, kFar, false, 0, {}},
        {"ellipsoid miss", Ellipsoid{v(2, 1, 1)}, {v(5, 2, 0), v(-1, 0, 0)}, false, kFar, false, 0, {}},
    };
    for (const Case& c : cases) {
        // Puts the row's name in failure messages, as the assertions below are shared by the whole
        // table.
        SCOPED_TRACE(c.name);
        const RayResult hit = raycast(c.shape, c.ray, c.skip_inside, c.max_distance);
        // A mismatch here ends the test, so later rows are not run.
        ASSERT_EQ(hit.has_value(), c.hit);
        // An expected miss has no distance or normal to compare, and reading the empty optional
        // would be undefined.
        if (!hit) continue;
        // Absolute up to a distance of 1 and relative beyond it, since float32 spacing grows with
        // size: 1e-5 for an inside hit, about 10 for the row at 999999.
        EXPECT_NEAR(hit->distance, c.distance, 1e-5f * std::max(1.0f, c.distance));
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(hit->normal[k], c.normal[k], 1e-5f);
    }
}

// Takes the distance from an unrestricted cast and feeds it back as the reach, so the test
// compares exact floats without depending on how each shape rounds. The reach must therefore be
// checked against the very value that is returned; checking a partial sum, such as the root before
// t0 is added, could fail here.
TEST(PrimitiveRaycast, AHitExactlyAtMaxDistanceCountsOneStepBeyondDoesNot) {
    const Primitive shapes[] = {Sphere{1.0f},         Cuboid{v(1, 1, 1)}, Capsule{0.5f, 1.0f},
                                Cylinder{1.0f, 1.0f}, InfinitePlane{},    Ellipsoid{v(1, 1, 1)}};
    // Meets the plane at 5, the capsule's top at 3.5 and the other shapes at 4.
    const Ray ray{v(0, 5, 0), v(0, -1, 0)};
    for (const Primitive& shape : shapes) {
        SCOPED_TRACE(shape.index());
        const RayResult free = raycast(shape, ray, false, kFar);
        ASSERT_TRUE(free);
        EXPECT_TRUE(raycast(shape, ray, false, free->distance));
        // The next float towards zero is the largest reach that still falls short of the hit.
        EXPECT_FALSE(raycast(shape, ray, false, std::nextafter(free->distance, 0.0f)));
    }
}

// A ray lying in a cuboid's face plane answers alike whichever sign its zero component carries.
TEST(PrimitiveRaycast, ASignedZeroDirectionAnswersAsPositiveZero) {
    // At x = 1 the ray runs in the box's face plane, so one x slab parameter is zero and the other
    // is about 2e15 in size. Which end the zero falls on depends on the sign given to the
    // direction: as positive, the x slab is left at 0, before y is entered at 4, and the ray
    // misses; as negative, it would be entered at 0 and the ray would hit.
    const Cuboid box{v(1, 1, 1)};
    const RayResult positive = raycast(box, Ray{v(1, 5, 0), v(0.0f, -1, 0)}, false, kFar);
    const RayResult negative = raycast(box, Ray{v(1, 5, 0), v(-0.0f, -1, 0)}, false, kFar);
    // Only agreement is required, not whether the face plane itself counts as a hit.
    ASSERT_EQ(negative.has_value(), positive.has_value());
    if (positive) {
        EXPECT_EQ(negative->distance, positive->distance);
    }
    // Well between the x faces a zero component must not limit the ray, which reaches the top face
    // after 5 - 1 = 4.
    const RayResult inside = raycast(box, Ray{v(0.5f, 5, 0), v(-0.0f, -1, 0)}, false, kFar);
    ASSERT_TRUE(inside);
    EXPECT_NEAR(inside->distance, 4.0f, 1e-6f);
}

TEST(PrimitiveRaycast, DegenerateRaysMissRatherThanFail) {
    // With no direction the sphere's discriminant is -24, the plane sees a parallel ray, and the
    // cuboid's y slab is left at a huge negative parameter; each ends as a miss without dividing
    // by zero.
    const Ray zero_direction{v(0, 5, 0), v(0, 0, 0)};
    EXPECT_FALSE(raycast(Sphere{1.0f}, zero_direction, false, kFar));
    EXPECT_FALSE(raycast(InfinitePlane{}, zero_direction, false, kFar));
    EXPECT_FALSE(raycast(Cuboid{v(1, 1, 1)}, zero_direction, false, kFar));
    const float nan = std::nanf("");
    // NaN makes ordinary comparisons false, so the early exits let it through and the final
    // negated range or radius check turns it into a miss. The vertical direction also takes the
    // capsule and cylinder down their parallel-axis branch.
    const Ray nan_origin{v(nan, 5, 0), v(0, -1, 0)};
    EXPECT_FALSE(raycast(Sphere{1.0f}, nan_origin, false, kFar));
    EXPECT_FALSE(raycast(Capsule{1.0f, 1.0f}, nan_origin, false, kFar));
    EXPECT_FALSE(raycast(Cylinder{1.0f, 1.0f}, nan_origin, false, kFar));
}

}  // namespace
}  // namespace phys_raycast
