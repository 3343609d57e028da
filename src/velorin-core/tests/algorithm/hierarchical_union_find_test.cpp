#include "velorin_core/algorithm/hierarchical_union_find.hpp"

#include <gtest/gtest.h>

#include "velor_utils/fatal.hpp"

namespace velorin_core::algorithm::hierarchical_union_find {
namespace {

TEST(UnionFind, EqualRanksLetTheFirstRootWin) {
    DualHierarchicalDSU dsu;
    dsu.reset(3);
    dsu.unite_islands(2, 0);
    EXPECT_EQ(dsu.islands.find(0), 2u);
    EXPECT_EQ(dsu.islands.rank[2], 2);
    // The lower-ranked root joins the higher-ranked one whatever the order.
    dsu.unite_islands(1, 0);
    EXPECT_EQ(dsu.islands.find(1), 2u);
    EXPECT_EQ(dsu.key_of(0), (HierarchicalKey{2, 0, 0}));
    EXPECT_EQ(dsu.key_of(1), (HierarchicalKey{2, 1, 1}));
}

TEST(UnionFind, FindCompressesTheWholePath) {
    UnionFind uf;
    uf.reset(4);
    uf.parent = {1, 2, 3, 3};
    EXPECT_EQ(uf.find(0), 3u);
    EXPECT_EQ(uf.parent, (std::vector<std::uint32_t>{3, 3, 3, 3}));
    EXPECT_THROW(uf.find(4), velor_utils::FatalError);
}

TEST(UnionFind, MassGroupUnionsAreAlsoIslandUnions) {
    DualHierarchicalDSU dsu;
    dsu.reset(4);
    dsu.unite_mass_groups(1, 3);
    dsu.unite_islands(0, 1);
    EXPECT_EQ(dsu.islands.find(3), dsu.islands.find(0));
    EXPECT_EQ(dsu.mass_groups.find(3), dsu.mass_groups.find(1));
    EXPECT_NE(dsu.mass_groups.find(0), dsu.mass_groups.find(1));
}

TEST(UnionFind, ResetGrowsGeometricallyAndRestoresSingletons) {
    DualHierarchicalDSU dsu;
    EXPECT_EQ(dsu.islands.parent.size(), DualHierarchicalDSU::kInitialElements);
    dsu.reset(1500);
    EXPECT_EQ(dsu.islands.parent.size(), 2048u);
    EXPECT_EQ(dsu.len, 1500u);
    dsu.unite_islands(5, 1499);
    dsu.reset(10);
    EXPECT_EQ(dsu.islands.parent.size(), 2048u);
    for (std::uint32_t i = 0; i < 10; ++i) EXPECT_EQ(dsu.islands.find(i), i);
}

// Sets count as untouched singletons only after a reset to that size and before any union,
// of either level.
TEST(UnionFind, SingletonsUntilAUnionOrAnotherSize) {
    DualHierarchicalDSU dsu;
    EXPECT_FALSE(dsu.singletons(3));
    dsu.reset(3);
    EXPECT_TRUE(dsu.singletons(3));
    EXPECT_FALSE(dsu.singletons(4));
    dsu.unite_islands(0, 1);
    EXPECT_FALSE(dsu.singletons(3));
    dsu.reset(3);
    dsu.unite_mass_groups(1, 2);
    EXPECT_FALSE(dsu.singletons(3));
    dsu.reset(3);
    EXPECT_TRUE(dsu.singletons(3));
    EXPECT_EQ(dsu.key_of(2), (HierarchicalKey{2, 2, 2}));
}

TEST(UnionFind, ArticulationIndexMustFitInThirtyTwoBits) {
    try {
        to_element(std::size_t{1} << 32);
        FAIL();
    } catch (const velor_utils::FatalError& error) {
        EXPECT_STREQ(error.what(), kArticulationIndexTooLarge);
    }
}

}  // namespace
}  // namespace velorin_core::algorithm::hierarchical_union_find
