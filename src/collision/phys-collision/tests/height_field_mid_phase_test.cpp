#include "phys_collision/height_field/height_field_mid_phase.hpp"

#include <gtest/gtest.h>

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
    for_each_child_triangle(field, mid_phase(field, pose, box), [&](uint64_t col, uint64_t row, const Triangle&) {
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
    // Beside the grid, or entirely below a flat cell's lowest corner: none.
    EXPECT_TRUE(children(field, v(6, 0.1f, 0), 0.3f).empty());
    EXPECT_TRUE(children(field, v(-1.5f, -1.0f, -1.5f), 0.3f).empty());
    // The flipped pair (partner first) finds the same children.
    EXPECT_EQ(children(field, v(-1, 0.1f, -1), 0.3f, true).size(), corner.size());
}

}  // namespace
}  // namespace phys_collision
