#include "phys_collision/dispatch/batch_kinds.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "test_shapes.hpp"
#include "velor_utils/fatal.hpp"

namespace phys_collision {
namespace {

using korvane_math::Quat;

Vec3 v(float x, float y, float z) { return Vec3{{x, y, z}}; }

void expect_vec(const Vec3& actual, const Vec3& expected, float tolerance = 1e-5f) {
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "axis " << i;
}

template <class T>
std::span<const T> one(const T& record) {
    return {&record, 1};
}
template <class T>
std::span<const T> all(const std::vector<T>& records) {
    return records;
}

struct Recorder final : CollisionCallBack {
    std::vector<std::pair<uint64_t, Convex4ContactManifold>> convex;
    std::vector<std::pair<uint64_t, ConcaveManifold>> concave;
    void on_pair_complete(uint64_t pair, const Convex4ContactManifold& m) override { convex.emplace_back(pair, m); }
    void on_pair_complete(uint64_t pair, const ConcaveManifold& m) override { concave.emplace_back(pair, m); }
};

TEST(PairLanes, ALastChunkFillsTheEmptyLanesWithNeutralValues) {
    using Record = StandardPair<CuboidWide, HFieldTriangleWide>;
    Record r;
    r.a.half_extents = v(1, 2, 3);
    r.b = payload::Triangle{v(0, 0, 0), v(1, 0, 0), v(0, 0, 1)};
    r.orientation_a = Quat::from_axis_angle(v(0, 1, 0), 0.5f);
    r.orientation_b = Quat::from_axis_angle(v(1, 0, 0), 0.5f);
    r.pair_key = 7;
    r.offset_b = v(0.5f, 1, 2);
    r.margin = 0.02f;
    r.swapped = 1;
    const std::vector<Record> records(5, r);

    const auto lanes = gather_pair_lanes(all(records).subspan(4));
    EXPECT_EQ(lanes.count, 1u);
    EXPECT_EQ(lanes.keys[0], 7u);
    EXPECT_EQ(lanes.swapped[0], -1);
    EXPECT_FLOAT_EQ(lanes.margin[0], 0.02f);
    expect_vec(lanes.offset_b.lane(0), v(0.5f, 1, 2));
    expect_vec(lanes.a.half_extents.lane(0), v(1, 2, 3));
    for (int lane = 1; lane < 4; ++lane) {
        EXPECT_EQ(lanes.keys[lane], kInvalidPairKey);
        EXPECT_EQ(lanes.swapped[lane], 0);
        EXPECT_EQ(lanes.margin[lane], 0.0f);
        expect_vec(lanes.offset_b.lane(lane), v(0, 0, 0));
        expect_vec(lanes.a.half_extents.lane(lane), v(0, 0, 0));
        expect_vec(lanes.b.a.lane(lane), v(1, 0, 0));
        expect_vec(lanes.b.b.lane(lane), v(0, 1, 0));
        expect_vec(lanes.b.c.lane(lane), v(0, 0, 1));
        const Quat qa = lanes.orientation_a.lane(lane);
        const Quat qb = lanes.orientation_b.lane(lane);
        EXPECT_EQ(qa.w, 1.0f);
        EXPECT_EQ(qb.w, 1.0f);
    }
    EXPECT_THROW((void)gather_pair_lanes(all(records)), velor_utils::FatalError);  // five in one chunk

    // A sphere-first record has no orientation of A: the identity in every lane.
    SphereIncludingPair<CylinderWide> s;
    s.orientation_b = Quat::from_axis_angle(v(0, 0, 1), 1.0f);
    const auto sphere_lanes = gather_pair_lanes(one(s));
    EXPECT_EQ(sphere_lanes.orientation_a.lane(0).w, 1.0f);
    EXPECT_EQ(sphere_lanes.swapped[0], 0);
    EXPECT_EQ(ConvexHullWide{}.ids[3], kFillerHullId);
}

// A stand-in tester: per lane the given result in slot 0 (or the given slots).
struct Scripted {
    Vec3 normal;
    Vec3 offset;
    float depth;
    std::vector<int> slots = {0};
    template <class Lanes>
    void operator()(const Lanes&, const PairWideTestContext& context, Convex4ContactManifoldWide& m) const {
        m.normal = Vec3x4::broadcast(normal);
        for (int s = 0; s < 4; ++s) {
            m.offset_a[s] = Vec3x4::broadcast(offset);
            m.depth[s] = korvane_math::splat(depth);
            m.feature_id[s] = U32x4{} + static_cast<uint32_t>(10 + s);
            m.contact_exists[s] = korvane_math::mask_splat(false);
        }
        for (int s : slots) m.contact_exists[s] = context.filled_lanes();
    }
};

TEST(BatchExecution, SwappedLanesAreTurnedBackToTheCallersOrder) {
    struct Case {
        const char* name;
        Vec3 normal, offset, lane_offset;
        float depth;
        Vec3 out_offset, out_normal, out_lane_offset;
    };
    const Case cases[] = {
        {"triangle child tested partner first", v(0, 1, 0), v(0, -0.45f, 0), v(0, -2, 0), 0.05f, v(0, 1.6f, 0),
         v(0, -1, 0), v(0, 2, 0)},
        {"capsule-cylinder pair tested cylinder first", v(0, 0, 1), v(0, 0, -0.5f), v(0, 0, -0.9f), 0.1f, v(0, 0, 0.5f),
         v(0, 0, -1), v(0, 0, 0.9f)},
    };
    for (const Case& c : cases) {
        for (const bool swapped : {true, false}) {
            BatchesReductionContext reduction;
            Recorder recorder;
            StandardPair<CapsuleWide, CylinderWide> r;
            r.pair_key = reduction.create_reduction_pair(3);
            r.offset_b = c.lane_offset;
            r.swapped = swapped ? 1 : 0;
            execute_batch<2, false>(one(r), reduction, recorder, nullptr, Scripted{c.normal, c.offset, c.depth});
            ASSERT_EQ(recorder.convex.size(), 1u) << c.name;
            const Convex4ContactManifold& m = recorder.convex[0].second;
            ASSERT_EQ(m.count, 1u) << c.name;
            EXPECT_FLOAT_EQ(m.contacts[0].depth, c.depth);
            expect_vec(m.contacts[0].offset, swapped ? c.out_offset : c.offset);
            expect_vec(m.normal, swapped ? c.out_normal : c.normal);
            expect_vec(m.offset_b, swapped ? c.out_lane_offset : c.lane_offset);
        }
    }
}

TEST(BatchExecution, EveryLaneReportsInRecordOrderWithAtMostKContacts) {
    // Six children of one concave parent: the parent completes after the sixth.
    for (const size_t count : {size_t{4}, size_t{5}, size_t{6}}) {
        BatchesReductionContext reduction;
        Recorder recorder;
        const uint64_t parent = reduction.create_reduction_pair(99);
        reduction.set_to_concave_reduction(parent);
        reduction.set_expected_children(parent, count);
        StandardPair<CapsuleWide, CylinderWide> r;
        r.pair_key = parent;
        const std::vector<StandardPair<CapsuleWide, CylinderWide>> children(count - 1, r);
        execute_batch<2, false>(all(children), reduction, recorder, nullptr, Scripted{v(0, 1, 0), v(0, 0, 0), 0.1f});
        EXPECT_TRUE(recorder.concave.empty()) << count;
        execute_batch<2, false>(one(r), reduction, recorder, nullptr, Scripted{v(0, 1, 0), v(0, 0, 0), 0.1f});
        EXPECT_EQ(recorder.concave.size(), 1u) << count;
    }

    // Direct pairs: reports in record order; only lanes with contacts reach the callback.
    BatchesReductionContext reduction;
    Recorder recorder;
    std::vector<StandardPair<CapsuleWide, CylinderWide>> records(6);
    for (size_t i = 0; i < records.size(); ++i) records[i].pair_key = reduction.create_reduction_pair(100 + i);
    execute_batch<4, false>(all(records), reduction, recorder, nullptr, Scripted{v(0, 1, 0), v(0, 0, 0), 0.1f, {0, 2}});
    ASSERT_EQ(recorder.convex.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(recorder.convex[i].first, 100 + i);
        ASSERT_EQ(recorder.convex[i].second.count, 2u);
        EXPECT_EQ(recorder.convex[i].second.contacts[0].feature_id, 10u);  // slot 0, then slot 2
        EXPECT_EQ(recorder.convex[i].second.contacts[1].feature_id, 12u);
    }

    // Per-kind caps: slots beyond K are never read.
    for (const size_t k : {size_t{1}, size_t{2}, size_t{4}}) {
        Recorder capped;
        const Scripted every_slot{v(0, 1, 0), v(0, 0, 0), 0.1f, {0, 1, 2, 3}};
        const auto key = reduction.create_reduction_pair(5);
        StandardPair<CapsuleWide, CylinderWide> single;
        single.pair_key = key;
        if (k == 1) execute_batch<1, false>(one(single), reduction, capped, nullptr, every_slot);
        if (k == 2) execute_batch<2, false>(one(single), reduction, capped, nullptr, every_slot);
        if (k == 4) execute_batch<4, false>(one(single), reduction, capped, nullptr, every_slot);
        ASSERT_EQ(capped.convex.size(), 1u);
        EXPECT_EQ(capped.convex[0].second.count, k);
    }

    // No records: nothing is called.
    Recorder idle;
    execute_kind<11>({}, reduction, idle, nullptr);
    EXPECT_TRUE(idle.convex.empty());
}

TEST(BatchKinds, SwappedSphereBoxReportsInTheCallersOrder) {
    // The caller's pair is (unit box, sphere of radius 0.5 at (0, 1.4, 0)), stored sphere first.
    BatchesReductionContext reduction;
    Recorder recorder;
    BatchRecord<1> r;
    r.a.radius = 0.5f;
    r.b.half_extents = v(1, 1, 1);
    r.offset_b = v(0, -1.4f, 0);
    r.swapped = 1;
    r.pair_key = reduction.create_reduction_pair(8);
    execute_kind<1>(one(r), reduction, recorder, nullptr);
    ASSERT_EQ(recorder.convex.size(), 1u);
    const Convex4ContactManifold& m = recorder.convex[0].second;
    ASSERT_EQ(m.count, 1u);
    EXPECT_NEAR(m.contacts[0].depth, 0.1f, 1e-5f);
    expect_vec(m.normal, v(0, -1, 0));
    expect_vec(m.contacts[0].offset, v(0, 1, 0));  // on the box's top, from the box's centre
    expect_vec(m.offset_b, v(0, 1.4f, 0));
}

TEST(BatchKinds, MeshKindsAndTheirHeightFieldTwinsHandOnLanesAlike) {
    // The same child records (a box 0.02 deep on flat ground, the second lane
    // swapped) through the mesh-triangle kind and its height-field twin.
    std::vector<BatchRecord<22>> mesh(2);
    std::vector<BatchRecord<27>> field(2);
    BatchesReductionContext reduction;
    for (size_t i = 0; i < 2; ++i) {
        mesh[i].a.half_extents = v(0.5f, 0.5f, 0.5f);
        mesh[i].b = payload::Triangle{v(-2, 0, -2), v(2, 0, -2), v(-2, 0, 2)};
        mesh[i].offset_b = v(0, -0.48f, 0);
        mesh[i].margin = 0.01f;
        mesh[i].swapped = static_cast<uint8_t>(i);
        mesh[i].pair_key = reduction.create_reduction_pair(i);
        field[i].a = mesh[i].a;
        field[i].b = mesh[i].b;
        field[i].offset_b = mesh[i].offset_b;
        field[i].margin = mesh[i].margin;
        field[i].swapped = mesh[i].swapped;
        field[i].pair_key = mesh[i].pair_key;
    }
    Recorder from_mesh;
    Recorder from_field;
    execute_kind<22>(all(mesh), reduction, from_mesh, nullptr);
    execute_kind<27>(all(field), reduction, from_field, nullptr);
    ASSERT_EQ(from_mesh.convex.size(), 2u);
    ASSERT_EQ(from_field.convex.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const Convex4ContactManifold& a = from_mesh.convex[i].second;
        const Convex4ContactManifold& b = from_field.convex[i].second;
        ASSERT_EQ(a.count, b.count);
        expect_vec(a.normal, b.normal);
        expect_vec(a.offset_b, b.offset_b);
        for (uint64_t k = 0; k < a.count; ++k) {
            expect_vec(a.contacts[k].offset, b.contacts[k].offset);
            EXPECT_FLOAT_EQ(a.contacts[k].depth, b.contacts[k].depth);
        }
    }
    // The swapped lane is in the caller's order (ground A, box B): normal from the box toward the ground.
    expect_vec(from_mesh.convex[1].second.normal, v(0, -1, 0));
    expect_vec(from_mesh.convex[1].second.offset_b, v(0, 0.48f, 0));
}

TEST(BatchKinds, ClosedFormKindsCapTheirSlots) {
    // A capsule lying flat 0.1 into a plane: two contacts, features 0 and 1.
    BatchesReductionContext reduction;
    Recorder recorder;
    BatchRecord<8> r;
    r.a = payload::Capsule{0.5f, 0.2f};
    r.orientation_a = Quat::from_axis_angle(v(0, 0, 1), 1.5707964f);
    r.offset_b = v(0, -0.1f, 0);
    r.pair_key = reduction.create_reduction_pair(4);
    execute_kind<8>(one(r), reduction, recorder, nullptr);
    ASSERT_EQ(recorder.convex.size(), 1u);
    const Convex4ContactManifold& m = recorder.convex[0].second;
    ASSERT_EQ(m.count, 2u);
    EXPECT_EQ(m.contacts[0].feature_id, 0u);
    EXPECT_EQ(m.contacts[1].feature_id, 1u);
    EXPECT_NEAR(m.contacts[0].depth, 0.1f, 1e-5f);
    expect_vec(m.normal, v(0, 1, 0));
}

TEST(BatchKinds, ClearingKindsLeaveNoStaleSlotsAfterATouchingChunk) {
    ShapeContainer container;
    const uint64_t hull = container.set_mut<ConvexHull>().insert(testing::box_hull(v(0.5f, 0.5f, 0.5f)));
    BatchesReductionContext reduction;
    Recorder recorder;
    std::vector<BatchRecord<16>> records(8);
    for (size_t i = 0; i < records.size(); ++i) {
        records[i].a.id = hull;
        records[i].b.id = hull;
        records[i].offset_b = i < 4 ? v(0, 0.95f, 0) : v(0, 5, 0);
        records[i].margin = 0.01f;
        records[i].pair_key = reduction.create_reduction_pair(i);
    }
    execute_kind<16>(all(records), reduction, recorder, &container);
    ASSERT_EQ(recorder.convex.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(recorder.convex[i].first, i);
        EXPECT_GE(recorder.convex[i].second.count, 3u);  // the face patch (see the hull-hull tester)
    }

    // A tail of three: the empty lane carries the id that names no hull and is never looked up.
    Recorder tail;
    execute_kind<16>(all(records).first(3), reduction, tail, &container);
    EXPECT_EQ(tail.convex.size(), 3u);
}

TEST(BatchKinds, HeightFieldChildrenCompleteTheirParentsOnce) {
    ShapeContainer container;
    BatchesReductionContext reduction;
    Recorder recorder;
    const uint64_t first = reduction.create_reduction_pair(1);
    const uint64_t second = reduction.create_reduction_pair(2);
    for (const uint64_t parent : {first, second}) reduction.set_to_concave_reduction(parent);
    reduction.set_expected_children(first, 5);
    reduction.set_expected_children(second, 2);
    // A sphere of radius 0.5 resting 0.02 deep on flat ground cells, as (sphere, triangle) children.
    std::vector<BatchRecord<25>> children;
    auto child = [&](uint64_t parent, float x) {
        BatchRecord<25> c;
        c.a.radius = 0.5f;
        c.b = payload::Triangle{v(x - 1, 0, -1), v(x + 1, 0, -1), v(x - 1, 0, 1)};
        c.offset_b = v(0, -0.48f, 0);
        c.margin = 0.01f;
        c.pair_key = parent;
        return c;
    };
    for (int i = 0; i < 2; ++i) children.push_back(child(first, 0.0f));
    for (int i = 0; i < 2; ++i) children.push_back(child(second, 0.0f));
    for (int i = 0; i < 3; ++i) children.push_back(child(first, 50.0f));  // far away: no contact
    execute_kind<25>(all(children), reduction, recorder, &container);
    EXPECT_TRUE(recorder.convex.empty());
    ASSERT_EQ(recorder.concave.size(), 2u);
    EXPECT_EQ(recorder.concave[0].first, 2u);  // the second parent completes in the first chunk
    EXPECT_EQ(recorder.concave[1].first, 1u);
    for (const auto& [pair, m] : recorder.concave) {
        ASSERT_GE(m.count, 1u) << pair;
        EXPECT_NEAR(m.contacts[0].depth, 0.02f, 1e-4f);
        expect_vec(m.contacts[0].normal, v(0, 1, 0), 1e-4f);
    }
}


// The records of one kind run as one batch: the manifold of every pair that reports.
template <size_t Index>
std::vector<std::pair<uint64_t, Convex4ContactManifold>> hand_on(std::vector<BatchRecord<Index>> records,
                                                                  const ShapeContainer* shapes) {
    BatchesReductionContext reduction;
    Recorder recorder;
    for (size_t i = 0; i < records.size(); ++i) records[i].pair_key = reduction.create_reduction_pair(i);
    execute_kind<Index>(all(records), reduction, recorder, shapes);
    return recorder.convex;
}

// Eight pairs of one kind: four touching, then four apart by more than the margin.
template <size_t Index>
std::vector<std::pair<uint64_t, Convex4ContactManifold>> touching_then_apart(BatchRecord<Index> record,
                                                                             const Vec3& apart,
                                                                             const ShapeContainer* shapes) {
    std::vector<BatchRecord<Index>> records(8, record);
    for (size_t i = 4; i < records.size(); ++i) records[i].offset_b = record.offset_b + apart;
    return hand_on<Index>(records, shapes);
}

// The convex kinds and the triangle kinds hand on as many contacts as their
// tester fills, up to their cap (two for the capsule kinds, four for the
// others), and a chunk apart after a touching one reports nothing of it.
TEST(BatchKinds, ConvexKindsHandOnTheirWholeManifoldAndNothingStale) {
    ShapeContainer container;
    const uint64_t slab = container.set_mut<ConvexHull>().insert(testing::box_hull(v(1, 0.5f, 1)));
    const uint64_t cube = container.set_mut<ConvexHull>().insert(testing::box_hull(v(0.5f, 0.5f, 0.5f)));
    const Quat lying = Quat::from_axis_angle(v(0, 0, 1), 1.5707964f);
    const Vec3 below = v(0, -5, 0);
    const payload::Capsule capsule{0.5f, 0.2f};
    const payload::Cylinder post{0.3f, 0.3f};
    const payload::Cylinder drum{0.5f, 1.0f};
    const payload::Cuboid small{v(0.3f, 0.3f, 0.3f)};
    struct Result {
        const char* name;
        std::vector<std::pair<uint64_t, Convex4ContactManifold>> reports;
        uint64_t expected;
    };
    std::vector<Result> results;
    {
        BatchRecord<12> r;  // two upright capsules side by side
        r.a = r.b = capsule;
        r.offset_b = v(0.39f, 0, 0);
        r.margin = 0.01f;
        results.push_back({"capsule-capsule", touching_then_apart<12>(r, v(5, 0, 0), nullptr), 2});
    }
    {
        BatchRecord<5> r;  // a capsule lying on a box
        r.a = capsule;
        r.b.half_extents = v(1, 0.5f, 1);
        r.orientation_a = lying;
        r.offset_b = v(0, -0.69f, 0);
        r.margin = 0.01f;
        results.push_back({"capsule-cuboid", touching_then_apart<5>(r, below, nullptr), 2});
    }
    {
        BatchRecord<6> r;  // a capsule lying across a drum's cap
        r.a = capsule;
        r.b = drum;
        r.orientation_a = lying;
        r.offset_b = v(0, -0.69f, 0);
        r.margin = 0.01f;
        results.push_back({"capsule-cylinder", touching_then_apart<6>(r, below, nullptr), 2});
    }
    {
        BatchRecord<18> r;  // a capsule lying on a slab hull
        r.a = capsule;
        r.b.id = slab;
        r.orientation_a = lying;
        r.offset_b = v(0, -0.69f, 0);
        r.margin = 0.01f;
        results.push_back({"capsule-hull", touching_then_apart<18>(r, below, &container), 2});
    }
    {
        BatchRecord<7> r;  // a small box on a drum's cap
        r.a = small;
        r.b = drum;
        r.offset_b = v(0, -0.79f, 0);
        r.margin = 0.01f;
        results.push_back({"cuboid-cylinder", touching_then_apart<7>(r, below, nullptr), 4});
    }
    {
        BatchRecord<19> r;  // a small box on a slab hull
        r.a = small;
        r.b.id = slab;
        r.offset_b = v(0, -0.79f, 0);
        r.margin = 0.01f;
        results.push_back({"cuboid-hull", touching_then_apart<19>(r, below, &container), 4});
    }
    {
        BatchRecord<10> r;  // a post standing on a slab hull
        r.a = post;
        r.b.id = slab;
        r.offset_b = v(0, -0.79f, 0);
        r.margin = 0.01f;
        results.push_back({"cylinder-hull", touching_then_apart<10>(r, below, &container), 4});
    }
    {
        BatchRecord<13> r;  // a post standing on a drum
        r.a = post;
        r.b = drum;
        r.offset_b = v(0, -0.79f, 0);
        r.margin = 0.01f;
        results.push_back({"cylinder-cylinder", touching_then_apart<13>(r, below, nullptr), 4});
    }
    {
        BatchRecord<15> r;  // a cube hull on the ground
        r.a.id = cube;
        r.offset_b = v(0, -0.49f, 0);
        r.margin = 0.01f;
        results.push_back({"hull-plane", touching_then_apart<15>(r, below, &container), 4});
    }
    // The kinds of testers that write their slot masks themselves on every call.
    const payload::Sphere ball{0.2f};
    const payload::Triangle floor{v(-3, 0, -3), v(5, 0, -3), v(-3, 0, 5)};  // the bodies well inside it
    {
        BatchRecord<11> r;  // a small box on a wide one
        r.a = small;
        r.b.half_extents = v(1, 0.5f, 1);
        r.offset_b = v(0, -0.79f, 0);
        r.margin = 0.01f;
        results.push_back({"cuboid-cuboid", touching_then_apart<11>(r, below, nullptr), 4});
    }
    {
        BatchRecord<9> r;  // a small box on the ground
        r.a = small;
        r.offset_b = v(0, -0.29f, 0);
        r.margin = 0.01f;
        results.push_back({"cuboid-plane", touching_then_apart<9>(r, below, nullptr), 4});
    }
    {
        BatchRecord<14> r;  // a post standing on the ground
        r.a = post;
        r.offset_b = v(0, -0.29f, 0);
        r.margin = 0.01f;
        results.push_back({"cylinder-plane", touching_then_apart<14>(r, below, nullptr), 4});
    }
    {
        BatchRecord<4> r;  // a ball on a drum
        r.a = ball;
        r.b = drum;
        r.offset_b = v(0, -0.69f, 0);
        r.margin = 0.01f;
        results.push_back({"sphere-cylinder", touching_then_apart<4>(r, below, nullptr), 1});
    }
    {
        BatchRecord<17> r;  // a ball on a slab hull
        r.a = ball;
        r.b.id = slab;
        r.offset_b = v(0, -0.69f, 0);
        r.margin = 0.01f;
        results.push_back({"sphere-hull", touching_then_apart<17>(r, below, &container), 1});
    }
    {
        BatchRecord<22> r;  // a small box on a mesh triangle
        r.a = small;
        r.b = floor;
        r.offset_b = v(0, -0.29f, 0);
        r.margin = 0.01f;
        results.push_back({"cuboid-mesh triangle", touching_then_apart<22>(r, below, nullptr), 4});
    }
    {
        BatchRecord<27> r;  // a small box on a height-field triangle
        r.a = small;
        r.b = floor;
        r.offset_b = v(0, -0.29f, 0);
        r.margin = 0.01f;
        results.push_back({"cuboid-height-field triangle", touching_then_apart<27>(r, below, nullptr), 4});
    }
    {
        BatchRecord<21> r;  // a capsule lying on a mesh triangle
        r.a = capsule;
        r.b = floor;
        r.orientation_a = lying;
        r.offset_b = v(0, -0.19f, 0);
        r.margin = 0.01f;
        results.push_back({"capsule-mesh triangle", touching_then_apart<21>(r, below, nullptr), 2});
    }
    {
        BatchRecord<26> r;  // a capsule lying on a height-field triangle
        r.a = capsule;
        r.b = floor;
        r.orientation_a = lying;
        r.offset_b = v(0, -0.19f, 0);
        r.margin = 0.01f;
        results.push_back({"capsule-height-field triangle", touching_then_apart<26>(r, below, nullptr), 2});
    }
    for (const Result& result : results) {
        SCOPED_TRACE(result.name);
        ASSERT_EQ(result.reports.size(), 4u);
        for (uint64_t i = 0; i < 4; ++i) {
            const auto& [pair, m] = result.reports[i];
            EXPECT_EQ(pair, i);
            EXPECT_EQ(m.count, result.expected);
            // The normal points from B toward A, and every contact, measured from A's
            // centre, lies between the centres (or a little past a plane's or a
            // triangle's surface, where B's centre lies: the hull-plane points are
            // moved one depth beyond A's surface).
            const float gap = korvane_math::norm(m.offset_b);
            const Vec3 toward_b = (1.0f / gap) * m.offset_b;
            EXPECT_LT(korvane_math::dot(m.normal, toward_b), -0.999f);
            for (uint64_t k = 0; k < m.count; ++k) {
                const float along = korvane_math::dot(m.contacts[k].offset, toward_b);
                EXPECT_GT(along, 0.0f) << "contact " << k;
                EXPECT_LE(along, gap + 2.0f * m.contacts[k].depth + 1e-5f) << "contact " << k;
            }
        }
    }

    // A cube flat on the ground (four contacts), then four on an edge (two): no third or fourth
    // contact of the flat ones is left behind.
    BatchRecord<9> flat;
    flat.a = small;
    flat.offset_b = v(0, -0.29f, 0);
    flat.margin = 0.01f;
    BatchRecord<9> edge = flat;
    edge.orientation_a = Quat::from_axis_angle(v(0, 0, 1), 0.7853982f);
    edge.offset_b = v(0, -0.41426f, 0);
    std::vector<BatchRecord<9>> records(4, flat);
    records.resize(8, edge);
    const auto fewer = hand_on<9>(records, nullptr);
    ASSERT_EQ(fewer.size(), 8u);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(fewer[i].second.count, i < 4 ? 4u : 2u) << "pair " << i;
}

}  // namespace
}  // namespace phys_collision
