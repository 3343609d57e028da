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
