/*
 * Checks how a prim's ordered xformOps become one local-to-parent matrix, and which ops are
 * refused with which message. local() wraps attribute lines in a stage with a single prim and
 * returns the matrix or the error. The tests compare that with a matrix written by hand, or with
 * the matrix of a simpler op list that must mean the same. Matrices are sixteen numbers, row by
 * row, for row vectors, so the translation sits in elements 12 to 14.
 */
#include "korvane_usd_scene/transform.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "stage_files.hpp"

namespace korvane_usd_scene::transform {
namespace {

// The body becomes the contents of the prim /P, the path the expected messages name. A failure to
// parse comes back through the same Result as a failed transform, so a mistyped body shows up as
// the wrong message.
Result<Matrix4d> local(std::string_view body) {
    auto s = stage::UsdStage::open_text(std::string("#usda 1.0\ndef Xform \"P\" {\n") + std::string(body) + "\n}\n",
                                        "/virtual/t.usda");
    if (!s) return velor_utils::error(s.error());
    return AnyXformable{s->stage(), "/P"}.default_local_to_parent_transform();
}

void expect_near(const Matrix4d& a, const Matrix4d& b) {
    // The tolerance is absolute because a quarter turn leaves a residue near 6e-17 where the exact
    // matrix has 0.
    for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], 1e-12) << "element " << i;
}

