/*
 * Runs distance-field pairs through execute_sdf_pair_batch and checks the contacts that reach the
 * callback, then tests the contact set builder on its own. The fixture registers a slab and a
 * reduction pair before each of its tests; task() describes a shape placed against that slab, and
 * run() executes one such task with a fresh Recorder. Expected depths follow from the slab's top
 * face at y = 0.25 and the height given to task(). Many checks repeat a task with its flipped flag
 * set and compare both results contact by contact.
 */
#include "phys_collision/sdf/sdf_pair_task.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "test_shapes.hpp"
#include "velor_utils/fatal.hpp"

namespace phys_collision {
namespace {

using korvane_math::Quat;

Vec3 v(float x, float y, float z) { return Vec3{{x, y, z}}; }

struct Recorder final : CollisionCallBack {
    // Each manifold is copied in, because the callback only receives a reference; the tests read
    // the copies after the batch has finished.
    std::vector<std::pair<uint64_t, ConcaveManifold>> reports;
    // Distance-field pairs are expected through the concave overload only. The failure raised here
    // is non-fatal, so the run goes on and the test ends up with no stored report as well.
    void on_pair_complete(uint64_t, const Convex4ContactManifold&) override { ADD_FAILURE() << "convex report"; }
    void on_pair_complete(uint64_t pair, const ConcaveManifold& m) override { reports.emplace_back(pair, m); }
};

// A flat slab, 0.5 thick with its top face at y = 0.25, as a sampled field.
class SdfPairTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        const Vec3 half = v(2.0f, 0.25f, 2.0f);
        // The sampled bounds go past the slab by 1 in x and z and by 2.75 in y, so the field also
        // holds distances outside the surface, where pressed shapes have their centres.
        slab = container.set_mut<SdfShape>().insert(SdfShape::create(testing::sampled_field(
            Aabb3{v(-3, -3, -3), v(3, 3, 3)}, 5, [&](const Vec3& p) { return testing::box_distance(half, p); })));
        // 17 is the pair id that comes back in the report, while the returned key is what a task
        // must carry. The two are not interchangeable.
        key = pairs.create_reduction_pair(17);
    }
    // The slab is shape A at the origin and b is shape B, with its centre at height y. The
    // sideways shift of 0.1 and -0.2 makes a dropped or swapped offset visible in the results.
    // Setting flipped changes only the flag; the shapes keep their places in the task.
    SdfPairTask task(SdfPairShape b, float y, float margin = 0.0f, bool flipped = false) const {
        return SdfPairTask{sdf_pair_shape::Sdf{slab}, b,      Quat::identity(), Quat::identity(), key,
                           v(0.1f, y, -0.2f),         margin, flipped};
    }
    // Executes a batch of exactly one task. The span points at the caller's task, which therefore
    // has to live until the call returns; the recorder is new each time, so the result holds this
    // run's reports alone.
    std::vector<std::pair<uint64_t, ConcaveManifold>> run(const SdfPairTask& t, SdfPairSettings settings = {}) {
        Recorder recorder;
        execute_sdf_pair_batch(std::span(&t, 1), pairs, recorder, &container, settings);
        return recorder.reports;
    }

    ShapeContainer container;
    ShapeId slab = 0;
    // Shared by all runs within a test, which reuse the same key. Each of those runs expects its
    // own single report, so executing a batch must leave the pair usable for the next one.
    BatchesReductionContext pairs;
    uint64_t key = 0;
};

