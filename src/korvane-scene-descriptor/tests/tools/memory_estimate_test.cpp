// The memory a scene asks for: which geometries can pile up, and the two
// budgets (spread bodies, and the first step of a pile) with their texts.

#include "korvane_scene_descriptor/tools/memory_estimate.hpp"

#include <gtest/gtest.h>

#include "korvane_scene_descriptor/world.hpp"

namespace korvane_scene_descriptor::tools::memory_estimate {
namespace {

using multibody::joint::FreeJoint;
using multibody::link::Link;

Link link_with(std::size_t geometries, bool jointed) {
    Link link;
    link.geoms.resize(geometries);
    if (jointed) link.joints.emplace_back();
    return link;
}

TEST(MemoryEstimate, OnlyGeometriesThatMoveCanPileUp) {
    multibody::hierarchy::Hierarchy h;
    h.geoms.resize(5);  // the world's
    h.bodies.push_back({link_with(2, false), false, FreeJoint{}});  // free: moves
    Link fixed = link_with(3, false);                               // welded to the world
    fixed.children.push_back(link_with(4, true));                   // a hinge below it moves
    fixed.children.back().children.push_back(link_with(1, false));  // and carries its child
    h.bodies.push_back({fixed, false, std::nullopt});
    h.bodies.push_back({link_with(6, false), true, std::nullopt});  // mocap: placed, not moved
    const SceneCounts counts = scene_counts(h);
    EXPECT_EQ(counts.bodies, 5u);
    EXPECT_EQ(counts.colliders, 21u);
    EXPECT_EQ(counts.dofs, 7u);
    EXPECT_EQ(counts.moving_colliders, 7u);
    EXPECT_EQ(pile_contacts(counts), 7u * kPileContactsPerCollider);
}

SceneCounts free_spheres(std::uint64_t count) { return {count, count, 6 * count, count}; }

TEST(MemoryEstimate, APileIsHeldAgainstItsOwnBudget) {
    // Spread, 131,000 spheres fit the first budget; piled they take about
    // 4.4 GB, where 129,000 stay within 4 GiB.
    EXPECT_LT(estimated_bytes(free_spheres(131'000)), kModelMemoryBudget);
    EXPECT_FALSE(too_large(free_spheres(129'000)));
    EXPECT_EQ(too_large(free_spheres(131'000)),
              "the scene's 131000 bodies, 131000 geometries and 786000 degrees of freedom would take about 4112 MiB "
              "for the model and one world when its 131000 moving geometries pile up (1048576 contacts), more than "
              "the 4096 MiB a scene may take");
    // The spread budget comes first.
    EXPECT_EQ(too_large(free_spheres(150'000)),
              "the scene's 150000 bodies, 150000 geometries and 900000 degrees of freedom would take about 1073 MiB "
              "for the model and one world, more than the 1024 MiB a scene may take");
    // Geometries that never move make no pile: half a million on the world fit.
    EXPECT_FALSE(too_large({1, 500'000, 0, 0}));
    EXPECT_EQ(pile_contacts({1, 500'000, 0, 0}), 0u);
    // A few moving ones among many still world ones keep what the moving ones can touch.
    EXPECT_EQ(pile_contacts({10, 500'000, 60, 10}), 10u * kPileContactsPerCollider);
    EXPECT_EQ(pile_contacts({1, 1, 6, 1}), kPileContactsPerCollider);
}

TEST(MemoryEstimate, CountsSaturate) {
    const std::uint64_t most = ~std::uint64_t(0);
    const SceneCounts huge{most, most, most, most};
    EXPECT_EQ(piled_bytes(huge), most);
    EXPECT_EQ(pile_contacts(huge), kPileMaxContacts);
    EXPECT_TRUE(too_large(huge));
}

}  // namespace
}  // namespace korvane_scene_descriptor::tools::memory_estimate
