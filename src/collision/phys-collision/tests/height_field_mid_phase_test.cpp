#include "phys_collision/height_field/height_field_mid_phase.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace phys_collision {
namespace {

using korvane_math::Quat;

Vec3 v(float x, float y, float z) { return Vec3{{x, y, z}}; }

struct Child {
    uint64_t col, row;
};

std::vector<Child> children(const HeightField& field, const Vec3& centre, float radius, bool flip = false) {
    const HeightFieldPairPose pose{flip ? -centre : centre, Quat::identity(), Quat::identity(), flip};
    const Aabb3 box{v(-radius, -radius, -radius), v(radius, radius, radius)};
    std::vector<Child> out;
    for_each_child_triangle(field, mid_phase(field, pose, box),
                            [&](uint64_t col, uint64_t row, const Triangle&, uint32_t) {
                                out.push_back({col, row});
                            });
    return out;
}

TEST(HeightFieldMidPhase, ChildTrianglesUnderThePartnersBox) {
    // A 5 × 5 grid of unit cells (x and z from −2 to 2), heights 0 except a raised middle point.
    std::vector<float> heights(25, 0.0f);
    heights[12] = 0.5f;
    const HeightField field = *HeightField::new_basic(5, 5, heights, 1.0f, 1.0f);
    // A sphere over the corner shared by four cells (x = −1, z = −1): children only from those cells.
    const auto corner = children(field, v(-1, 0.1f, -1), 0.3f);
    ASSERT_FALSE(corner.empty());
    for (const Child& c : corner) {
        EXPECT_TRUE(c.col == 0 || c.col == 1);
        EXPECT_TRUE(c.row == 0 || c.row == 1);
    }
    // A cell triangle's box spans its whole cell: both triangles of each of the four cells.
    EXPECT_EQ(corner.size(), 8u);
    // Inside one cell: its two triangles only.
    EXPECT_EQ(children(field, v(-1.5f, 0.1f, 0.5f), 0.2f).size(), 2u);
    // Beside the grid, or entirely above a flat cell: none.
    EXPECT_TRUE(children(field, v(6, 0.1f, 0), 0.3f).empty());
    EXPECT_TRUE(children(field, v(-1.5f, 1.0f, -1.5f), 0.3f).empty());
    // Sunk entirely below a flat cell: the ground is solid there, its two triangles still.
    EXPECT_EQ(children(field, v(-1.5f, -1.0f, -1.5f), 0.3f).size(), 2u);
    // The flipped pair (partner first) finds the same children.
    EXPECT_EQ(children(field, v(-1, 0.1f, -1), 0.3f, true).size(), corner.size());
}

// A turned and moved field: the partner's place in the field's frame picks
// the cells, whichever side of the pair the field is on.
TEST(HeightFieldMidPhase, ATurnedFieldFindsThePartnersCellsFromEitherSide) {
    const HeightField field = *HeightField::new_basic(5, 5, std::vector<float>(25, 0.0f), 1.0f, 1.0f);
    const Quat turn = Quat::from_axis_angle(v(0, 1, 0), 1.5707964f);  // local x to world -z, local z to world x
    const Vec3 field_at = v(0.5f, 0, 0);
    const Vec3 partner_at = v(1.0f, 0.1f, 1.5f);  // (-1.5, 0.1, 0.5) in the field: column 0, row 2
    const Aabb3 box{v(-0.2f, -0.2f, -0.2f), v(0.2f, 0.2f, 0.2f)};
    const HeightFieldPairPose poses[2] = {{partner_at - field_at, turn, Quat::identity(), false},
                                          {field_at - partner_at, Quat::identity(), turn, true}};
    for (const HeightFieldPairPose& pose : poses) {
        SCOPED_TRACE(pose.flip ? "field second" : "field first");
        std::vector<Child> found;
        for_each_child_triangle(field, mid_phase(field, pose, box),
                                [&](uint64_t col, uint64_t row, const Triangle&, uint32_t) {
                                    found.push_back({col, row});
                                });
        ASSERT_EQ(found.size(), 2u);
        for (const Child& c : found) EXPECT_TRUE(c.col == 0 && c.row == 2) << c.col << ", " << c.row;
    }
}

// A body far larger than the cells meets the field through blocks of cells:
// at most kMaxHeightFieldCellsPerPair blocks, whose corner samples are the
// field's own (a tilted plane is met exactly), over the same extent.
TEST(HeightFieldMidPhase, ABodyOverTinyCellsMeetsBoundedBlocks) {
    constexpr uint64_t n = 2048;
    std::vector<float> heights(n * n);
    for (uint64_t r = 0; r < n; ++r) {
        for (uint64_t c = 0; c < n; ++c) heights[r * n + c] = 0.001f * static_cast<float>(c);
    }
    // Cells of 1 µm: a body of 1 mm spans a million of them.
    const HeightField field = *HeightField::new_basic(n, n, heights, 1e-6f, 1e-6f);
    EXPECT_EQ(height_field_stride(1000, 1000), 16u);
    EXPECT_EQ(height_field_stride(64, 64), 1u);
    const HeightFieldPairPose pose{v(0, 1.0f, 0), Quat::identity(), Quat::identity(), false};
    const Aabb3 box{v(-5e-4f, -2.0f, -5e-4f), v(5e-4f, 2.0f, 5e-4f)};
    uint64_t count = 0;
    float low_x = 1.0f;
    float high_x = -1.0f;
    for_each_child_triangle(field, mid_phase(field, pose, box), [&](uint64_t, uint64_t, const Triangle& t, uint32_t) {
        ++count;
        for (const Vec3& p : t) {
            // Every corner lies on the plane height = 0.001 · column.
            const float column = (p[0] + field.half_size_x) / field.cell_size_x;
            EXPECT_NEAR(p[1], 0.001f * column, 2e-3f);
            low_x = std::min(low_x, p[0]);
            high_x = std::max(high_x, p[0]);
        }
    });
    EXPECT_GT(count, 2 * kMaxHeightFieldCellsPerPair / 2);
    EXPECT_LE(count, 2 * kMaxHeightFieldCellsPerPair);
    EXPECT_LE(low_x, -5e-4f);
    EXPECT_GE(high_x, 5e-4f);
}

}  // namespace
}  // namespace phys_collision
