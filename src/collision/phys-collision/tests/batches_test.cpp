/*
 * Tests how Batches takes collision pairs, queues them and reports their contacts. A test pushes
 * pairs built with input, may inspect the queues through queues(), then calls execute, which hands
 * finished manifolds to a Recorder. Height-field pairs are expanded into triangle children while
 * they are pushed, so those children can be inspected before execute and come back from it merged
 * under the parent's pair number. Clear ends a step: the queues are then empty and the next pushes
 * start afresh. Tests that execute hulls, distance fields or height fields take them from Scene,
 * whose container must be passed to both push and execute.
 */
#include "phys_collision/dispatch/batches.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "phys_collision/height_field/height_field.hpp"
#include "test_shapes.hpp"
#include "velor_utils/fatal.hpp"

namespace phys_collision {
namespace {

using korvane_math::Quat;

Vec3 v(float x, float y, float z) { return Vec3{{x, y, z}}; }

// Compares each component against an absolute tolerance and names the failing axis. It uses
// EXPECT, so all three axes are checked even after one has failed.
void expect_vec(const Vec3& actual, const Vec3& expected, float tolerance = 1e-4f) {
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "axis " << i;
}

// One record for both callback overloads: concave tells which manifold was delivered, and the
// other one is value-initialised. That keeps the unused half identical between runs, which the
// byte-wise comparison of reports relies on.
struct Report {
    uint64_t pair;
    bool concave;
    Convex4ContactManifold convex;
    ConcaveManifold merged;
};
// Reports pile up in callback order and are not reset between execute calls, so a test that needs
// a separate count uses a new Recorder.
struct Recorder final : CollisionCallBack {
    std::vector<Report> reports;
    void on_pair_complete(uint64_t pair, const Convex4ContactManifold& m) override {
        reports.push_back({pair, false, m, {}});
    }
    void on_pair_complete(uint64_t pair, const ConcaveManifold& m) override { reports.push_back({pair, true, {}, m}); }
};

// The kind is a template argument, so a run-time loop cannot select it. The pack expands to the
// sizes of kinds 0 to kBatchKindCount - 1 in order, which makes the array index equal to the kind
// number.
template <size_t... I>
std::array<size_t, kBatchKindCount> kind_sizes(const ShapeBatches& b, std::index_sequence<I...>) {
    return {b.kind<I>().size()...};
}
std::array<size_t, kBatchKindCount> kind_sizes(const ShapeBatches& b) {
    return kind_sizes(b, std::make_index_sequence<kBatchKindCount>{});
}

// A plug-in that records what it is handed.
struct PluginProbe final : CollisionShapePlugin {
    // Not owned, and shared by clones, so calls made on a clone land in the same vector. The
    // vector has to outlive every copy of the probe.
    std::vector<std::pair<bool, size_t>>* calls;  // plugin_is_a, partner's tag
    explicit PluginProbe(std::vector<std::pair<bool, size_t>>* c) : calls(c) {}
    std::unique_ptr<CollisionShapePlugin> clone() const override { return std::make_unique<PluginProbe>(calls); }
    // Taking the height-field id is what routes pairs with a default HeightField shape to this
    // probe.
    uint64_t plugin_id() const override { return kHeightFieldPluginId; }
    void clear_pairs() override {}
    void solve_collision(const ShapeContainer*, BatchesReductionContext&, CollisionCallBack&) override {}
    void on_pair_generate(PairGenerateContext& c, const PairInput&, const ShapeContainer*) override {
        calls->push_back({c.plugin_is_a, c.partner.index()});
    }
};

const Shape kCuboid = shape_kind::Cuboid{v(1, 1, 1)};
const Shape kSphere = shape_kind::Sphere{0.5f};
// The hull, distance-field and height-field constants carry index 0 without a container behind it.
// They are pushed with a null container and never executed, which suffices for checking where a
// pair goes.
const Shape kHull = shape_kind::ConvexHull{0};
const Shape kSdf = shape_kind::Sdf{0};
const Shape kPlane = shape_kind::InfinitePlane{};
const Shape kEllipsoid = shape_kind::Ellipsoid{v(1, 0.5f, 0.5f)};
const Shape kField = shape_kind::HeightField{0};
// Half height first, then radius: the post further down, Cylinder{0.5, 0.2}, stands 0.01 deep with
// its centre at 0.49.
const Shape kCylinder = shape_kind::Cylinder{0.5f, 0.5f};

Quat about_z(float angle) { return Quat::from_axis_angle(v(0, 0, 1), angle); }

// The offset is B's position relative to A. The result points at both shapes, so when a temporary
// shape is passed in, the result must be used within the same full expression, as the direct calls
// inside push do.
PairInput input(const Shape& a, const Shape& b, Vec3 offset = Vec3::zero()) {
    return PairInput{&a, &b, offset, Quat::identity(), Quat::identity()};
}

// Runs pairs in both argument orders through push and checks the queue, the swap flag and the data
// that has to turn round with a swap.
TEST(Batches, PushSortsPairsIntoTheirKindInTheKindsOrder) {
    struct Case {
        const char* name;
        const Shape* a;
        const Shape* b;
        int kind;  // -1: nothing queued in a kind vector
        // For a distance-field pair this is the expected flipped flag; for a kind queue the table
        // only documents it, and the record check at the end of the test covers one such swap.
        bool swapped;
        size_t sdf;
    };
    // Both orders of a pair share one queue: sphere-cuboid and cuboid-sphere land in kind 1, the
    // second one swapped. A row with kind -1 and sdf 0 is a combination for which push queues
    // nothing and raises no error.
    const Case cases[] = {
        {"sphere-cuboid", &kSphere, &kCuboid, 1, false, 0},
        {"cuboid-sphere", &kCuboid, &kSphere, 1, true, 0},
        {"cylinder-cuboid", &kCylinder, &kCuboid, 7, true, 0},
        {"ellipsoid-sphere", &kEllipsoid, &kSphere, 30, true, 0},
        {"plane-hull", &kPlane, &kHull, 15, true, 0},
        {"hull-hull", &kHull, &kHull, 16, false, 0},
        {"hull-sdf", &kHull, &kSdf, -1, false, 0},
        {"sdf-plane", &kSdf, &kPlane, -1, false, 0},
        {"ellipsoid-sdf", &kEllipsoid, &kSdf, -1, false, 0},
        {"sphere-sdf", &kSphere, &kSdf, -1, true, 1},
        {"sdf-cuboid", &kSdf, &kCuboid, -1, false, 1},
        {"plane-plane", &kPlane, &kPlane, -1, false, 0},
    };
    // The two angles differ in size and sign so that exchanged orientations show up: the z
    // components are sin(0.125), about 0.125, and sin(-0.25), about -0.247.
    const Quat turn_a = about_z(0.25f);
    const Quat turn_b = about_z(-0.5f);
    for (const Case& c : cases) {
        // A new object for each case, so the sizes count this one pair alone.
        Batches batches;
        batches.push(5, PairInput{c.a, c.b, v(1, 2, 3), turn_a, turn_b}, nullptr, 0.01f);
        const auto sizes = kind_sizes(batches.queues());
        for (size_t k = 0; k < kBatchKindCount; ++k) {
            EXPECT_EQ(sizes[k], static_cast<int>(k) == c.kind ? 1u : 0u) << c.name << " kind " << k;
        }
        ASSERT_EQ(batches.queues().sdf.size(), c.sdf) << c.name;
        if (c.sdf == 1) {
            const SdfPairTask& task = batches.queues().sdf[0];
            EXPECT_TRUE(std::holds_alternative<sdf_pair_shape::Sdf>(task.shape_a)) << c.name;
            EXPECT_EQ(task.flipped, c.swapped) << c.name;
            // The task's offset runs from the field to its partner. With the field given as B, the
            // caller's (1, 2, 3) therefore becomes (-1, -2, -3).
            expect_vec(task.offset_b, c.swapped ? v(-1, -2, -3) : v(1, 2, 3));
            // The field's orientation comes first.
            const Quat& field = c.swapped ? turn_b : turn_a;
            EXPECT_FLOAT_EQ(task.orientation_a.z, field.z) << c.name;
            EXPECT_FLOAT_EQ(task.orientation_b.z, (c.swapped ? turn_a : turn_b).z) << c.name;
        }
    }
    Batches batches;
    batches.push(5, input(kCuboid, kSphere, v(1, 2, 3)), nullptr, 0.01f);
    // Kind 1 stores the sphere first. Pushed as (cuboid, sphere), the record must hold the
    // sphere's radius in a and the negated offset, while the margin passes through unchanged.
    const BatchRecord<1>& record = batches.queues().kind<1>()[0];
    EXPECT_EQ(record.swapped, 1);
    EXPECT_FLOAT_EQ(record.a.radius, 0.5f);
    expect_vec(record.offset_b, v(-1, -2, -3));
    EXPECT_FLOAT_EQ(record.margin, 0.01f);
}

TEST(Batches, HeightFieldPairsGoToThePlugIn) {
    std::vector<std::pair<bool, size_t>> calls;
    Batches batches;
    batches.register_plugin(std::make_unique<PluginProbe>(&calls));
    batches.push(1, input(kSphere, kField), nullptr, 0.0f);
    batches.push(2, input(kField, kSphere), nullptr, 0.0f);
    batches.push(3, input(kField, kField), nullptr, 0.0f);
    ASSERT_EQ(calls.size(), 3u);
    // The flag tells whether the height field was the caller's A, and the number is the partner's
    // index in the Shape variant: 1 for the sphere, 8 for a height field.
    EXPECT_EQ(calls[0], std::make_pair(false, size_t{1}));
    EXPECT_EQ(calls[1], std::make_pair(true, size_t{1}));
    EXPECT_EQ(calls[2], std::make_pair(false, size_t{8}));  // B's plug-in, A the partner
    batches.push(4, input(kSdf, kField), nullptr, 0.0f);  // not supported: no plug-in call, nothing queued
    batches.push(5, input(kField, kSdf), nullptr, 0.0f);
    EXPECT_EQ(calls.size(), 3u);
    EXPECT_TRUE(batches.queues().sdf.empty());

    // Plug-in id 42 differs from the one the probe registered under. Unlike an unsupported
    // combination, which is dropped quietly, a field without its plug-in makes push throw.
    const Shape foreign = shape_kind::HeightField{0, 42};
    EXPECT_THROW(batches.push(4, input(kSphere, foreign), nullptr, 0.0f), velor_utils::FatalError);
}

// Real geometry for tests that execute. The three shapes hold only what insert returned, so they
// mean something solely together with this scene's container.
struct Scene {
    ShapeContainer container;
    Shape hull;
    Shape sdf;
    Shape field;
    Scene() {
        hull = shape_kind::ConvexHull{container.set_mut<ConvexHull>().insert(testing::box_hull(v(0.5f, 0.5f, 0.5f)))};
        // A slab whose top face lies at y = 0.25. The sampled region extends beyond it on every
        // side, by 1 in x and z, so distances outside the surface are covered too.
        const Vec3 half = v(2.0f, 0.25f, 2.0f);
        sdf = shape_kind::Sdf{container.set_mut<SdfShape>().insert(SdfShape::create(testing::sampled_field(
            Aabb3{v(-3, -3, -3), v(3, 3, 3)}, 4, [&](const Vec3& p) { return testing::box_distance(half, p); })))};
        // All 25 heights are zero, which puts the ground at y = 0 in the field's frame: a
        // partner's depth is its reach downward minus the height of its centre.
        field = shape_kind::HeightField{
            container.set_mut<HeightField>().insert(*HeightField::new_basic(5, 5, std::vector<float>(25, 0.0f), 1, 1))};
    }
    // Touching pairs pushed against the execution order: height field, SDF, sphere-hull, capsule-hull,
    // cylinder-hull, cylinder-plane, spheres.
    void push_all(Batches& batches) const {
        // These locals end with push_all, while execute runs later, so the queues must take what
        // they need from a shape during push.
        const Shape box = shape_kind::Cuboid{v(0.5f, 0.5f, 0.5f)};
        const Shape unit_sphere = shape_kind::Sphere{1.0f};
        batches.push(50, input(field, box, v(0.1f, 0.49f, 0.2f)), &container, 0.01f);
        // The unit sphere's lowest point is at 1.2 - 1 = 0.2, which is 0.05 below the slab's top
        // at 0.25. It touches without any margin.
        batches.push(40, input(sdf, unit_sphere, v(0, 1.2f, 0)), &container, 0.0f);
        batches.push(60, input(kSphere, hull, v(0, -0.95f, 0)), &container, 0.01f);
        // The capsule reaches 0.4 + 0.2 = 0.6 down and the hull 0.5 up, so centres 1.09 apart
        // overlap by 0.01.
        batches.push(70, input(shape_kind::Capsule{0.4f, 0.2f}, hull, v(0, -1.09f, 0)), &container, 0.01f);
        batches.push(30, input(kCylinder, hull, v(0, 0.95f, 0)), &container, 0.01f);
        batches.push(20, input(kCylinder, kPlane, v(0, -0.49f, 0)), &container, 0.01f);
        batches.push(10, input(kSphere, kSphere, v(0, 0.95f, 0)), &container, 0.01f);
        batches.push(11, input(kSphere, kSphere, v(0, 5, 0)), &container, 0.01f);  // apart: no report
    }
};

// Height-field children run in their triangle kind, before the distance-field pairs.
TEST(Batches, ExecuteReportsKindsInTheFixedOrderThenDistanceFields) {
    const Scene scene;
    Batches batches;
    Recorder first;
    scene.push_all(batches);
    batches.execute(&scene.container, first);
    std::vector<uint64_t> order;
    for (const Report& r : first.reports) order.push_back(r.pair);
    // Pair 11 is absent because its spheres are 5 apart. Pair 60 follows 70 although it was pushed
    // first, since the kind decides the order and not the push.
    EXPECT_EQ(order, (std::vector<uint64_t>{10, 20, 30, 70, 60, 50, 40}));

    // Determinism: the same pushes after a clear give bit-identical reports.
    batches.clear();
    Recorder again;
    batches.execute(&scene.container, again);
    // Running cleared queues must report nothing. It also leaves the recorder empty, so the
    // indices below line up with those of the first run.
    EXPECT_TRUE(again.reports.empty());
    scene.push_all(batches);
    batches.execute(&scene.container, again);
    ASSERT_EQ(again.reports.size(), first.reports.size());
    for (size_t i = 0; i < first.reports.size(); ++i) {
        const Report& x = again.reports[i];
        const Report& y = first.reports[i];
        EXPECT_EQ(x.pair, y.pair) << i;
        EXPECT_EQ(x.concave, y.concave) << i;
        // A byte comparison is stricter than comparing floats: it tells 0.0 from -0.0, so even a
        // changed sign of zero counts as a difference.
        EXPECT_EQ(std::memcmp(&x.convex, &y.convex, sizeof(x.convex)), 0) << i;  // no padding inside
        EXPECT_EQ(std::memcmp(&x.merged, &y.merged, sizeof(x.merged)), 0) << i;
    }
}

TEST(Batches, ABoxOnAFlatHeightFieldRestsOnItsFourCorners) {
    const Scene scene;
    const Shape box = shape_kind::Cuboid{v(0.5f, 0.5f, 0.5f)};
    for (const bool field_first : {true, false}) {
        Batches batches;
        Recorder recorder;
        if (field_first) {
            batches.push(7, input(scene.field, box, v(0.1f, 0.49f, 0.2f)), &scene.container, 0.01f);
        } else {
            // The same placement seen from the box: exchanging A and B negates the offset.
            batches.push(7, input(box, scene.field, v(-0.1f, -0.49f, -0.2f)), &scene.container, 0.01f);
        }
        // The triangle children are already queued by push; execute only has to solve them.
        EXPECT_GT(batches.queues().kind<27>().size(), 0u);
        batches.execute(&scene.container, recorder);
        // The box lies over several triangles, yet the caller gets a single report, since the
        // children's contacts are merged into their parent pair.
        ASSERT_EQ(recorder.reports.size(), 1u) << field_first;
        const ConcaveManifold& m = recorder.reports[0].merged;
        ASSERT_EQ(m.count, 4u) << field_first;
        // Positions relative to the caller's A; normals from B toward A.
        const Vec3 box_centre = field_first ? v(0.1f, 0.49f, 0.2f) : v(0, 0, 0);
        // With the field as A, the direction from the box to the field is down, hence -1; with the
        // box as A it is up.
        const float toward_a = field_first ? -1.0f : 1.0f;
        int corners = 0;
        for (uint64_t i = 0; i < m.count; ++i) {
            const ConcaveContact& c = m.contacts[i];
            EXPECT_NEAR(c.depth, 0.01f, 1e-4f);
            expect_vec(c.normal, v(0, toward_a, 0));
            // Makes the contact relative to the box in both orders, so a corner is where |x| and
            // |z| are both 0.5.
            const Vec3 local = c.offset - box_centre;
            if (std::fabs(std::fabs(local[0]) - 0.5f) < 1e-3f && std::fabs(std::fabs(local[2]) - 0.5f) < 1e-3f) {
                ++corners;
            }
        }
        EXPECT_EQ(corners, 4) << field_first;
    }
}

// A box hovering 5 mm over the flat field with a 1 cm margin: the field's
// triangles within that margin are its candidates, so its corners still touch.
TEST(Batches, ABoxHoveringWithinItsMarginOverAHeightFieldTouchesIt) {
    const Scene scene;
    const Shape box = shape_kind::Cuboid{v(0.5f, 0.5f, 0.5f)};
    Batches batches;
    Recorder recorder;
    batches.push(7, input(box, scene.field, v(-0.1f, -0.505f, -0.2f)), &scene.container, 0.01f);
    batches.execute(&scene.container, recorder);
    ASSERT_EQ(recorder.reports.size(), 1u);
    const ConcaveManifold& m = recorder.reports[0].merged;
    ASSERT_EQ(m.count, 4u);
    // Depth is signed and the margin is not added to it: a box face 0.505 - 0.5 = 0.005 above the
    // ground gives -0.005, which is still reported because the margin is 0.01.
    for (uint64_t i = 0; i < m.count; ++i) EXPECT_NEAR(m.contacts[i].depth, -0.005f, 1e-4f);
}

TEST(Batches, HeightFieldChildrenCarryThePartnerSideAndSwapFlag) {
    const Scene scene;
    struct Case {
        const char* name;
        bool field_first;
        Shape partner;
        // True when the queue stores (partner, triangle), as kind 25 does for spheres; false when
        // it stores (triangle, partner), as kind 28 does for cylinders. The swap flag follows from
        // comparing this with the caller's order.
        bool partner_first_kind;
    };
    const Case cases[] = {
        {"field, sphere", true, kSphere, true},
        {"sphere, field", false, kSphere, true},
        {"field, cylinder", true, kCylinder, false},
        {"cylinder, field", false, kCylinder, false},
    };
    for (const Case& c : cases) {
        Batches batches;
        const Vec3 partner_minus_field = v(0.0f, 0.3f, 0.0f);  // over the grid's centre corner
        if (c.field_first) {
            batches.push(1, input(scene.field, c.partner, partner_minus_field), &scene.container, 0.0f);
        } else {
            batches.push(1, input(c.partner, scene.field, -partner_minus_field), &scene.container, 0.0f);
        }
        if (c.partner_first_kind) {
            const auto& children = batches.queues().kind<25>();
            // Without this check, an empty queue would let the loop below pass without testing
            // anything.
            ASSERT_FALSE(children.empty()) << c.name;
            for (const auto& child : children) {
                // The record is (sphere, triangle), so a caller's (field, sphere) is reversed and
                // flagged 1. The stored offset runs from sphere to field in either case, and so it
                // does not depend on the caller's order.
                EXPECT_EQ(child.swapped, c.field_first ? 1 : 0) << c.name;
                expect_vec(child.offset_b, -partner_minus_field);
            }
        } else {
            const auto& children = batches.queues().kind<28>();
            ASSERT_FALSE(children.empty()) << c.name;
            for (const auto& child : children) {
                // The mirror case: the record is (triangle, cylinder), so the caller's (cylinder,
                // field) is the reversed one and the offset runs from field to cylinder.
                EXPECT_EQ(child.swapped, c.field_first ? 0 : 1) << c.name;
                expect_vec(child.offset_b, partner_minus_field);
            }
        }
    }

    // Beside the grid: a parent without children, never reported.
    Batches batches;
    Recorder recorder;
    batches.push(1, input(scene.field, kSphere, v(10, 0, 0)), &scene.container, 0.0f);
    EXPECT_EQ(batches.queues().kind<25>().size(), 0u);
    batches.execute(&scene.container, recorder);
    EXPECT_TRUE(recorder.reports.empty());
}

TEST(Batches, EveryPartnerKindRestsOnAFlatHeightField) {
    // Each partner 0.01 deep on flat ground: one merged report, depth 0.01, normals
    // from the partner (B) toward the field (A).
    const Scene scene;
    // A quarter turn about z lays the capsule's y axis along x, so it reaches down by its radius
    // alone.
    const Quat lying = about_z(1.5707964f);
    struct Case {
        const char* name;
        Shape partner;
        float height;  // of the partner's centre
        Quat orientation;
        size_t kind;
    };
    // Each height is the partner's reach downward less 0.01. The upright capsule gives 0.4 + 0.2 -
    // 0.01 = 0.59, the lying one 0.2 - 0.01 = 0.19, and the ellipsoid uses its y half axis, 0.3 -
    // 0.01 = 0.29.
    const Case cases[] = {
        {"sphere", shape_kind::Sphere{0.3f}, 0.29f, Quat::identity(), 25},
        {"capsule lying", shape_kind::Capsule{0.4f, 0.2f}, 0.19f, lying, 26},
        {"capsule upright", shape_kind::Capsule{0.4f, 0.2f}, 0.59f, Quat::identity(), 26},
        {"cuboid", shape_kind::Cuboid{v(0.5f, 0.5f, 0.5f)}, 0.49f, Quat::identity(), 27},
        {"cylinder upright", kCylinder, 0.49f, Quat::identity(), 28},
        {"post upright", shape_kind::Cylinder{0.5f, 0.2f}, 0.49f, Quat::identity(), 28},
        {"hull", scene.hull, 0.49f, Quat::identity(), 29},
        {"ellipsoid", shape_kind::Ellipsoid{v(0.5f, 0.3f, 0.4f)}, 0.29f, Quat::identity(), 38},
    };
    for (const Case& c : cases) {
        Batches batches;
        Recorder recorder;
        batches.push(9, PairInput{&scene.field, &c.partner, v(0.1f, c.height, 0.2f), Quat::identity(), c.orientation},
                     &scene.container, 0.01f);
        const auto sizes = kind_sizes(batches.queues());
        EXPECT_GT(sizes[c.kind], 0u) << c.name;
        batches.execute(&scene.container, recorder);
        ASSERT_EQ(recorder.reports.size(), 1u) << c.name;
        const ConcaveManifold& m = recorder.reports[0].merged;
        ASSERT_GE(m.count, 1u) << c.name;
        // The deepest contact points straight down; contacts from neighbouring
        // triangles may lean (the ellipsoid test has no height-field surface rule).
        uint64_t deepest = 0;
        for (uint64_t i = 0; i < m.count; ++i) {
            if (m.contacts[i].depth > m.contacts[deepest].depth) deepest = i;
            // Every contact may lean up to about 18 degrees from straight down, where the cosine
            // is 0.95; the deepest one below gets less than 3 degrees.
            EXPECT_GT(korvane_math::dot(m.contacts[i].normal, v(0, -1, 0)), 0.95f) << c.name;
        }
        EXPECT_GT(korvane_math::dot(m.contacts[deepest].normal, v(0, -1, 0)), 0.999f) << c.name;
        EXPECT_NEAR(m.contacts[deepest].depth, 0.01f, 1e-3f) << c.name;
    }
}

TEST(Batches, TriangleFirstChildrenReportInTheParentsOrder) {
    // A cylinder standing 0.01 deep on flat ground, given as (cylinder, field): the
    // children are (triangle, cylinder), stored swapped.
    const Scene scene;
    Batches batches;
    Recorder recorder;
    batches.push(3, input(kCylinder, scene.field, v(-0.1f, -0.49f, -0.2f)), &scene.container, 0.01f);
    // Confirms that the pair took the triangle-first kind; otherwise the checks below would say
    // nothing about turning swapped children back.
    ASSERT_GT(batches.queues().kind<28>().size(), 0u);
    batches.execute(&scene.container, recorder);
    ASSERT_EQ(recorder.reports.size(), 1u);
    const ConcaveManifold& m = recorder.reports[0].merged;
    ASSERT_GE(m.count, 3u);
    for (uint64_t i = 0; i < m.count; ++i) {
        const ConcaveContact& c = m.contacts[i];
        expect_vec(c.normal, v(0, 1, 0));  // from the field (B) toward the cylinder (A)
        EXPECT_NEAR(c.depth, 0.01f, 1e-4f);
        EXPECT_NEAR(std::hypot(c.offset[0], c.offset[2]), 0.5f, 1e-3f);  // on the rim, from the cylinder's centre
        // Seen from the cylinder's centre, its bottom is at -0.5 and the ground at -0.49. The
        // tolerance of 0.011 accepts a contact point on either surface.
        EXPECT_NEAR(c.offset[1], -0.5f, 0.011f);
        // Each merged contact carries the position of B relative to A in the caller's order, not
        // in the order the children were stored in.
        expect_vec(c.offset_b, v(-0.1f, -0.49f, -0.2f));
    }
}

TEST(Batches, ClearKeepsStorageAndForgetsPairs) {
    Batches batches;
    for (int i = 0; i < 10; ++i) batches.push(i, input(kSphere, kSphere, v(0, 0.9f, 0)), nullptr, 0.0f);
    const size_t capacity = batches.queues().kind<0>().capacity();
    // Copied out before clear, because back() needs a queue that is not empty.
    const uint64_t last_key = batches.queues().kind<0>().back().pair_key;
    batches.clear();
    // The pair entries are cleared with the queues: keys from before no longer match.
    EXPECT_THROW(batches.reduction().pair_number(last_key), velor_utils::FatalError);
    EXPECT_EQ(batches.queues().kind<0>().size(), 0u);
    EXPECT_EQ(batches.queues().kind<0>().capacity(), capacity);
    Recorder recorder;
    // A null container is enough here: the queues are empty, and the spheres pushed before carried
    // their radius in the shape itself.
    batches.execute(nullptr, recorder);
    EXPECT_TRUE(recorder.reports.empty());
}

// The queues run and clear only the kinds pushed to since the last clear: a step that fills
// another kind reports its own pairs alone, and the kinds of the step before stay empty.
TEST(Batches, AStepRunsOnlyTheKindsItPushedTo) {
    Batches batches;
    // The reference stays bound to the live queues, so the checks below see each push and clear
    // without fetching it again.
    const ShapeBatches& queues = std::as_const(batches).queues();
    EXPECT_FALSE(queues.used<0>());  // reserved at construction, not used
    batches.push(1, input(kSphere, kSphere, v(0, 0.9f, 0)), nullptr, 0.0f);
    EXPECT_TRUE(queues.used<0>());
    Recorder first;
    batches.execute(nullptr, first);
    ASSERT_EQ(first.reports.size(), 1u);
    batches.clear();
    EXPECT_FALSE(queues.used<0>());
    EXPECT_EQ(queues.kind<0>().size(), 0u);

    // The reach is 1 + 0.5 = 1.5 against a distance of 1.4, so the pair touches. It goes to kind
    // 1, which leaves the sphere queue of the step before unused.
    batches.push(2, input(kCuboid, kSphere, v(0, 1.4f, 0)), nullptr, 0.0f);
    EXPECT_FALSE(queues.used<0>());
    Recorder second;
    batches.execute(nullptr, second);
    // Exactly one report, carrying pair 2, shows that pair 1 from the cleared step does not run
    // again.
    ASSERT_EQ(second.reports.size(), 1u);
    EXPECT_EQ(second.reports[0].pair, 2u);
    EXPECT_GT(second.reports[0].convex.count, 0u);
}

}  // namespace
}  // namespace phys_collision