TEST_F(SdfPairTaskTest, SphereOnSlabTouchesTheSurfaceAlongTheSlabNormal) {
    // The lowest point of the sphere is at 1.2 - 1.0 = 0.2, which is 0.05 below the top face; the
    // depth bound of 0.06 further down comes from this.
    const auto reports = run(task(sdf_pair_shape::Sphere{1.0f}, 1.2f));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, 17u);
    const ConcaveManifold& m = reports[0].second;
    ASSERT_GE(m.count, 1u);
    ASSERT_LE(m.count, 4u);
    for (uint64_t i = 0; i < m.count; ++i) {
        const ConcaveContact& c = m.contacts[i];
        EXPECT_NEAR(c.offset[1], 0.25f, 0.02f) << i;  // on the slab's top face
        EXPECT_NEAR(c.normal[1], -1.0f, 0.01f) << i;  // from the sphere (B) toward the slab (A)
        EXPECT_GT(c.depth, 0.0f) << i;
        EXPECT_LT(c.depth, 0.06f) << i;
        // A unit sphere pressed in by 0.05 cuts the face in a circle of radius sqrt(1 - 0.95 *
        // 0.95), about 0.31, around x = 0.1, z = -0.2. Contacts outside 0.35 would not lie under
        // it.
        EXPECT_LT(std::hypot(c.offset[0] - 0.1f, c.offset[2] + 0.2f), 0.35f) << i;  // under the sphere
        for (uint64_t j = 0; j < i; ++j) {
            EXPECT_GT(korvane_math::norm(c.offset - m.contacts[j].offset), 0.001f) << "duplicate " << i << " " << j;
        }
    }

    // The flipped task reports the same contacts turned around.
    const auto flipped = run(task(sdf_pair_shape::Sphere{1.0f}, 1.2f, 0.0f, true));
    ASSERT_EQ(flipped.size(), 1u);
    // Equal counts are asserted first because the loop indexes both manifolds together; the
    // flipped task must also keep the contacts in the same order.
    ASSERT_EQ(flipped[0].second.count, m.count);
    for (uint64_t i = 0; i < m.count; ++i) {
        const ConcaveContact& c = flipped[0].second.contacts[i];
        EXPECT_NEAR(c.normal[1], 1.0f, 0.01f);
        // offset_b is the position of the second body seen from the first. After flipping, the
        // second body is the slab, 1.2 below the sphere's centre.
        EXPECT_NEAR(c.offset_b[1], -1.2f, 1e-6f);
        EXPECT_NEAR(c.depth, m.contacts[i].depth, 1e-6f);
    }
}

