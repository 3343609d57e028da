#include "velorin_mesh_cooking/toolkit/coacd.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "fixtures.hpp"
#include "support/log_capture.hpp"

namespace velorin_mesh_cooking::toolkit::coacd {
namespace {

using diag::CookingDiag;
using diag::CookingDiagKind;
using velorin_coacd::ConvexMeshPart;

// Hands back fixed parts and remembers the mesh it was given.
class FixedDecomposer final : public ConvexDecomposer {
public:
    // Takes the whole Result, so a test can supply either parts or an error string.
    explicit FixedDecomposer(velor_utils::Result<velorin_coacd::DecomposeResult, std::string> parts)
        : parts_(std::move(parts)) {}
    velor_utils::Result<velorin_coacd::DecomposeResult, std::string> decompose(const MeshData& mesh,
                                                                              const CoACDConfig&) const override {
        // Keeps a copy, so the mesh can be inspected after the cooking call has returned.
        seen = mesh;
        return parts_;
    }
    // Mutable because decompose is const. It stays empty until the first call, which lets a test
    // prove that the decomposer was not reached.
    mutable std::optional<MeshData> seen;

private:
    velor_utils::Result<velorin_coacd::DecomposeResult, std::string> parts_;
};

// A negative volume means "work it out": size 1 gives 1/6. Zero or more is stored as given, even
// when it contradicts the vertices, so volume checks can be tested apart from the shape.
ConvexMeshPart tetrahedron(double size, double volume = -1.0) {
    ConvexMeshPart part;
    part.vertices = {{0, 0, 0}, {size, 0, 0}, {0, size, 0}, {0, 0, size}};
    part.triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    part.aabb_min = {0, 0, 0};
    part.aabb_max = {size, size, size};
    part.volume = volume >= 0.0 ? volume : size * size * size / 6.0;
    return part;
}

class ConvexDecompositionTest : public ::testing::Test {
protected:
    // Some tests count captured warnings, so without an active capture the fixture skips its tests
    // rather than letting them fail.
    void SetUp() override {
        ASSERT_TRUE(log_.initialized());
        if (!log_.active()) GTEST_SKIP() << "logging is owned by the host";
    }
    // Cooks as mesh id 3 of asset "arm" with no transform. The submesh in the expected messages is
    // the name of mesh_; its points do not affect the parts, since the decomposer ignores them.
    std::optional<std::vector<ConvexHullData>> cook(const velorin_coacd::DecomposeResult& parts, size_t budget,
                                                    CookingDiag& diag) {
        const FixedDecomposer fixed(parts);
        return cook_convex_decomposition(3, mesh_, std::nullopt, "arm", {}, budget, diag, fixed);
    }
    const canonical_mesh::CanonicalMesh mesh_ =
        testing::canonical_points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, "/m/a.obj#part");
    velor_log_test::LogCapture log_{std::string(kLogTarget), velor_log::Level::Warn};
};

TEST_F(ConvexDecompositionTest, FailuresAreRecordedAndUnusablePartsDropped) {
    ConvexMeshPart three_points = tetrahedron(1);
    // Only the vertices and triangles shrink; the box and the volume of the full tetrahedron stay.
    // The part is thus rejected for its point count alone, and the message still prints volume
    // 0.16666667.
    three_points.vertices.pop_back();
    three_points.triangles = {{0, 1, 2}};
    ConvexMeshPart no_triangles = tetrahedron(1);
    no_triangles.triangles.clear();
    struct Case {
        const char* label;
        std::vector<ConvexMeshPart> parts;
        size_t budget;
        size_t kept;  // 0: none returned
        CookingDiagKind kind;
        const char* message;  // null: no record
    };
    const std::vector<ConvexMeshPart> eight(8, tetrahedron(1)), nine(9, tetrahedron(1));
    // The budget is inclusive: 8 parts pass, while 9 give up the whole decomposition instead of
    // being cut to 8. Unusable parts are dropped singly, and part_index in the message is the
    // position in the original list. A part of size 0.001 has volume 1e-9 / 6, about 1.67e-10, far
    // under the 1e-7 threshold. A volume of 1e-7 itself is still too small, and 2e-7 is kept.
    const Case cases[] = {
        {"empty", {}, 2, 0, CookingDiagKind::CoacdEmpty,
         "CoACD decomposition returned no convex parts for mesh asset \"arm\" submesh \"/m/a.obj#part\""},
        {"budget 8 of 8", eight, 8, 8, CookingDiagKind::CoacdOverBudget, nullptr},
        {"budget 8 of 9", nine, 8, 0, CookingDiagKind::CoacdOverBudget,
         "CoACD decomposition for mesh asset \"arm\" submesh \"/m/a.obj#part\" produced 9 parts, exceeding runtime "
         "budget 8; using single-convex fallback"},
        {"one unusable",
         {tetrahedron(1), tetrahedron(0.001)},
         2,
         1,
         CookingDiagKind::CoacdUnusableParts,
         "CoACD output contains unusable parts for mesh asset \"arm\" submesh \"/m/a.obj#part\": parts=[CoacdPartIssue "
         "{ part_index: 1, vertex_count: 4, triangle_count: 4, check: ConvexCheckResult { status: VolumeTooSmall, "
         "bounds_extents: [0.0010000000474974513, 0.0010000000474974513, 0.0010000000474974513], volume: "
         "Some(1.6666667e-10) } }], kept_parts=1, ignored_parts=1, volume_threshold=0.0000001, action=\"ignoring "
         "unusable parts\""},
        {"five with one of three points",
         {tetrahedron(1), tetrahedron(1), three_points, tetrahedron(1), tetrahedron(1)},
         8,
         4,
         CookingDiagKind::CoacdUnusableParts,
         "CoACD output contains unusable parts for mesh asset \"arm\" submesh \"/m/a.obj#part\": parts=[CoacdPartIssue "
         "{ part_index: 2, vertex_count: 3, triangle_count: 1, check: ConvexCheckResult { status: "
         "PointCountLessThanFour, bounds_extents: [1.0, 1.0, 1.0], volume: Some(0.16666667) } }], kept_parts=4, "
         "ignored_parts=1, volume_threshold=0.0000001, action=\"ignoring unusable parts\""},
        {"all flat",
         {tetrahedron(1, 0.0), tetrahedron(1, 0.0)},
         8,
         0,
         CookingDiagKind::CoacdUnusableParts,
         "CoACD output contains unusable parts for mesh asset \"arm\" submesh \"/m/a.obj#part\": parts=[CoacdPartIssue "
         "{ part_index: 0, vertex_count: 4, triangle_count: 4, check: ConvexCheckResult { status: VolumeTooSmall, "
         "bounds_extents: [1.0, 1.0, 1.0], volume: Some(0.0) } }, CoacdPartIssue { part_index: 1, vertex_count: 4, "
         "triangle_count: 4, check: ConvexCheckResult { status: VolumeTooSmall, bounds_extents: [1.0, 1.0, 1.0], "
         "volume: Some(0.0) } }], kept_parts=0, ignored_parts=2, volume_threshold=0.0000001, action=\"all parts "
         "ignored; falling back to single convex\""},
        {"no triangles, no volume", {no_triangles}, 8, 0, CookingDiagKind::CoacdUnusableParts, nullptr},
        {"volume 1e-7", {tetrahedron(1, double(1e-7f))}, 8, 0, CookingDiagKind::CoacdUnusableParts, nullptr},
        {"volume 2e-7", {tetrahedron(1, 2e-7)}, 8, 1, CookingDiagKind::CoacdUnusableParts, nullptr},
    };
    for (const Case& c : cases) {
        // A fresh diag per case, so the count of 1 below cannot include records from earlier
        // cases.
        CookingDiag diag;
        auto parts = cook(c.parts, c.budget, diag);
        // No result and an empty list both count as 0 here.
        EXPECT_EQ(parts ? parts->size() : 0u, c.kept) << c.label;
        // Cases with a null message end with the count above; their kind is not read.
        if (c.message) {
            EXPECT_EQ(diag.count(c.kind), 1u) << c.label;
            EXPECT_EQ(diag.example(c.kind).value_or(""), c.message) << c.label;
        }
    }
    CookingDiag diag;
    // The part still has four points and a good volume, so the reported status must come from the
    // missing triangles.
    cook({no_triangles}, 8, diag);
    EXPECT_NE(diag.example(CookingDiagKind::CoacdUnusableParts).value_or("").find("status: EmptyTriangles"),
              std::string::npos);
    CookingDiag kept;
    cook({tetrahedron(1, 2e-7)}, 8, kept);
    EXPECT_EQ(kept.count(CookingDiagKind::CoacdUnusableParts), 0u);
}

// The decomposer's error text must reach the record unchanged, after the asset, the submesh and
// the mesh id; no parts are returned.
TEST_F(ConvexDecompositionTest, DecomposerFailureIsRecorded) {
    CookingDiag diag;
    const FixedDecomposer failing(velor_utils::error(std::string("invalid input: mesh must contain at least one vertex")));
    EXPECT_FALSE(cook_convex_decomposition(3, mesh_, std::nullopt, "arm", {}, 8, diag, failing));
    EXPECT_EQ(diag.example(CookingDiagKind::CoacdFailed).value_or(""),
              "CoACD decomposition failed for mesh asset \"arm\" submesh \"/m/a.obj#part\" (mesh id 3): invalid input: "
              "mesh must contain at least one vertex");
}

TEST_F(ConvexDecompositionTest, TransformsReachTheDecomposer) {
    const FixedDecomposer fixed(velorin_coacd::DecomposeResult{tetrahedron(1)});
    CookingDiag diag;
    // diag(2, 3, 4) with a −0.0 off the diagonal is a per-axis scale.
    const std::array<float, 9> scale = {2, 0, 0, -0.0f, 3, 0, 0, 0, 4};
    ASSERT_TRUE(cook_convex_decomposition(0, mesh_, scale, "arm", {}, 8, diag, fixed));
    ASSERT_TRUE(fixed.seen);
    // Vertices 1 to 3 of mesh_ are the unit points on x, y and z, so each one shows a single scale
    // factor.
    EXPECT_EQ(fixed.seen->vertices[1][0], 2.0f);
    EXPECT_EQ(fixed.seen->vertices[2][1], 3.0f);
    EXPECT_EQ(fixed.seen->vertices[3][2], 4.0f);

    // The first two rows are equal, so the determinant is zero.
    const std::array<float, 9> singular = {1, 1, 0, 1, 1, 0, 0, 0, 1};
    // Clears the mesh left by the first call; otherwise the check below would see it and fail.
    fixed.seen.reset();
    EXPECT_FALSE(cook_convex_decomposition(0, mesh_, singular, "arm", {}, 8, diag, fixed));
    EXPECT_FALSE(fixed.seen);
    EXPECT_EQ(diag.summary(), std::nullopt);  // a warning, no record
    // Exactly one message also shows that the valid scale before it logged no warning.
    ASSERT_EQ(log_.messages().size(), 1u);
    EXPECT_EQ(log_.messages()[0].rfind("invalid CoACD mesh transform for \"arm\": ", 0), 0u) << log_.messages()[0];
}

TEST_F(ConvexDecompositionTest, LargeInputsWarnFromOneHundredThousandVertices) {
    const FixedDecomposer fixed(velorin_coacd::DecomposeResult{tetrahedron(1)});
    for (size_t count : {99'999u, 100'000u}) {
        // The points are all the origin except two, which give the fixture's single triangle {0,
        // 1, 2} a real area.
        std::vector<testing::Vec3f> points(count, testing::Vec3f{0, 0, 0});
        points[1] = {1, 0, 0};
        points[2] = {0, 1, 0};
        const auto big = testing::canonical_points(points, "big");
        CookingDiag diag;
        // Each count needs its own log. The larger count must run last, because its message is
        // read after the loop.
        log_.clear();
        cook_convex_decomposition(0, big, std::nullopt, "arm", {}, 8, diag, fixed);
        EXPECT_EQ(log_.messages().size(), count == 100'000u ? 1u : 0u) << count;
    }
    EXPECT_EQ(log_.messages().at(0), "CoACD decomposition input for mesh asset \"arm\" submesh \"big\" has 100000 "
                                     "vertices; this may take a while, please wait");
}

}  // namespace
}  // namespace velorin_mesh_cooking::toolkit::coacd
