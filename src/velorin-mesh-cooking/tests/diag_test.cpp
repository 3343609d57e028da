/*
 * Records several cooking events and checks the counts and the one-line summary built from them.
 */
#include "velorin_mesh_cooking/toolkit/diag.hpp"

#include <gtest/gtest.h>

namespace velorin_mesh_cooking::toolkit::diag {
namespace {

TEST(CookingDiagTest, SummaryListsKindsInOrderWithTheFirstExample) {
    CookingDiag diag;
    EXPECT_FALSE(diag.summary().has_value());
    for (const char* mesh : {"\"a\"", "\"b\"", "\"c\""}) diag.record(CookingDiagKind::TinyDegenerateGateSlabKept, mesh);
    // Recorded last but listed first, so the order follows the kinds, not the calls. The three
    // slab records keep only "a" as their example.
    diag.record(CookingDiagKind::OversizedConvexInput, "\"big\"", 1000001);
    EXPECT_EQ(diag.count(CookingDiagKind::TinyDegenerateGateSlabKept), 3u);
    EXPECT_EQ(*diag.summary(),
              "oversized_convex_input=1 (e.g. mesh \"big\" has 1000001 vertices; using AABB convex hull fallback); "
              "tiny_degenerate_gate_slab_kept=3 (e.g. mesh \"a\" hit the tiny/degenerate gate; kept the AABB slab "
              "collider)");
    std::move(diag).emit();
}

}  // namespace
}  // namespace velorin_mesh_cooking::toolkit::diag
