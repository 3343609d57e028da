/*
 * Tests the path from a mesh to an octree of signed corner distances. The first test checks how
 * GridVertexTable numbers corners shared between leaves. The bake tests then cover rejected
 * meshes, unindexed input, the values and refinement around a unit cube, and bitwise repeatability
 * across transforms and bake options. The last one hands a baked octree to the collision field and
 * samples it there.
 */
#include "velorin_sdf_cooking/builder.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "cube.hpp"
#include "phys_collision/sdf/sdf_field.hpp"

namespace velorin_sdf_cooking::builder {
namespace {

using Triangle = korvane_scene_descriptor::Vector<std::uint32_t, 3>;
using Vec3f = korvane_scene_descriptor::Vec3;
using morton_octree::MortonKey;

TEST(GridVertexTableTest, SharedCornersAreNumberedOnce) {
    // Depth 1 numbers through the dense lattice, depth 8 through the hash map.
    for (uint8_t max_depth : {uint8_t(1), uint8_t(8)}) {
        // Spacing shrinks with depth so that the root stays the unit cube; the depth 1 leaves then
        // have edges of 0.5 in both rounds.
        const float spacing = 1.0f / float(1u << max_depth);
        GridVertexTable table(bvh::Vec3{{0, 0, 0}}, bvh::Vec3{{spacing, spacing, spacing}}, max_depth);
        for (uint64_t octant = 0; octant < 8; ++octant) {
            ASSERT_TRUE(table.register_leaf(MortonKey{octant, 1}).has_value());
        }
        // Eight leaves with eight corners each make 64 references, but a 2 x 2 x 2 block has only
        // 3 * 3 * 3 = 27 distinct corners.
        EXPECT_EQ(table.vertices().size(), 27u);
        const auto* first = table.leaf_corners(MortonKey{0, 1});
        ASSERT_NE(first, nullptr);
        // Octant 0 is registered first, so its corners take the numbers 0 to 7 in order.
        EXPECT_EQ((*first)[7], 7u);
        const bvh::Vec3 centre = table.vertices()[7].position;
        EXPECT_EQ(centre[0], 0.5f);
        EXPECT_EQ(centre[1], 0.5f);
        EXPECT_EQ(centre[2], 0.5f);
        for (uint64_t octant = 1; octant < 8; ++octant) {
            const auto& corners = *table.leaf_corners(MortonKey{octant, 1});
            // Octant and corner indices use the same bits, 4 for x, 2 for y and 1 for z, so the
            // corner facing the centre has all bits flipped: octant 5 meets it at corner 2.
            EXPECT_EQ(corners[7 - octant], 7u) << octant;  // the centre is the inner corner of every leaf
        }
        // Face neighbours (x halves) share four vertices.
        const auto& upper = *table.leaf_corners(MortonKey{4, 1});
        // Octant 4 is the upper x neighbour of octant 0, so its low x corners 0 to 3 are the other
        // leaf's high x corners 4 to 7.
        for (int c : {0, 1, 2, 3}) EXPECT_EQ(upper[c], (*first)[c + 4]);
    }
}

TEST(SdfBakeTest, InvalidMeshesFailWithTheirTexts) {
    struct Case {
        const char* label;
        MeshData mesh;
        const char* message;
    };
    const float nan = std::nanf("");
    // Each mesh is meant to trip one check. Without an index list, two vertices do not fill a
    // triangle. The NaN sits in vertex 3, which triangle 0 does not use, so triangle 1 is the one
    // reported. The flat quad has two proper triangles but no extent in z.
    const Case cases[] = {
        {"no vertices", {{}, std::vector<Triangle>{{0, 1, 2}}, {}, {}, {}, ""}, "SDF mesh has no vertices"},
        {"two vertices", {{{0, 0, 0}, {1, 0, 0}}, {}, {}, {}, {}, ""}, "SDF mesh has no triangles"},
        {"empty index list",
         {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, std::vector<Triangle>{}, {}, {}, {}, ""},
         "SDF mesh has no triangles"},
        {"index out of range",
         {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}}, std::vector<Triangle>{{0, 1, 9}}, {}, {}, {}, ""},
         "SDF mesh triangle 0 references vertex 9, but vertex count is 5"},
        {"NaN",
         {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, nan}}, std::vector<Triangle>{{0, 1, 2}, {0, 1, 3}}, {}, {}, {}, ""},
         "SDF mesh triangle 1 has non-finite vertex coordinates"},
        {"collinear",
         {{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, std::vector<Triangle>{{0, 1, 2}}, {}, {}, {}, "line"},
         "SDF mesh triangle 0 is degenerate"},
        {"flat quad",
         {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, std::vector<Triangle>{{0, 1, 2}, {0, 2, 3}}, {}, {}, {}, ""},
         "SDF octree mesh bound must have positive size on every axis"},
    };
    for (const Case& c : cases) {
        auto data = build_sdf_octree_data(c.mesh, std::nullopt);
        // Fatal, because error() below may only be read from a failed result.
        ASSERT_FALSE(data.has_value()) << c.label;
        EXPECT_EQ(data.error().display(), c.message) << c.label;
    }
}