Matrix4d translation(double x, double y, double z) {
    Matrix4d m = identity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

// The op listed last reaches a point first. With the first op list below, (1, 1, 1) is scaled to
// (2, 2, 2), turned about X to (2, -2, 2) and moved to (3, 0, 5).
TEST(Transform, OpOrderComposesLastOpFirst) {
    const Matrix4d srt = *local(R"(
        double3 xformOp:translate = (1, 2, 3)
        float3 xformOp:rotateXYZ = (90, 0, 0)
        double3 xformOp:scale = (2, 2, 2)
        uniform token[] xformOpOrder = ["xformOp:translate", "xformOp:rotateXYZ", "xformOp:scale"])");
    // S·R·T with R a quarter turn about X: x scaled, y onto z, z onto −y, then moved.
    const Matrix4d expected{2, 0, 0, 0, 0, 0, 2, 0, 0, -2, 0, 0, 1, 2, 3, 1};
    expect_near(srt, expected);

    // An empty order and a missing one both give the identity.
    expect_near(*local("uniform token[] xformOpOrder = []"), identity());
    expect_near(*local(""), identity());
    // A cancelling pair contributes nothing; a separated one does.
    expect_near(*local(R"(double3 xformOp:translate:pivot = (1, 0, 0)
        float xformOp:rotateZ = 90
        uniform token[] xformOpOrder = ["xformOp:rotateZ", "xformOp:translate:pivot", "!invert!xformOp:translate:pivot"])"),
                *local("float xformOp:rotateZ = 90\nuniform token[] xformOpOrder = [\"xformOp:rotateZ\"]"));
    // The same three ops as above, but with the rotation between the pivot and its inverse, so the
    // pair no longer cancels.
    const Matrix4d separated = *local(R"(double3 xformOp:translate:pivot = (1, 0, 0)
        float xformOp:rotateZ = 90
        uniform token[] xformOpOrder = ["xformOp:translate:pivot", "xformOp:rotateZ", "!invert!xformOp:translate:pivot"])");
    EXPECT_NEAR(separated[12], 1.0, 1e-12);  // about the pivot: (−1,0,0) rotated to (0,−1,0), then +(1,0,0)
    EXPECT_NEAR(separated[13], -1.0, 1e-12);
    // An inverted op needs no plain counterpart in the order.
    expect_near(*local(R"(double3 xformOp:translate = (1, 2, 3)
        uniform token[] xformOpOrder = ["!invert!xformOp:translate"])"), translation(-1, -2, -3));
    // The reset drops what is listed before it: the move by 5 is lost and only the 7 remains,
    // rather than (5, 7, 0).
    expect_near(*local(R"(double3 xformOp:translate = (5, 0, 0)
        double3 xformOp:translate:b = (0, 7, 0)
        uniform token[] xformOpOrder = ["xformOp:translate", "!resetXformStack!", "xformOp:translate:b"])"),
                translation(0, 7, 0));
}

// A quaternion of any length is the rotation it points to: a half turn about z
// for (0, 0, 0, s), the identity for (s, 0, 0, 0), whatever s.
TEST(Transform, OrientIsTheRotationOfTheRowsDirection) {
    // For a turn about z, M[0][0] and M[1][1] are both the cosine of the angle, so one expected
    // number serves both, and M[2][2] stays 1.
    struct Case {
        const char* row;
        double xx;  // M[0][0]
    };
    // The extreme lengths catch a normalisation that squares the parts directly. In single
    // precision 1e30 squared overflows and 1e-30 squared becomes 0; 1e-300 squared is 0 even in
    // double precision. The value 1e-45 is stored as the smallest subnormal float.
    const Case cases[] = {
        {"quatd xformOp:orient = (2, 0, 0, 0)", 1.0},        {"quatd xformOp:orient = (0, 0, 0, 2)", -1.0},
        {"quatf xformOp:orient = (0, 0, 0, 1e30)", -1.0},    {"quatf xformOp:orient = (0, 0, 0, 1e-30)", -1.0},
        {"quatf xformOp:orient = (0, 0, 0, 1e-45)", -1.0},   {"quatd xformOp:orient = (0, 0, 0, 1e-300)", -1.0},
        {"quath xformOp:orient = (0, 0, 0, 0.001)", -1.0},
    };
    for (const Case& c : cases) {
        const auto m = local(std::string(c.row) + "\nuniform token[] xformOpOrder = [\"xformOp:orient\"]");
        ASSERT_TRUE(m) << c.row;
        EXPECT_NEAR((*m)[0], c.xx, 1e-12) << c.row;
        EXPECT_NEAR((*m)[5], c.xx, 1e-12) << c.row;
        EXPECT_NEAR((*m)[10], 1.0, 1e-12) << c.row;
    }
}

TEST(Transform, BadOpsFailWithTheirMessages) {
    struct Case {
        const char* body;
        const char* message;
    };
    // A zero scale fails here because it is inverted. Samples without a default are an error,
    // unlike an op with neither, which is checked after the loop. An unknown kind is refused even
    // with no attribute authored for it. A quaternion of zeros has no direction to normalise.
    const Case cases[] = {
        {"double3 xformOp:scale = (0, 1, 1)\nuniform token[] xformOpOrder = [\"!invert!xformOp:scale\"]",
         "xformOp `!invert!xformOp:scale` matrix is singular and cannot be inverted"},
        {"float xformOp:rotateX.timeSamples = { 0: 1 }\nuniform token[] xformOpOrder = [\"xformOp:rotateX\"]",
         "time-sampled xformOp `xformOp:rotateX` on `/P` has no default value; time-sampled transforms are unsupported"},
        {"uint xformOp:rotateX = 1\nuniform token[] xformOpOrder = [\"xformOp:rotateX\"]",
         "invalid xformOp `xformOp:rotateX` (kind `rotateX`) on `/P`: expected numeric scalar, got authored type `uint`"},
        {"int3 xformOp:translate = (1, 2, 3)\nuniform token[] xformOpOrder = [\"xformOp:translate\"]",
         "invalid xformOp `xformOp:translate` (kind `translate`) on `/P`: expected 3D numeric vector, got authored type "
         "`int3`"},
        {"quatf xformOp:orient = (0, 0, 0, 0)\nuniform token[] xformOpOrder = [\"xformOp:orient\"]",
         "xformOp `xformOp:orient` on `/P` is not a rotation: quaternion (w, x, y, z) [0.0, 0.0, 0.0, 0.0]"},
        {"quatf xformOp:orient = (1e-30, nan, 0, 1)\nuniform token[] xformOpOrder = [\"xformOp:orient\"]",
         "xformOp `xformOp:orient` on `/P` is not a rotation: quaternion (w, x, y, z) [1e-30, NaN, 0.0, 1.0]"},
        {"uniform token[] xformOpOrder = [\"xformOp:shear\"]",
         "invalid xformOp `xformOp:shear` (kind `shear`) on `/P`: expected supported xform op kind, got unknown kind "
         "with no authored type"},
    };
    for (const Case& c : cases) {
        auto m = local(c.body);
        // Stops the test here, since error() may only be read from a failed result.
        ASSERT_FALSE(m) << c.body;
        EXPECT_EQ(m.error().message, c.message);
    }
    // An op with neither default nor samples contributes nothing.
    expect_near(*local("uniform token[] xformOpOrder = [\"xformOp:translate\"]"), identity());
}

TEST(Transform, AffineValidation) {
    Matrix4d m = identity();
    // Even 1e-9 away from 1 in the last element is refused.
    m[15] = 1 + 1e-9;
    EXPECT_EQ(validate_affine_matrix(m).error().message, "cannot read non-affine USD transform");
    // Element 15 is still off, so this also fixes the order of the checks: the non-finite message
    // wins over the non-affine one.
    m[3] = NAN;
    EXPECT_EQ(validate_affine_matrix(m).error().message, "cannot read non-finite USD transform");
    auto parts = UsdTransform{translation(1, 2, 3)}.affine_components();
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->translation, (std::array<double, 3>{1, 2, 3}));
    // Index 4 is the middle of the diagonal of a flat 3×3 matrix, whichever way it is laid out.
    EXPECT_EQ(parts->linear[4], 1.0);
}

}  // namespace
}  // namespace korvane_usd_scene::transform
