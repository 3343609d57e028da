#include "phys_collision/dispatch/concave_reduction.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "velor_utils/fatal.hpp"

namespace phys_collision {
namespace {

Vec3 v(float x, float y, float z) { return Vec3{{x, y, z}}; }

struct Recorder final : CollisionCallBack {
    struct Report {
        uint64_t pair;
        int tag;
        uint64_t count;
    };
    std::vector<Report> reports;
    ConcaveManifold last_concave;
    void on_pair_complete(uint64_t pair, const Convex4ContactManifold& m) override {
        reports.push_back({pair, 0, m.count});
    }
    void on_pair_complete(uint64_t pair, const ConcaveManifold& m) override {
        reports.push_back({pair, 1, m.count});
        last_concave = m;
    }
};

Convex4ContactManifold manifold(std::initializer_list<std::pair<Vec3, float>> points, Vec3 normal = v(0, 1, 0)) {
    Convex4ContactManifold m;
    for (const auto& [offset, depth] : points) m.contacts[m.count++] = {offset, depth, static_cast<uint32_t>(m.count)};
    m.normal = normal;
    return m;
}

TEST(ConcaveReduction, ChildrenReportOnceAfterTheLast) {
    BatchesReductionContext context;
    Recorder recorder;
    const uint64_t parent = context.create_reduction_pair(42);
    context.set_to_concave_reduction(parent);
    context.set_expected_children(parent, 2);
    context.on_pair_complete(
        parent, manifold({{v(0, 0, 0), 0.1f}, {v(1, 0, 0), 0.1f}, {v(0, 0, 1), 0.1f}}, v(0, 1, 0.1f)), recorder);
    EXPECT_TRUE(recorder.reports.empty());
    context.on_pair_complete(parent, manifold({{v(1, 0, 1), 0.05f}, {v(0.5f, 0, 0.5f), 0.2f}}, v(0.1f, 1, 0)),
                             recorder);
    ASSERT_EQ(recorder.reports.size(), 1u);
    EXPECT_EQ(recorder.reports[0].pair, 42u);
    EXPECT_EQ(recorder.reports[0].tag, 1);
    EXPECT_GE(recorder.reports[0].count, 1u);
    EXPECT_LE(recorder.reports[0].count, 4u);

    // A direct pair with an empty manifold: no report; with contacts: tag 0.
    const uint64_t direct = context.create_reduction_pair(7);
    context.on_pair_complete(direct, Convex4ContactManifold{}, recorder);
    EXPECT_EQ(recorder.reports.size(), 1u);
    context.on_pair_complete(direct, manifold({{v(0, 0, 0), 0.1f}}), recorder);
    EXPECT_EQ(recorder.reports.back().tag, 0);

    // After a clear no earlier key matches.
    context.clear();
    const uint64_t fresh = context.create_reduction_pair(8);
    EXPECT_NE(fresh, parent);
    EXPECT_THROW((void)context.pair_number(parent), velor_utils::FatalError);
    EXPECT_EQ(context.pair_number(fresh), 8u);
}

TEST(ConcaveReduction, ReductionKeepsSpreadDropsDuplicatesAndKeepsFlatCorners) {
    // Twenty-five contacts on a 5 × 5 grid with one normal (the slot spills
    // past its inline room): the four corners are kept, not just the first
    // pick (the mended rule for contacts sharing the last pick's normal).
    std::vector<ConcaveContact> grid;
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) grid.push_back({v(0, 2, 0), v(0, 1, 0), v(0.25f * i, 0, 0.25f * j), 0.01f, 0});
    }
    const ConcaveManifold spread = reduce_concave_contacts(grid);
    ASSERT_EQ(spread.count, 4u);
    for (uint64_t i = 0; i < 4; ++i) {
        // The grid's corners: same-normal picks go by spread, not by depth and extremity.
        const Vec3& p = spread.contacts[i].offset;
        EXPECT_TRUE((p[0] == 0.0f || p[0] == 1.0f) && (p[2] == 0.0f || p[2] == 1.0f)) << p[0] << " " << p[2];
        for (uint64_t j = i + 1; j < 4; ++j) {
            EXPECT_GT(korvane_math::norm(spread.contacts[i].offset - spread.contacts[j].offset), 0.2f);
        }
    }
    // A box resting on flat ground split over two triangles: its four corners,
    // two of them reported by both children.
    const float corner[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    std::vector<ConcaveContact> box;
    for (int k : {0, 1, 3, 1, 2, 3})
        box.push_back({v(0, 1, 0), v(0, 1, 0), v(corner[k][0], -0.5f, corner[k][1]), 0.02f, 0});
    const ConcaveManifold resting = reduce_concave_contacts(box);
    ASSERT_EQ(resting.count, 4u);
    for (uint64_t i = 0; i < 4; ++i) {
        for (uint64_t j = i + 1; j < 4; ++j) {
            EXPECT_GT(korvane_math::norm(resting.contacts[i].offset - resting.contacts[j].offset), 0.9f);
        }
    }
    // The same box hovering 5 mm over the ground inside a 1 cm margin: all four
    // corners again, not only the first pick (without the margin the others
    // weigh below nothing and are dropped).
    std::vector<ConcaveContact> hovering;
    for (int k : {0, 1, 3, 1, 2, 3})
        hovering.push_back({v(0, 1, 0), v(0, 1, 0), v(corner[k][0], -0.5f, corner[k][1]), -0.005f, 0});
    EXPECT_EQ(reduce_concave_contacts(hovering).count, 1u);
    EXPECT_EQ(reduce_concave_contacts(hovering, 0.01f).count, 4u);
    // All at one point: one contact, the deepest.
    const std::vector<ConcaveContact> point{{v(0, 0, 0), v(0, 1, 0), v(1, 1, 1), 0.1f, 0},
                                            {v(0, 0, 0), v(0, 1, 0), v(1, 1, 1), 0.3f, 1}};
    const ConcaveManifold one = reduce_concave_contacts(point);
    ASSERT_EQ(one.count, 1u);
    EXPECT_EQ(one.contacts[0].feature_id, 1u);
    // Exact duplicates are still dropped.
    const std::vector<ConcaveContact> twins{{v(0, 0, 0), v(0, 1, 0), v(0, 0, 0), 0.1f, 0},
                                            {v(0, 0, 0), v(0, 1, 0), v(0, 0, 0), 0.1f, 1},
                                            {v(0, 0, 0), v(0, 1, 0), v(1, 0, 0), 0.1f, 2}};
    EXPECT_EQ(reduce_concave_contacts(twins).count, 2u);
    EXPECT_EQ(reduce_concave_contacts({}).count, 0u);
}

TEST(InlineVec, SpillsPastItsInlineRoomAndKeepsOrderOnErase) {
    InlineVec<int, 4> list;
    for (int i = 0; i < 4; ++i) list.push_back(i);
    EXPECT_FALSE(list.spilled());
    list.erase(1);
    EXPECT_EQ(std::vector<int>(list.span().begin(), list.span().end()), (std::vector<int>{0, 2, 3}));
    for (int i = 4; i < 7; ++i) list.push_back(i);
    EXPECT_TRUE(list.spilled());
    list.erase(0);
    EXPECT_EQ(std::vector<int>(list.span().begin(), list.span().end()), (std::vector<int>{2, 3, 4, 5, 6}));
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(list.spilled());
    list.push_back(9);
    EXPECT_EQ(list[0], 9);
    // A spilled list erased down to nothing is empty, and fills again from the start.
    for (int i = 0; i < 5; ++i) list.push_back(i);
    ASSERT_TRUE(list.spilled());
    while (!list.empty()) list.erase(0);
    EXPECT_EQ(list.size(), 0u);
    list.push_back(7);
    EXPECT_EQ(std::vector<int>(list.span().begin(), list.span().end()), (std::vector<int>{7}));
}

}  // namespace
}  // namespace phys_collision