TEST(SdfBakeTest, UnindexedVerticesFormConsecutiveTriangles) {
    // Seven vertices: two triangles; the seventh widens the mesh box only.
    MeshData mesh{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 2, 2}}, {}, {}, {}, {}, ""};
    auto data = build_sdf_octree_data(mesh, std::nullopt);
    ASSERT_TRUE(data.has_value()) << data.error().display();
    // The two triangles reach only x = 1, so 2 can come from nothing but the leftover vertex.
    EXPECT_EQ(data->mesh_bound.max[0], 2.0f);
}

// Checks that leaves sharing a face differ by at most one level of depth. The builder type is set
// up over the finished leaves just for its neighbour search, and the indices it reports are used
// on octree.leaves.
void expect_balanced(const morton_octree::MortonOctree<CornerValues>& octree) {
    morton_octree::MortonOctreeBuilder<CornerValues> view{octree.leaves, octree.root, octree.max_depth};
    for (const auto& leaf : octree.leaves) {
        const auto box = morton_octree::grid_aabb(leaf.key.prefix, leaf.key.depth, octree.max_depth);
        ASSERT_TRUE(box.has_value());
        view.for_each_face_neighbor(leaf.key, *box, [&](size_t neighbor) {
            EXPECT_LE(std::abs(int(octree.leaves[neighbor].key.depth) - int(leaf.key.depth)), 1);
        });
    }
}

TEST(SdfBakeTest, UnitCubeField) {
    auto data = build_sdf_octree_data(testing::cube_mesh(), std::nullopt);
    ASSERT_TRUE(data.has_value()) << data.error().display();
    const auto& octree = data->octree;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(octree.root.min[i], -0.1f);
        EXPECT_FLOAT_EQ(octree.root.max[i], 1.1f);
        // The root edge is 1.2, and depth 6 gives 2^6 = 64 cells along it, so the finest cell
        // measures 0.01875.
        EXPECT_FLOAT_EQ((octree.root.max[i] - octree.root.min[i]) / 64.0f, 0.01875f);
        EXPECT_EQ(data->mesh_bound.min[i], 0.0f);
        EXPECT_EQ(data->mesh_bound.max[i], 1.0f);
    }
    EXPECT_EQ(octree.max_depth, 6);
    size_t inside_corners = 0;
    for (const auto& leaf : octree.leaves) {
        const auto cell = morton_octree::leaf_bound(octree.root, 6, leaf.key.prefix, leaf.key.depth);
        ASSERT_TRUE(cell.has_value());
        bool crosses_face = false;
        for (size_t i = 0; i < 3; ++i) {
            for (float face : {0.0f, 1.0f}) {
                // The cell has to overlap the cube's open range on the other two axes too;
                // otherwise a cell that only straddles the extended plane of a face, beside the
                // cube, would count as crossing.
                const bool within_others = [&] {
                    for (size_t j = 0; j < 3; ++j) {
                        if (j != i && (cell->max[j] <= 0.0f || cell->min[j] >= 1.0f)) return false;
                    }
                    return true;
                }();
                if (within_others && cell->min[i] < face && cell->max[i] > face) crosses_face = true;
            }
        }
        if (crosses_face) {
            // Surface cells must be refined all the way; cells elsewhere may be coarser.
            EXPECT_EQ(leaf.key.depth, 6) << leaf.key.prefix;
        }
        const bvh::Vec3 size = cell->max - cell->min;
        for (size_t c = 0; c < 8; ++c) {
            const float x = cell->min[0] + (c & 4 ? size[0] : 0.0f);
            const float y = cell->min[1] + (c & 2 ? size[1] : 0.0f);
            const float z = cell->min[2] + (c & 1 ? size[2] : 0.0f);
            // Inside the cube the nearest surface point lies on the closest of the six face
            // planes, so this minimum is the exact depth. It is negative outside, and the
            // threshold below skips those corners and the ones practically on the surface.
            const float inner = std::min({x, y, z, 1.0f - x, 1.0f - y, 1.0f - z});
            if (inner > 1e-4f) {
                EXPECT_LT(leaf.data[c], 0.0f);
                EXPECT_NEAR(leaf.data[c], -inner, 1e-5f);
                ++inside_corners;
            }
        }
    }
    // Without this the loop would also pass if no corner had qualified.
    EXPECT_GT(inside_corners, 0u);
    expect_balanced(octree);
}

