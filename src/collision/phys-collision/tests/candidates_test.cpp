#include "phys_collision/narrow_phase/candidates.hpp"

#include <gtest/gtest.h>

#include "phys_collision/narrow_phase/candidate_scalars_reducer.hpp"
#include "tester_fixture.hpp"

namespace phys_collision {
namespace {

using namespace testing;

// Candidates of lane 0 from (x, y, depth) triples.
Candidates<8> lane_zero(std::initializer_list<std::array<float, 3>> points) {
    Candidates<8> set;
    uint32_t tag = 0;
    for (const auto& p : points) {
        set.add(CandidateEntry{splat(p[0]), splat(p[1]), {}, U32x4{tag, tag, tag, tag}}, korvane_math::lanes_below(1),
                1);
        set.entries[tag].depth[0] = p[2];
        ++tag;
    }
    return set;
}

TEST(CandidateSet, MaxAreaReductionKeepsTheSpanningFour) {
    struct Case {
        const char* name;
        Candidates<8> set;
        bool exists[4];
        uint32_t slot0_tag;
    };
    Case cases[] = {
        {"square plus centre",
         lane_zero({{0, 0, 1}, {1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}}),
         {true, true, true, true},
         1},
        {"three collinear", lane_zero({{0, 0, 1}, {1, 0, 1}, {2, 0, 1}}), {true, true, false, false}, 2},
        {"at the minimum depth only", lane_zero({{0, 0, -0.1f}, {1, 0, -0.1f}}), {false, false, false, false}, 0},
        {"one point twice", lane_zero({{0.5f, 0.5f, 0.2f}, {0.5f, 0.5f, 0.2f}}), {true, false, false, false}, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mask4 exists[4];
        c.set.reduce_by_make_max_area(splat(-0.1f), splat(1.0f), exists, 8, c.set.counts);
        for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(exists[slot][0] != 0, c.exists[slot]) << "slot " << slot;
        if (c.exists[0]) {
            EXPECT_EQ(c.set.entries[0].feature_id[0], c.slot0_tag);
        }
    }
    Candidates<8> square = lane_zero({{1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}});
    Mask4 exists[4];
    square.reduce_by_make_max_area(splat(-0.1f), splat(1.0f), exists, 8, square.counts);
    EXPECT_EQ(square.entries[0].feature_id[0], 0u);  // (1, 1) comes first
    EXPECT_EQ(square.entries[1].feature_id[0], 2u);  // the opposite corner
    Mask4 cleared[4] = {korvane_math::mask_splat(true), korvane_math::mask_splat(true), korvane_math::mask_splat(true),
                        korvane_math::mask_splat(true)};
    square.reduce_by_make_max_area(splat(-0.1f), splat(1.0f), cleared, 0, square.counts);
    for (const Mask4& m : cleared) EXPECT_FALSE(korvane_math::any(m));
}

// Which candidate (by its tag, the order of the list) takes each slot: the
// first by depth plus the extremity bias (0.01·ε·|0.51·x + 0.6·y|, from depth 0
// on, earlier on ties), the second farthest from it, the third and fourth the
// smallest and largest signed triangles (a fifth of the area behind the face).
TEST(CandidateSet, MaxAreaSlotsGoToTheBiasedDeepestTheFarthestAndTheLargestTriangles) {
    constexpr int kNone = -1;
    struct Case {
        const char* name;
        Candidates<8> set;
        float epsilon;
        int tags[4];  // kNone: the slot does not exist
    };
    Case cases[] = {
        {"the bias scales with epsilon", lane_zero({{0, 0, 1}, {1, 0, 0.999f}}), 0.1f, {0, 1, kNone, kNone}},
        {"the bias at epsilon 1 takes the slightly shallower point", lane_zero({{0, 0, 1}, {1, 0, 0.999f}}), 1.0f,
         {1, 0, kNone, kNone}},
        {"y weighs more than x", lane_zero({{1, 0, 1}, {0, 1, 1}}), 1.0f, {1, 0, kNone, kNone}},
        {"the bias takes the size of the sum", lane_zero({{1, 1, 1}, {-1.1f, -1.1f, 1}}), 1.0f, {1, 0, kNone, kNone}},
        {"the bias applies at depth 0", lane_zero({{0, 0, 0}, {1, 0, 0}}), 1.0f, {1, 0, kNone, kNone}},
        {"no bias behind the face", lane_zero({{0, 0, -0.05f}, {1, 0, -0.05f}}), 1.0f, {0, 1, kNone, kNone}},
        {"the earlier of two equally far points", lane_zero({{0, 0, 1}, {1, 0, 0.5f}, {-1, 0, 0.5f}}), 1.0f,
         {0, 1, kNone, kNone}},
        {"a second point within epsilon·0.001 is dropped", lane_zero({{0, 0, 1}, {0.007f, 0, 1}}), 10.0f,
         {1, kNone, kNone, kNone}},
        {"a fifth of the area behind the face, full area at depth 0",
         lane_zero({{0, 0, 2}, {4, 0, 1}, {1, -1, -0.05f}, {1, -0.225f, 0.5f}, {1, 0.25f, 0}, {1, 0.075f, 0.5f}}),
         1.0f,
         {0, 1, 4, 3}},
        {"the earlier of two equal triangles", lane_zero({{0, 0, 2}, {4, 0, 1}, {1, 0.5f, 0.5f}, {3, 0.5f, 0.5f}}),
         1.0f,
         {0, 1, 2, kNone}},
        {"a thin triangle is dropped", lane_zero({{0, 0, 2}, {4, 0, 1}, {2, 0.0025f, 1}}), 1.0f,
         {0, 1, kNone, kNone}},
        {"square corners: the smaller triangle then the larger", lane_zero({{1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}}),
         1.0f,
         {0, 2, 3, 1}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mask4 exists[4];
        c.set.reduce_by_make_max_area(splat(-0.1f), splat(c.epsilon), exists, 8, c.set.counts);
        for (int slot = 0; slot < 4; ++slot) {
            EXPECT_EQ(exists[slot][0] != 0, c.tags[slot] != kNone) << "slot " << slot;
            if (c.tags[slot] != kNone) {
                EXPECT_EQ(c.set.entries[slot].feature_id[0], static_cast<uint32_t>(c.tags[slot])) << "slot " << slot;
            }
        }
    }
    // Entries at and beyond a lane's count are not candidates, whatever they hold.
    Candidates<8> stale = lane_zero({{0, 0, 1}, {1, 0, 1}, {0, 1, 5}});
    Mask4 exists[4];
    stale.reduce_by_make_max_area(splat(-0.1f), splat(1.0f), exists, 8, U32x4{2, 0, 0, 0});
    EXPECT_EQ(stale.entries[0].feature_id[0], 1u);
    EXPECT_TRUE(exists[1][0] != 0);
    EXPECT_FALSE(exists[2][0] != 0 || exists[3][0] != 0);
}

TEST(CandidateSet, AddWritesOnlyTheMaskedLanesBelowTheLaneCount) {
    Candidates<4> set;
    set.add(CandidateEntry{splat(1.0f), splat(2.0f), {}, U32x4{7, 7, 7, 7}}, Mask4{0, -1, 0, -1}, 4);
    set.add(CandidateEntry{splat(3.0f), splat(4.0f), {}, U32x4{8, 8, 8, 8}}, Mask4{-1, -1, -1, -1}, 3);
    EXPECT_EQ(set.counts[0], 1u);
    EXPECT_EQ(set.counts[1], 2u);
    EXPECT_EQ(set.counts[2], 1u);
    EXPECT_EQ(set.counts[3], 1u);  // lane 3 is at the lane count of the second add
    EXPECT_EQ(set.entries[0].feature_id[0], 8u);
    EXPECT_EQ(set.entries[0].x[1], 1.0f);
    EXPECT_EQ(set.entries[1].y[1], 4.0f);
    EXPECT_EQ(set.entries[0].feature_id[3], 7u);
    EXPECT_EQ(set.entries[1].feature_id[3], 0u);
}

TEST(CandidateSet, FullLaneStops) {
    Candidates<2> set;
    const CandidateEntry entry{};
    set.add(entry, korvane_math::lanes_below(1), 1);
    set.add(entry, korvane_math::lanes_below(1), 1);
    EXPECT_THROW(set.add(entry, korvane_math::lanes_below(1), 1), velor_utils::FatalError);
    set.add(entry, Mask4{0, -1, -1, -1}, 1);  // lanes at and beyond the lane count are never written
    EXPECT_EQ(set.counts[1], 0u);
}

TEST(CuboidFaceConfig, TangentsAndSpansFollowTheNormalAxis) {
    const std::array<Vec3x4, 3> columns{Vec3x4::broadcast(v(1, 0, 0)), Vec3x4::broadcast(v(0, 1, 0)),
                                        Vec3x4::broadcast(v(0, 0, 1))};
    const Mask4 is_x{-1, 0, 0, 0};
    const Mask4 is_y{0, -1, 0, 0};
    const auto tangents = kCuboidCuboidFaces.get_x_y_tangent(columns, is_x, is_y);
    EXPECT_EQ(tangents[0].lane(0), v(0, 0, 1));  // x face: z, y
    EXPECT_EQ(tangents[1].lane(0), v(0, 1, 0));
    EXPECT_EQ(tangents[0].lane(1), v(1, 0, 0));  // y face: x, z
    EXPECT_EQ(tangents[1].lane(1), v(0, 0, 1));
    EXPECT_EQ(tangents[0].lane(2), v(0, 1, 0));  // z face: y, x
    EXPECT_EQ(tangents[1].lane(2), v(1, 0, 0));
    const auto spans = kCuboidCuboidFaces.get_half_span_xyz(Vec3x4::broadcast(v(1, 2, 3)), is_x, is_y);
    EXPECT_EQ(spans[0][0], 3.0f);
    EXPECT_EQ(spans[1][0], 2.0f);
    EXPECT_EQ(spans[2][0], 1.0f);
    EXPECT_EQ(spans[2][2], 3.0f);
    const auto round = kCuboidRoundFaces.get_x_y_tangent(columns, is_x, is_y);
    EXPECT_EQ(round[0].lane(0), v(0, 1, 0));  // x face: y, z
    EXPECT_EQ(round[1].lane(0), v(0, 0, 1));
    EXPECT_EQ(round[0].lane(1), v(0, 0, 1));  // y face: z, x
    EXPECT_EQ(round[1].lane(1), v(1, 0, 0));
    EXPECT_EQ(round[0].lane(2), v(1, 0, 0));  // z face: x, y
    EXPECT_EQ(round[1].lane(2), v(0, 1, 0));
}

// The scalar reduction of one lane's face candidates. The face's y axis is
// world z; the depth is D·(P − (0, plane, 0)) with D = (0, −1, −tilt): plane − tilt·y.
std::vector<testing::LaneContact> reduced(const std::vector<FaceCandidate>& candidates, float bound = -0.1f,
                                          float plane = 1.0f, float tilt = 0.0f) {
    Convex4ContactManifoldWide m;
    const FaceFrame frame{v(0, 0, 0), v(1, 0, 0), v(0, 0, 1)};
    CandidateScalarsReducer{candidates}.reduce(m, 2, korvane_math::Quat::identity(), v(0, 0, 0), v(0, -1, -tilt),
                                               v(0, plane, 0), frame, 1.0f, bound);
    return testing::contacts(m, 2);
}

std::vector<uint32_t> features(const std::vector<testing::LaneContact>& contacts) {
    std::vector<uint32_t> out;
    for (const auto& c : contacts) out.push_back(c.feature);
    return out;
}

TEST(CandidateScalarsReducer, ListsOfUpToFourAreCopiedLargerOnesReduced) {
    const auto few = reduced({{0, 0, 7}, {1, 0, 8}, {0, 1, 9}});
    ASSERT_EQ(few.size(), 3u);
    EXPECT_EQ(few[2].feature, 9u);
    EXPECT_FLOAT_EQ(few[0].depth, 1.0f);
    EXPECT_EQ(reduced({{0, 0, 1}}, 1.0f).size(), 1u);    // at the bound (touching at the margin): kept
    EXPECT_TRUE(reduced({{0, 0, 1}}, 1.0001f).empty());  // below it: dropped

    // Square corners plus centre: (1, 1) and (−1, −1) tie on score, the later wins slot 0.
    const auto square = reduced({{1, 1, 0}, {-1, 1, 1}, {0, 0, 2}, {-1, -1, 3}, {1, -1, 4}});
    ASSERT_EQ(square.size(), 4u);
    EXPECT_EQ(square[0].feature, 3u);
    EXPECT_EQ(square[1].feature, 0u);
    EXPECT_NE(square[2].feature, 2u);
    EXPECT_NE(square[3].feature, 2u);
    const auto point = reduced({{0.5f, 0.5f, 0}, {0.5f, 0.5f, 1}, {0.5f, 0.5f, 2}, {0.5f, 0.5f, 3}, {0.5f, 0.5f, 4}});
    EXPECT_EQ(point.size(), 1u);
    const auto line = reduced({{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 0, 4}});
    ASSERT_EQ(line.size(), 2u);
    EXPECT_EQ(line[1].slot, 1);
    const std::vector<FaceCandidate> none;
    Convex4ContactManifoldWide m;
    EXPECT_THROW(CandidateScalarsReducer{none}.reduce(m, 0, korvane_math::Quat::identity(), v(0, 0, 0), v(0, -1, 0),
                                                      v(0, 1, 0), FaceFrame{}, 1.0f, 0.0f),
                 velor_utils::FatalError);
}

// Which candidate takes which slot, features listed in slot order.
TEST(CandidateScalarsReducer, SlotsGoToTheDeepestTheFarthestAndTheLargestTriangles) {
    struct Case {
        const char* name;
        std::vector<FaceCandidate> list;
        std::vector<uint32_t> slots;
        float plane = 1.0f;
        float tilt = 0.0f;
    };
    const Case cases[] = {
        {"four are copied, two on one side of the others' line too",
         {{0, 0, 0}, {3, 0, 1}, {1, 1, 2}, {2, 1, 3}},
         {0, 1, 2, 3}},
        // Bias 0.01·|0.6x + 0.51y|: (1, 0.9) beats (0.9, 1) only by the unequal weights.
        {"the bias weighs x over y",
         {{1, 0.9f, 0}, {0.9f, 1, 1}, {0, 0, 2}, {0.5f, -1, 3}, {-1, 0.2f, 4}},
         {0, 4, 3, 1}},
        {"no bias below zero depth: the last of equals wins",
         {{1, 1, 0}, {-1, 1, 1}, {1, -1, 2}, {-1, -1, 3}, {0, 0, 4}},
         {4, 3, 2, 1},
         -0.05f},
        // Slot 0 at index 0 takes the last entry into its place: (2, −2) and
        // (0, 0) are as far, and (0, 0) is then the later one.
        {"the last entry moves into the taken place",
         {{2, 0, 0}, {1, 0.5f, 1}, {0, 0, 2}, {1, -0.5f, 3}, {2, -2, 4}},
         {0, 2, 4, 1}},
        {"equal triangles: the first in list order",
         {{2, 0, 0}, {-1.5f, 0, 1}, {0, 1, 2}, {1, 1, 3}, {0, -1, 4}, {1, -1, 5}},
         {0, 1, 5, 2}},
        // Depth 1 − y: (0.5, 3) lies 2 behind the face, its triangle counts a quarter.
        {"a triangle to a candidate behind counts a quarter",
         {{2, 0, 0}, {-1.5f, 0, 1}, {0, 1, 2}, {0.5f, 3, 3}, {1, 0.5f, 4}},
         {0, 1, 2},
         1.0f,
         1.0f},
        {"triangles too thin for the pair's size are left out",
         {{2, 0, 0}, {-1.5f, 0, 1}, {0, 0.001f, 2}, {1, -0.001f, 3}, {0.5f, 0.0005f, 4}},
         {0, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(features(reduced(c.list, -10.0f, c.plane, c.tilt)), c.slots) << c.name;
    }
}

}  // namespace
}  // namespace phys_collision
