/*
 * Checks a union-find that keeps two partitions of the same elements, islands and mass groups,
 * where joining two mass groups also joins their islands. A reset or begin_step sets the element
 * count, unions follow, and key_of then gives the island root, the mass group root and the
 * element. Steps closed by end_step also report whether their unions repeated those of the step
 * before.
 */
#include "velorin_core/algorithm/hierarchical_union_find.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "velor_utils/fatal.hpp"

namespace velorin_core::algorithm::hierarchical_union_find {
namespace {

TEST(UnionFind, EqualRanksLetTheFirstRootWin) {
    DualHierarchicalDSU dsu;
    dsu.reset(3);
    // At equal rank the root of the first argument wins. Its rank is then 2, which lets it beat
    // element 1 below although 1 is passed first.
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
    // A chain 0 → 1 → 2 → 3, where a root is its own parent. One find from 0 must point each
    // element on the way straight at 3.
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
    // The reverse does not hold: 0 joined only the island of 1, so its mass group stays apart.
    EXPECT_NE(dsu.mass_groups.find(0), dsu.mass_groups.find(1));
}

TEST(UnionFind, ResetGrowsGeometricallyAndRestoresSingletons) {
    DualHierarchicalDSU dsu;
    EXPECT_EQ(dsu.islands.parent.size(), DualHierarchicalDSU::kInitialElements);
    dsu.reset(1500);
    EXPECT_EQ(dsu.islands.parent.size(), 2048u);
    EXPECT_EQ(dsu.len, 1500u);
    // Links 5 to an element outside the next, smaller reset; 5 must still become its own root
    // again.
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

// A step that repeats the last step's unions keeps its sets; any other step ends with the
// sets a reset and its own unions would give.
TEST(UnionFind, AStepKeepsTheSetsOnlyWhileItRepeatsTheLastStepsUnions) {
    using Calls = std::vector<Union>;
    struct Case {
        const char* name;
        Calls last;
        Calls now;
        bool same;
    };
    // Fields are the mass group flag and the two elements. The chain puts 0 to 3 in one island and
    // 2 and 3 in one mass group, and leaves 4 alone.
    const Calls chain = {{false, 0, 1}, {true, 2, 3}, {false, 1, 3}};
    const Case cases[] = {
        {"the same unions", chain, chain, true},
        {"nothing united either step", {}, {}, true},
        {"a union fewer", chain, {{false, 0, 1}, {true, 2, 3}}, false},
        {"a union more", {{false, 0, 1}}, chain, false},
        {"the last union differs", chain, {{false, 0, 1}, {true, 2, 3}, {false, 1, 4}}, false},
        {"a level differs", chain, {{false, 0, 1}, {false, 2, 3}, {false, 1, 3}}, false},
        {"nothing united now", chain, {}, false},
    };
    const auto run = [](DualHierarchicalDSU& dsu, const Calls& calls) {
        for (const Union& u : calls) {
            if (u.mass_group) dsu.unite_mass_groups(u.a, u.b);
            else dsu.unite_islands(u.a, u.b);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DualHierarchicalDSU dsu;
        dsu.begin_step(5);
        run(dsu, c.last);
        EXPECT_FALSE(dsu.end_step()) << "the first step follows a reset";
        dsu.begin_step(5);
        run(dsu, c.now);
        EXPECT_EQ(dsu.end_step(), c.same);
        DualHierarchicalDSU fresh;
        fresh.reset(5);
        run(fresh, c.now);
        EXPECT_EQ(dsu.journal, c.now);
        EXPECT_EQ(dsu.singletons(5), c.now.empty());
        // Keys hold the roots themselves, so kept sets must have the same winners as fresh ones,
        // not just the same grouping.
        for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(dsu.key_of(i), fresh.key_of(i)) << i;
    }
}

TEST(UnionFind, ArticulationIndexMustFitInThirtyTwoBits) {
    try {
        // The first value that does not fit: cut to 32 bits it would become element 0.
        to_element(std::size_t{1} << 32);
        FAIL();
    } catch (const velor_utils::FatalError& error) {
        EXPECT_STREQ(error.what(), kArticulationIndexTooLarge);
    }
}

}  // namespace
}  // namespace velorin_core::algorithm::hierarchical_union_find
