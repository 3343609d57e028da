#include "velorin_mesh_cooking/toolkit/coacd.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace velorin_mesh_cooking::toolkit::coacd {
namespace {

using diag::CookingDiag;
using diag::CookingDiagKind;

// Hands back fixed parts.
class FixedDecomposer final : public ConvexDecomposer {
public:
    explicit FixedDecomposer(std::vector<ConvexHullData> parts) : parts_(std::move(parts)) {}
    velor_utils::Result<std::vector<ConvexHullData>, std::string> decompose(const canonical_mesh::CanonicalMesh&,
                                                                            const std::optional<std::array<float, 9>>&,
                                                                            const CoACDConfig&) const override {
        return parts_;
    }

private:
    std::vector<ConvexHullData> parts_;
};

ConvexHullData tetrahedron(float size) {
    return ConvexHullData{{{0, 0, 0}, {size, 0, 0}, {0, size, 0}, {0, 0, size}},
                          {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}},
                          {0, 0, 0},
                          {size, size, size},
                          size * size * size / 6.0f};
}

TEST(ConvexDecompositionTest, FailuresAreRecordedAndUnusablePartsDropped) {
    const auto mesh = testing::canonical_points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, "/m/a.obj#part");
    struct Case {
        const char* label;
        std::vector<ConvexHullData> parts;
        bool unavailable;
        size_t kept;  // 0: none returned
        CookingDiagKind kind;
        const char* message;
    };
    const Case cases[] = {
        {"unavailable",
         {},
         true,
         0,
         CookingDiagKind::CoacdFailed,
         "CoACD decomposition failed for mesh asset \"arm\" submesh \"/m/a.obj#part\" (mesh id 3): convex "
         "decomposition "
         "is not available"},
        {"empty",
         {},
         false,
         0,
         CookingDiagKind::CoacdEmpty,
         "CoACD decomposition returned no convex parts for mesh asset \"arm\" submesh \"/m/a.obj#part\""},
        {"over budget",
         {tetrahedron(1), tetrahedron(1), tetrahedron(1)},
         false,
         0,
         CookingDiagKind::CoacdOverBudget,
         "CoACD decomposition for mesh asset \"arm\" submesh \"/m/a.obj#part\" produced 3 parts, exceeding runtime "
         "budget 2; using single-convex fallback"},
        {"one unusable",
         {tetrahedron(1), tetrahedron(0.001f)},
         false,
         1,
         CookingDiagKind::CoacdUnusableParts,
         "CoACD output contains unusable parts for mesh asset \"arm\" submesh \"/m/a.obj#part\": parts=[CoacdPartIssue "
         "{ part_index: 1, vertex_count: 4, triangle_count: 4, check: ConvexCheckResult { status: VolumeTooSmall, "
         "bounds_extents: [0.0010000000474974513, 0.0010000000474974513, 0.0010000000474974513], volume: "
         "Some(1.666667e-10) } }], kept_parts=1, ignored_parts=1, volume_threshold=0.0000001, action=\"ignoring "
         "unusable parts\""},
    };
    for (const Case& c : cases) {
        CookingDiag diag;
        const FixedDecomposer fixed(c.parts);
        const UnavailableDecomposer unavailable;
        const ConvexDecomposer& decomposer = c.unavailable ? static_cast<const ConvexDecomposer&>(unavailable) : fixed;
        auto parts = cook_convex_decomposition(3, mesh, std::nullopt, "arm", {}, 2, diag, decomposer);
        EXPECT_EQ(parts ? parts->size() : 0u, c.kept) << c.label;
        EXPECT_EQ(diag.count(c.kind), 1u) << c.label;
        EXPECT_EQ(diag.example(c.kind).value_or(""), c.message) << c.label;
    }
}

}  // namespace
}  // namespace velorin_mesh_cooking::toolkit::coacd
