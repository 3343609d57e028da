// Linear and affine transforms: normalisation towards Scale, products,
// equality and hash, validation and decomposition.

#include <cmath>
#include <limits>
#include <unordered_set>

#include <gtest/gtest.h>

#include "korvane_scene_descriptor/tools/affine_trans.hpp"
#include "korvane_scene_descriptor/tools/conv.hpp"

namespace korvane_scene_descriptor::tools::affine_trans {
namespace {

// Takes the entries row by row, so b lands at (0, 1); the shear test below reads it back from
// there.
Mat3 rows(float a, float b, float c, float d, float e, float f, float g, float h, float i) {
    return Mat3{{a, b, c, d, e, f, g, h, i}};
}

// Quarter turn about z: its first column sends x to y, its second sends y to -x.
const Mat3 kRz90 = rows(0, -1, 0, 1, 0, 0, 0, 0, 1);

// A matrix with nothing off the diagonal is stored as a scale. A negative zero off the diagonal
// counts as zero, while a single 0.5 there keeps the full matrix.
TEST(LinearTransform, DiagonalMatricesBecomeScales) {
    EXPECT_TRUE(LinearTransform::from_matrix(rows(2, 0, 0, 0, 3, 0, 0, 0, 4)).is_scale());
    EXPECT_EQ(LinearTransform::from_matrix(rows(2, 0, 0, 0, 3, 0, 0, 0, 4)), LinearTransform::scale(2, 3, 4));
    EXPECT_TRUE(LinearTransform::from_matrix(rows(1, -0.0f, 0, 0, 1, 0, 0, 0, 1)).is_scale());
    const LinearTransform shear = LinearTransform::from_matrix(rows(1, 0.5f, 0, 0, 1, 0, 0, 0, 1));
    ASSERT_FALSE(shear.is_scale());
    EXPECT_EQ(shear.matrix()(0, 1), 0.5f);
}

// The operands are chosen so that the arithmetic is exact, which allows EXPECT_EQ on floats: 3 *
// 0.5 gives 1.5 without rounding.
TEST(LinearTransform, ProductsNormaliseAndApplyTheRightOperandFirst) {
    EXPECT_EQ(LinearTransform::scale(2, 3, 4) * LinearTransform::scale(0.5f, 0.5f, 0.5f),
              LinearTransform::scale(1, 1.5f, 2));
    // A quarter turn times its inverse gives the identity matrix, which must collapse to a scale
    // although neither factor is one.
    const LinearTransform product =
        LinearTransform::linear(kRz90) * LinearTransform::linear(rows(0, 1, 0, -1, 0, 0, 0, 0, 1));
    EXPECT_TRUE(product.is_scale());
    EXPECT_EQ(product, LinearTransform::scale(1, 1, 1));
    // Scale then rotate: the rotation maps the scaled x axis onto y.
    const Mat3 m = (LinearTransform::linear(kRz90) * LinearTransform::scale(2, 1, 1)).matrix();
    // The opposite order would give (0, 1, 0): x would be turned onto y first, and y is scaled by
    // 1.
    EXPECT_EQ((m * Vec3{{1, 0, 0}}), (Vec3{{0, 2, 0}}));
}

// An identity linear part or a zero translation is stored as an empty optional. The left factor
// also acts on the translation, so scaling by 2 moves (1, 0, 0) to (2, 0, 0).
TEST(LinearTransform, AffineProductDropsIdentityParts) {
    const AffineTransform empty = LinearTransform::scale(1, 1, 1) * AffineTransform{std::nullopt, Vec3{}};
    EXPECT_FALSE(empty.linear);
    EXPECT_FALSE(empty.translation);
    const AffineTransform moved = LinearTransform::scale(2, 2, 2) * AffineTransform{std::nullopt, Vec3{{1, 0, 0}}};
    EXPECT_EQ(moved.linear, LinearTransform::scale(2, 2, 2));
    EXPECT_EQ(moved.translation, (Vec3{{2, 0, 0}}));
}

// An unordered_set needs equal keys to hash alike, so the hash has to treat -0.0 and 0.0 as one
// value, just as the comparison does. NaN stays unequal to itself.
TEST(LinearTransform, EqualityAndHashFollowTheMatrix) {
    const LinearTransform diagonal = LinearTransform::linear(rows(1, 0, 0, 0, 2, 0, 0, 0, 3));
    EXPECT_EQ(LinearTransform::scale(1, 2, 3), diagonal);
    EXPECT_EQ(hash_value(LinearTransform::scale(1, 2, 3)), hash_value(diagonal));
    EXPECT_EQ(LinearTransform::scale(-0.0f, 1, 1), LinearTransform::scale(0, 1, 1));
    EXPECT_EQ(hash_value(LinearTransform::scale(-0.0f, 1, 1)), hash_value(LinearTransform::scale(0, 1, 1)));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(LinearTransform::scale(nan, 1, 1) == LinearTransform::scale(nan, 1, 1));
    // Both entries describe the same matrix, so the second insertion is dropped.
    std::unordered_set<LinearTransform> cooked{LinearTransform::scale(1, 2, 3), diagonal};
    EXPECT_EQ(cooked.size(), 1u);
}

// Singular means a determinant of exactly zero, with no tolerance: a factor of 1e-6 still passes.
TEST(LinearTransform, ValidateRefusesNonFiniteAndExactlySingular) {
    EXPECT_EQ(LinearTransform::scale(1, 0, 2).validate().error(), "linear transform is singular");
    // No factor is zero, but their product of 1e-60 lies below the smallest float and underflows
    // to zero.
    EXPECT_EQ(LinearTransform::scale(1e-20f, 1e-20f, 1e-20f).validate().error(), "linear transform is singular");
    EXPECT_EQ(LinearTransform::linear(rows(1, 2, 3, 0, 0, 0, 4, 5, 6)).validate().error(),
              "linear transform is singular");
    EXPECT_EQ(LinearTransform::scale(1, std::numeric_limits<float>::infinity(), 1).validate().error(),
              "linear transform contains non-finite values");
    EXPECT_TRUE(LinearTransform::scale(1, 1e-6f, 1).validate().has_value());
}

// Compares component by component. A quaternion and its negation describe the same rotation yet
// would fail here, so expected values need the matching sign.
void expect_near(const Quat& a, const Quat& b) {
    EXPECT_NEAR(a.x, b.x, 1e-6f);
    EXPECT_NEAR(a.y, b.y, 1e-6f);
    EXPECT_NEAR(a.z, b.z, 1e-6f);
    EXPECT_NEAR(a.w, b.w, 1e-6f);
}

// Rebuilds the matrix from right to left: inner scale, inner rotation, then the outer scale and
// outer rotation if present.
Mat3 recompose(const RotationScale& d) {
    auto diag = [](const Vec3& s) { return rows(s[0], 0, 0, 0, s[1], 0, 0, 0, s[2]); };
    Mat3 m = d.rotation.rotation_matrix() * diag(d.scale);
    if (d.outer) m = d.outer->rotation.rotation_matrix() * diag(d.outer->scale) * m;
    return m;
}

// Walks from the simplest matrix to the most general one. A single rotation and scale suffice
// while the columns are orthogonal; the last two cases need the outer pair.
TEST(LinearTransform, DecompositionCases) {
    const auto scale = LinearTransform::scale(-1, 2, 3).decompose_to_rotation_scale();
    ASSERT_TRUE(scale.has_value());
    EXPECT_EQ(*scale, (RotationScale{std::nullopt, Quat::identity(), Vec3{{-1, 2, 3}}}));
    EXPECT_EQ(*LinearTransform::linear(rows(-1, 0, 0, 0, 2, 0, 0, 0, 3)).decompose_to_rotation_scale(), *scale);

    // The columns are orthogonal with lengths 1, 2 and 3, so these lengths are the scale and the
    // quarter turn is the rotation.
    const auto columns = LinearTransform::linear(kRz90 * rows(1, 0, 0, 0, 2, 0, 0, 0, 3)).decompose_to_rotation_scale();
    ASSERT_TRUE(columns.has_value());
    EXPECT_FALSE(columns->outer);
    expect_near(columns->rotation, Quat{{0, 0, 0.7071068f, 0.7071068f}});
    EXPECT_EQ(columns->scale, (Vec3{{1, 2, 3}}));

    // Swapping x and y gives the determinant -2, which no rotation with positive scales can
    // produce; the sign ends up on the z scale.
    const auto reflection = LinearTransform::linear(rows(0, 1, 0, 1, 0, 0, 0, 0, 2)).decompose_to_rotation_scale();
    ASSERT_TRUE(reflection.has_value());
    EXPECT_EQ(reflection->scale, (Vec3{{1, 1, -2}}));

    const float c = std::cos(0.25f * 3.14159265f), s = std::sin(0.25f * 3.14159265f);
    // Scaling after a 45 degree turn leaves the rows orthogonal but not the columns, so the scale
    // (1, 2, 1) has to sit in the outer part.
    const Mat3 rows_case = rows(1, 0, 0, 0, 2, 0, 0, 0, 1) * rows(c, -s, 0, s, c, 0, 0, 0, 1);
    const auto orthogonal_rows = LinearTransform::linear(rows_case).decompose_to_rotation_scale();
    ASSERT_TRUE(orthogonal_rows.has_value());
    ASSERT_TRUE(orthogonal_rows->outer);
    EXPECT_NEAR(orthogonal_rows->outer->scale[0], 1.0f, 1e-6f);
    EXPECT_NEAR(orthogonal_rows->outer->scale[1], 2.0f, 1e-6f);
    EXPECT_NEAR(orthogonal_rows->outer->scale[2], 1.0f, 1e-6f);
    // A quaternion holds half the angle, hence an eighth of pi for a turn of a quarter of pi.
    expect_near(orthogonal_rows->rotation,
                Quat{{0, 0, std::sin(0.125f * 3.14159265f), std::cos(0.125f * 3.14159265f)}});

    const Mat3 shear = rows(1, 1, 0, 0, 1, 0, 0, 0, 1);
    const auto general = LinearTransform::linear(shear).decompose_to_rotation_scale();
    ASSERT_TRUE(general.has_value());
    ASSERT_TRUE(general->outer);
    // Neither rows nor columns of the shear are orthogonal, so the factors are not pinned down;
    // only their product is compared.
    const Mat3 back = recompose(*general);
    for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(back.data[i], shear.data[i], 1e-5f) << i;
}

// Grouping rejects leftovers: six floats make two triples, four fail, and an empty span gives an
// empty list. The to_vec functions read a prefix instead, ignoring extra values but failing when
// there are too few.
TEST(Conversions, GroupsAndPrefixes) {
    const std::vector<float> six{1, 2, 3, 4, 5, 6};
    const auto triples = conv::group_to_vec3(std::span<const float>(six));
    ASSERT_TRUE(triples.has_value());
    EXPECT_EQ(*triples, (std::vector<std::array<float, 3>>{{1, 2, 3}, {4, 5, 6}}));
    EXPECT_FALSE(conv::group_to_vec3(std::span<const float>(six.data(), 4)).has_value());
    EXPECT_TRUE(conv::group_to_vec2(std::span<const float>()).value().empty());
    EXPECT_EQ(conv::to_vec2(std::span<const float>(six)).value(), (std::array<float, 2>{1, 2}));
    EXPECT_FALSE(conv::to_vec3(std::span<const float>(six.data(), 2)).has_value());
}

}  // namespace
}  // namespace korvane_scene_descriptor::tools::affine_trans