// Shapes pressed into the slab's top face by known depths: the deepest contact
// is as deep as the shape goes in, every contact lies on the face with the
// face's normal, a flat side keeps contacts on both sides of its centre, and
// the flipped pair reports the same points moved onto the shape's surface.
TEST_F(SdfPairTaskTest, ContactsAreAsDeepAsTheShapeIsPressedIn) {
    // A quarter turn in radians, which lays the capsule's axis flat.
    const float quarter = 1.5707964f;
    const Quat lying = Quat::from_axis_angle(v(0, 0, 1), quarter);  // axis along x
    // The corner (1, 1, 1) of a cube turned straight down.
    const Quat corner_down = Quat::from_axis_angle(v(std::sqrt(0.5f), 0, -std::sqrt(0.5f)), std::acos(-1.0f / std::sqrt(3.0f)));
    struct Case {
        const char* name;
        SdfPairShape shape;
        Quat orientation;
        // Depends on the orientation: a cube with half extents 0.1 reaches 0.1 on a face but 0.1 *
        // sqrt(3), about 0.173, on a corner. A wrong value here shifts the expected depth by the
        // same amount.
        float reach;           // from the centre to the lowest point
        int spread_axes;       // 0: a point, 1: a line along x, 2: a face
    };
    // The lying capsule reaches down by its radius, the cylinder on its cap by its half height,
    // and the second copy of the slab by half its thickness.
    const Case cases[] = {
        {"sphere", sdf_pair_shape::Sphere{0.3f}, Quat::identity(), 0.3f, 0},
        {"box on a face", sdf_pair_shape::Cuboid{v(0.2f, 0.1f, 0.15f)}, Quat::identity(), 0.1f, 2},
        {"box on a corner", sdf_pair_shape::Cuboid{v(0.1f, 0.1f, 0.1f)}, corner_down, 0.1f * std::sqrt(3.0f), 0},
        {"capsule lying", sdf_pair_shape::Capsule{0.2f, 0.1f}, lying, 0.1f, 1},
        {"cylinder on its cap", sdf_pair_shape::Cylinder{0.1f, 0.2f}, Quat::identity(), 0.1f, 2},
        {"distance field", sdf_pair_shape::Sdf{slab}, Quat::identity(), 0.25f, 2},
    };
    for (const Case& c : cases) {
        for (const float pressed : {0.02f, 0.05f, 0.08f}) {
            SCOPED_TRACE(::testing::Message() << c.name << " pressed " << pressed);
            // Puts the lowest point exactly `pressed` below the face. For the box on a face and
            // 0.02, the centre is at 0.25 + 0.1 - 0.02 = 0.33 and the underside at 0.23.
            SdfPairTask t = task(c.shape, 0.25f + c.reach - pressed);
            // task() leaves B unrotated, so the orientation has to be set before the first run;
            // the flipped run below reuses it.
            t.orientation_b = c.orientation;
            const auto reports = run(t);
            ASSERT_EQ(reports.size(), 1u);
            const ConcaveManifold& m = reports[0].second;
            ASSERT_GE(m.count, 1u);
            // The first contact is expected to be the deepest, and the loop below checks that no
            // other exceeds the pressed depth.
            EXPECT_NEAR(m.contacts[0].depth, pressed, 1e-3f);
            Vec3 low = m.contacts[0].offset;
            Vec3 high = low;
            for (uint64_t i = 0; i < m.count; ++i) {
                const ConcaveContact& contact = m.contacts[i];
                // In the unflipped pair, the points lie on the slab's surface rather than on the
                // shape that goes into it.
                EXPECT_NEAR(contact.offset[1], 0.25f, 1e-4f) << i;
                EXPECT_NEAR(contact.normal[1], -1.0f, 1e-4f) << i;
                EXPECT_GT(contact.depth, 0.0f) << i;
                EXPECT_LE(contact.depth, pressed + 1e-3f) << i;
                for (size_t axis = 0; axis < 3; ++axis) {
                    low[axis] = std::min(low[axis], contact.offset[axis]);
                    high[axis] = std::max(high[axis], contact.offset[axis]);
                }
            }
            // The shape's centre is at x = 0.1, z = -0.2.
            if (c.spread_axes >= 1) {
                // With the centre at 0.1, this asks for contacts more than 0.05 away on either
                // side. The lying capsule's axis runs from x = -0.1 to 0.3, which leaves ample
                // room for them.
                EXPECT_LT(low[0], 0.05f);
                EXPECT_GT(high[0], 0.15f);
            }
            if (c.spread_axes == 2) {
                EXPECT_LT(low[2], -0.25f);
                EXPECT_GT(high[2], -0.15f);
            }

            t.flipped = true;
            const auto flipped = run(t);
            ASSERT_EQ(flipped.size(), 1u);
            ASSERT_EQ(flipped[0].second.count, m.count);
            for (uint64_t i = 0; i < m.count; ++i) {
                const ConcaveContact& turned = flipped[0].second.contacts[i];
                // Subtracting the slab's position from an offset measured from the shape gives a
                // point in the slab's frame, where it can be compared with the unflipped contact.
                const Vec3 on_shape = turned.offset - turned.offset_b;  // from the slab's origin
                // The same contact moved down from the face by its depth: at 0.05 the point goes
                // from y = 0.25 to y = 0.20, on the shape's own surface.
                const Vec3 expected = m.contacts[i].offset - m.contacts[i].depth * v(0, 1, 0);
                EXPECT_LT(korvane_math::norm(on_shape - expected), 1e-4f) << i;
                EXPECT_NEAR(turned.normal[1], 1.0f, 1e-4f) << i;
            }
        }
    }
}