// Compares keys and corner values exactly and in storage order, so a changed leaf order or a
// last-bit difference fails.
bool same_field(const SdfOctreeData& a, const SdfOctreeData& b) {
    if (a.octree.leaves.size() != b.octree.leaves.size()) return false;
    for (size_t i = 0; i < a.octree.leaves.size(); ++i) {
        if (!(a.octree.leaves[i].key == b.octree.leaves[i].key) || a.octree.leaves[i].data != b.octree.leaves[i].data) {
            return false;
        }
    }
    return true;
}

TEST(SdfBakeTest, TransformEqualsAPreScaledMeshAndWorkersDoNotChangeTheField) {
    MeshData stretched = testing::cube_mesh();
    for (Vec3f& v : stretched.vertices) v[0] *= 2.0f;
    // Columns come first: x is doubled, y and z are kept. Doubling is exact in binary floating
    // point, so both routes can be held to bitwise equality.
    const ColumnMatrix3 diag{2, 0, 0, 0, 1, 0, 0, 0, 1};
    auto transformed = build_sdf_octree_data_with_transform(testing::cube_mesh(), diag);
    auto prescaled = build_sdf_octree_data(stretched, std::nullopt);
    ASSERT_TRUE(transformed.has_value() && prescaled.has_value());
    EXPECT_TRUE(same_field(*transformed, *prescaled));
    EXPECT_EQ(transformed->octree.root.max[0], prescaled->octree.root.max[0]);

    // The same mesh baked with 1, 8 and 97 must give identical leaves, so results may not depend
    // on how the work is divided.
    auto one = build_sdf_octree_data(stretched, std::nullopt, BakeOptions{1});
    auto eight = build_sdf_octree_data(stretched, std::nullopt, BakeOptions{8});
    auto many = build_sdf_octree_data(stretched, std::nullopt, BakeOptions{97});
    ASSERT_TRUE(one.has_value() && eight.has_value() && many.has_value());
    EXPECT_TRUE(same_field(*one, *eight));
    EXPECT_TRUE(same_field(*one, *many));
}

TEST(SdfBakeTest, BakedFieldServesTheCollisionShape) {
    auto data = build_sdf_octree_data(testing::cube_mesh(), std::nullopt);
    ASSERT_TRUE(data.has_value());
    auto field = phys_collision::SdfOctreeField::build(data->octree.root, data->octree.max_depth, data->octree.leaves,
                                                       data->mesh_bound);
    ASSERT_TRUE(field.has_value()) << field.error().display();
    struct Case {
        bvh::Vec3 point;
        float distance;
    };
    // The second point lies outside the cube but within the root, which ends at 1.1, so the field
    // still covers it.
    const Case cases[] = {{bvh::Vec3{{0.5f, 0.5f, 0.5f}}, -0.5f},
                          {bvh::Vec3{{0.5f, 0.5f, 1.05f}}, 0.05f},
                          {bvh::Vec3{{0.25f, 0.5f, 0.5f}}, -0.25f}};
    for (const Case& c : cases) {
        auto value = field->signed_distance(c.point);
        ASSERT_TRUE(value.has_value());
        // Looser than the 1e-5 that UnitCubeField demands at leaf corners.
        EXPECT_NEAR(*value, c.distance, 2e-3f) << c.point[0] << " " << c.point[1] << " " << c.point[2];
    }
}

}  // namespace
}  // namespace velorin_sdf_cooking::builder
