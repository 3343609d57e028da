/*
 * Checks the functions that build directions in the plane perpendicular to a unit normal: one
 * returns a pair of unit vectors, the other fills a caller's vector with a requested number of
 * directions over half a turn. The second is compared with the first, whose u is its direction 0.
 */
#include "velorin_core/math/orthogonal.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace velorin_core::math {
namespace {

using korvane_math::Vec3;

void expect_near(const Vec3& a, const Vec3& b) {
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-6f) << i;
}

TEST(OrthogonalVectors, XNormalUsesTheYReference) {
    const auto [u, w] = generate_orthogonal_unit_vectors(Vec3{{1, 0, 0}});
    // Signs are pinned as well: here u is n × y and w is n × u.
    expect_near(u, Vec3{{0, 0, 1}});
    expect_near(w, Vec3{{0, -1, 0}});
}

TEST(OrthogonalVectors, FrameIsOrthonormalForAnUnalignedNormal) {
    const float s = 1.0f / std::sqrt(3.0f);
    const Vec3 n{{s, s, s}};
    const auto [u, w] = generate_orthogonal_unit_vectors(n);
    EXPECT_NEAR(korvane_math::dot(u, n), 0.0f, 1e-6f);
    EXPECT_NEAR(korvane_math::dot(w, n), 0.0f, 1e-6f);
    EXPECT_NEAR(korvane_math::dot(u, w), 0.0f, 1e-6f);
    EXPECT_NEAR(korvane_math::norm(w), 1.0f, 1e-6f);
}

TEST(OrthogonalVectors, SymmetricDirectionsCoverHalfATurn) {
    const Vec3 n{{0, 0, 1}};
    // Starts with an element in it, so that the count of 0 shows old contents are dropped.
    std::vector<Vec3> out{Vec3::zero()};
    generate_plannar_symmetric_unit_vectors(n, 0, out);
    EXPECT_TRUE(out.empty());
    generate_plannar_symmetric_unit_vectors(n, 1, out);
    ASSERT_EQ(out.size(), 1u);
    const Vec3 u0 = generate_orthogonal_unit_vectors(n).first;
    expect_near(out[0], u0);
    generate_plannar_symmetric_unit_vectors(n, 2, out);
    ASSERT_EQ(out.size(), 2u);
    expect_near(out[1], korvane_math::cross(n, u0));
    generate_plannar_symmetric_unit_vectors(n, 4, out);
    ASSERT_EQ(out.size(), 4u);
    // Four directions over half a turn lie 45° apart, so 0 and 2 are perpendicular.
    EXPECT_NEAR(korvane_math::dot(out[0], out[2]), 0.0f, 1e-6f);
    EXPECT_NEAR(korvane_math::dot(out[1], out[3]), 0.0f, 1e-6f);
    EXPECT_NEAR(korvane_math::dot(out[0], out[1]), std::cos(0.25f * 3.14159265f), 1e-6f);
}

}  // namespace
}  // namespace velorin_core::math