TEST_F(SdfPairTaskTest, ReportsOrSkipsByShapeMarginAndSettings) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    SdfPairSettings none;
    // Only the contact limit changes; the other settings keep their defaults, so a skipped report
    // in that case comes from the limit.
    none.max_contacts = 0;
    struct Case {
        const char* name;
        SdfPairTask task;
        SdfPairSettings settings;
        bool reported;
    };
    // The degenerate rows place the shape at or below the face, so its size and not distance is
    // what suppresses the report: the flat cylinder's centre is 0.05 under the surface. The sphere
    // at 1.5 ends 0.25 above the face and has no margin to bridge it. An unknown shape id skips
    // the pair quietly, whereas an unknown pair key is fatal in a later test.
    const Case cases[] = {
        {"capsule of half height 0 (a sphere)", task(sdf_pair_shape::Capsule{0.0f, 1.0f}, 1.2f), {}, true},
        {"capsule", task(sdf_pair_shape::Capsule{0.5f, 0.3f}, 1.0f), {}, true},
        {"cuboid", task(sdf_pair_shape::Cuboid{v(0.5f, 0.5f, 0.5f)}, 0.7f), {}, true},
        {"cylinder", task(sdf_pair_shape::Cylinder{0.5f, 0.5f}, 0.7f), {}, true},
        {"cylinder of half height 0", task(sdf_pair_shape::Cylinder{0.0f, 0.5f}, 0.2f), {}, false},
        {"sphere of radius 0", task(sdf_pair_shape::Sphere{0.0f}, 0.25f), {}, false},
        {"NaN margin acts as 0", task(sdf_pair_shape::Sphere{1.0f}, 1.2f, nan), {}, true},
        {"infinite margin skips", task(sdf_pair_shape::Sphere{1.0f}, 1.2f, inf), {}, false},
        {"apart, within no margin", task(sdf_pair_shape::Sphere{1.0f}, 1.5f), {}, false},
        {"max_contacts 0", task(sdf_pair_shape::Sphere{1.0f}, 1.2f), none, false},
        {"missing SDF shape",
         SdfPairTask{sdf_pair_shape::Sdf{slab + 1000}, sdf_pair_shape::Sphere{1.0f}, Quat::identity(), Quat::identity(),
                     key, v(0, 1.2f, 0), 0.0f, false},
         {},
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.task, c.settings).size(), c.reported ? 1u : 0u) << c.name;
    }
}

TEST_F(SdfPairTaskTest, TwoFieldsFartherApartThanTheMarginAreNotReported) {
    // Two slabs of half thickness 0.25 with centres 8 apart leave a gap of 8 - 0.5 = 7.5, far
    // above the margin of 1. At 0.45 they overlap by 0.05, which shows that the pair type does
    // report when it should.
    const auto t = task(sdf_pair_shape::Sdf{slab}, 8.0f, 1.0f);
    EXPECT_TRUE(run(t).empty());
    EXPECT_EQ(run(task(sdf_pair_shape::Sdf{slab}, 0.45f)).size(), 1u);
}

TEST_F(SdfPairTaskTest, NoContainerAndUnknownPairKeyStop) {
    Recorder recorder;
    const SdfPairTask t = task(sdf_pair_shape::Sphere{1.0f}, 1.2f);
    // A missing container is fatal for the whole batch, in contrast to a missing shape, which only
    // drops its own pair.
    EXPECT_THROW(execute_sdf_pair_batch(std::span(&t, 1), pairs, recorder, nullptr, {}), velor_utils::FatalError);
    SdfPairTask unknown = t;
    // Any key that create_reduction_pair did not return will do; the rest of the task is valid, so
    // the throw comes from the key.
    unknown.pair_key = key + 12345;
    EXPECT_THROW(execute_sdf_pair_batch(std::span(&unknown, 1), pairs, recorder, &container, {}),
                 velor_utils::FatalError);
}

TEST(SdfContactSetBuilder, MergesDuplicatesAndKeepsTheDeepestThenTheSpread) {
    const SdfPairSettings settings;
    SdfContactSetBuilder builder;
    // Both points and the normal are fixed relative to p, so the tests vary only place and
    // separation. The second point lies 0.01 below the first whatever the separation is.
    auto contact = [](Vec3 p, float separation) {
        return SdfContact{p, p - v(0, 0.01f, 0), v(0, 1, 0), separation, separation};
    };
    builder.push(contact(v(0, 0, 0), 0.01f), settings);
    builder.push(contact(v(0.0005f, 0, 0), 0.02f), settings);   // a duplicate, deeper: replaces
    builder.push(contact(v(0.0002f, 0, 0), 0.005f), settings);  // a duplicate, shallower: dropped
    ASSERT_EQ(builder.contacts().size(), 1u);
    // Whichever order duplicates arrive in, the larger separation stays: 0.02 replaced 0.01 and
    // was not displaced by 0.005.
    EXPECT_FLOAT_EQ(builder.contacts()[0].separation, 0.02f);

    builder.push(contact(v(1, 0, 0), 0.03f), settings);
    builder.push(contact(v(-1, 0, 0), 0.01f), settings);
    builder.push(contact(v(0, 0, 1), 0.01f), settings);
    builder.push(contact(v(0, 0, -1), 0.01f), settings);
    builder.push(contact(v(0.9f, 0, 0.1f), 0.01f), settings);
    builder.push(contact(v(0, -1, 0), 0.04f), settings);  // the deepest; the others lie above its plane
    // The key 0 names no registered pair, which does not matter here because into_manifold
    // receives no reduction context.
    const SdfPairTask t{sdf_pair_shape::Sphere{1},
                        sdf_pair_shape::Sphere{1},
                        Quat::identity(),
                        Quat::identity(),
                        0,
                        v(0, 1, 0),
                        0.0f,
                        false};
    const ConcaveManifold m = builder.into_manifold(t, settings);
    // Seven distinct contacts are in the set by now: the merged one at the origin plus six more.
    // They have to be reduced to four.
    ASSERT_EQ(m.count, 4u);
    EXPECT_FLOAT_EQ(m.contacts[0].depth, 0.04f);  // the largest separation first
    EXPECT_EQ(m.contacts[0].offset, v(0, -1, 0));
    // Contacts in the set have their normal pointing up; the manifold reports it turned around,
    // and its offset is the contact's first point unchanged.
    EXPECT_EQ(m.contacts[0].normal, v(0, -1, 0));

    // At one place with normals apart: two contacts. Behind the deepest
    // contact's plane by more than the tolerance: left out of the manifold.
    SdfContactSetBuilder apart;
    apart.push(contact(v(0, 0, 0), 0.04f), settings);
    SdfContact sideways = contact(v(0, 0, 0), 0.01f);
    // Same place but a normal at right angles: closeness alone must not merge contacts, or a
    // corner touching two faces would lose one of its directions.
    sideways.normal = v(1, 0, 0);
    apart.push(sideways, settings);
    EXPECT_EQ(apart.contacts().size(), 2u);
    SdfContactSetBuilder behind;
    behind.push(contact(v(0, 0, 0), 0.04f), settings);
    behind.push(contact(v(0.5f, -0.1f, 0), 0.01f), settings);
    behind.push(contact(v(-0.5f, -0.004f, 0), 0.01f), settings);  // within the tolerance: kept
    // The deepest contact sets a plane through the origin with its normal up. The point 0.1 below
    // that plane is dropped and the one 0.004 below stays, leaving two.
    EXPECT_EQ(behind.into_manifold(t, settings).count, 2u);
}

}  // namespace
}  // namespace phys_collision
