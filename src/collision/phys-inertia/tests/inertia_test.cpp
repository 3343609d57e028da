#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "phys_inertia/inertia.hpp"

namespace phys_inertia {
namespace {

using Triangle = std::array<Vec3, 3>;

// The twelve outward triangles of the cube [lo, hi]³ shifted by offset.
std::vector<Triangle> cube(float lo, float hi, const Vec3& offset = Vec3::zero()) {
    const float s[2] = {lo, hi};
    auto corner = [&](int i) { return Vec3{{s[i & 1], s[(i >> 1) & 1], s[(i >> 2) & 1]}} + offset; };
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    std::vector<Triangle> out;
    for (const auto& f : faces) {
        out.push_back({corner(f[0]), corner(f[1]), corner(f[2])});
        out.push_back({corner(f[0]), corner(f[2]), corner(f[3])});
    }
    return out;
}

void expect_vec(const Vec3& actual, const Vec3& expected, float tolerance) {
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

TEST(MeshInertiaTest, UnitCubeMomentsCentreAndWinding) {
    const Inertia centred = mesh(cube(-0.5f, 0.5f));
    expect_vec(centred.principal_inertia, Vec3{{1.0f / 6, 1.0f / 6, 1.0f / 6}}, 1e-6f);
    EXPECT_FALSE(centred.rotation.has_value());
    EXPECT_FALSE(centred.center_of_mass.has_value());

    const Inertia moved = mesh(cube(-0.5f, 0.5f, Vec3{{2.0f, 0.0f, 0.0f}}));
    ASSERT_TRUE(moved.center_of_mass.has_value());
    expect_vec(*moved.center_of_mass, Vec3{{2.0f, 0.0f, 0.0f}}, 1e-5f);
    expect_vec(moved.principal_inertia, Vec3{{1.0f / 6, 1.0f / 6, 1.0f / 6}}, 1e-5f);

    std::vector<Triangle> inward = cube(-0.5f, 0.5f);
    for (Triangle& t : inward) std::swap(t[1], t[2]);
    expect_vec(mesh(inward).principal_inertia, centred.principal_inertia, 1e-7f);

    // A centre within 1e-5 of the origin is reported as none.
    EXPECT_FALSE(mesh(cube(-0.5f, 0.5f, Vec3{{5e-6f, 0.0f, 0.0f}})).center_of_mass.has_value());
}

TEST(MeshInertiaTest, BoxMomentsAndZeroVolume) {
    // A 1 x 2 x 4 box: (ly² + lz²)/12 and so on.
    std::vector<Triangle> box = cube(-0.5f, 0.5f);
    for (Triangle& t : box) {
        for (Vec3& p : t) p = Vec3{{p[0], 2.0f * p[1], 4.0f * p[2]}};
    }
    expect_vec(mesh(box).principal_inertia, Vec3{{20.0f / 12, 17.0f / 12, 5.0f / 12}}, 1e-5f);
    const Inertia flat = mesh(std::vector<Triangle>{{Vec3{{0, 0, 0}}, Vec3{{1, 0, 0}}, Vec3{{0, 1, 0}}}});
    expect_vec(flat.principal_inertia, Vec3::zero(), 0.0f);
}

TEST(DiagonalizeTest, DiagonalInputAndRotatedTensor) {
    const Diagonal plain = diagonalize(Mat3{{1, 0, 0, 0, 2, 0, 0, 0, 3}});
    expect_vec(plain.diagonal, Vec3{{1, 2, 3}}, 0.0f);
    EXPECT_EQ(plain.rotation.w, 1.0f);

    // diag(1, 2, 3) turned by 0.3 rad about z has the same principal moments,
    // and R·D·Rᵀ rebuilds the input.
    const Mat3 r = Quat::from_axis_angle(Vec3{{0, 0, 1}}, 0.3f).rotation_matrix();
    const Mat3 input = r * Mat3{{1, 0, 0, 0, 2, 0, 0, 0, 3}} * korvane_math::transpose(r);
    const Diagonal turned = diagonalize(input);
    Vec3 sorted = turned.diagonal;
    std::sort(sorted.data, sorted.data + 3);
    expect_vec(sorted, Vec3{{1, 2, 3}}, 1e-5f);
    const Mat3 q = turned.rotation.rotation_matrix();
    const Mat3 d{{turned.diagonal[0], 0, 0, 0, turned.diagonal[1], 0, 0, 0, turned.diagonal[2]}};
    const Mat3 rebuilt = q * d * korvane_math::transpose(q);
    for (size_t i = 0; i < 9; ++i) EXPECT_NEAR(rebuilt.data[i], input.data[i], 1e-5f);

    // Below the negligible angle the rotation is dropped.
    EXPECT_FALSE(significant_rotation(Quat::from_axis_angle(Vec3{{1, 0, 0}}, 0.002f)).has_value());
    EXPECT_TRUE(significant_rotation(Quat::from_axis_angle(Vec3{{1, 0, 0}}, 0.004f)).has_value());
}

TEST(CompoundTest, KnownAnswers) {
    // Empty: the unit default.
    const MassInertia empty = compound({}, false);
    EXPECT_EQ(empty.mass, 1.0f);
    expect_vec(empty.inertia.principal_inertia, Vec3{{0.1f, 0.1f, 0.1f}}, 0.0f);

    // One part at the origin: its own moments per unit mass.
    CompoundPart part;
    part.resolved_mass = part.weight = 2.0f;
    part.principal_moments = Vec3{{2.0f, 4.0f, 6.0f}};
    const MassInertia single = compound(std::vector<CompoundPart>{part}, false);
    EXPECT_EQ(single.mass, 2.0f);
    expect_vec(single.inertia.principal_inertia, Vec3{{1, 2, 3}}, 1e-6f);
    EXPECT_FALSE(single.inertia.rotation.has_value());
    EXPECT_FALSE(single.inertia.center_of_mass.has_value());

    // Two point masses at ±x: (0, 1, 1) per unit mass about their common centre.
    CompoundPart point;
    point.resolved_mass = point.weight = 3.0f;
    std::vector<CompoundPart> points{point, point};
    points[0].pose_translation = Vec3{{1, 0, 0}};
    points[1].pose_translation = Vec3{{-1, 0, 0}};
    const MassInertia pair = compound(points, false);
    EXPECT_EQ(pair.mass, 6.0f);
    EXPECT_FALSE(pair.inertia.center_of_mass.has_value());
    Vec3 moments = pair.inertia.principal_inertia;
    std::sort(moments.data, moments.data + 3);
    expect_vec(moments, Vec3{{0, 1, 1}}, 1e-6f);

    // A massless part is skipped, or zeroes everything on request.
    CompoundPart massless = point;
    massless.weight = 0.0f;
    EXPECT_EQ(compound(std::vector<CompoundPart>{point, massless}, false).mass, 3.0f);
    const MassInertia zeroed = compound(std::vector<CompoundPart>{point, massless}, true);
    EXPECT_EQ(zeroed.mass, 0.0f);
    expect_vec(zeroed.inertia.principal_inertia, Vec3::zero(), 0.0f);
}

TEST(CompoundTest, OffsetPartKeepsItsCentre) {
    // A solid-sphere part of mass 2 placed at (0, 0, 3): centre (0, 0, 3), moments unchanged.
    CompoundPart part;
    part.resolved_mass = part.weight = 2.0f;
    part.principal_moments = Vec3{{0.8f, 0.8f, 0.8f}};
    part.pose_translation = Vec3{{0, 0, 3}};
    const MassInertia out = compound(std::vector<CompoundPart>{part}, false);
    ASSERT_TRUE(out.inertia.center_of_mass.has_value());
    expect_vec(*out.inertia.center_of_mass, Vec3{{0, 0, 3}}, 1e-6f);
    expect_vec(out.inertia.principal_inertia, Vec3{{0.4f, 0.4f, 0.4f}}, 1e-5f);
}

TEST(FarFromTheOriginTest, MeshesAndCompoundsKeepTheirMomentsAboutTheCentre) {
    // A cube of side 2⁻⁶ (corners exact in float32 out to 1 km) and a sphere
    // part of radius 0.01, 1 m to 1 km from their frame's origin: their
    // moments about the centre are the ones they have at the origin.
    const float side = 0.015625f;
    const float cube_moment = side * side / 6.0f;
    for (const float y : {1.0f, 20.0f, 50.0f, 1000.0f}) {
        SCOPED_TRACE(y);
        const Vec3 at{{0.0f, y, 0.0f}};
        MeshAccumulator accumulator(at);
        for (const Triangle& t : cube(-0.5f * side, 0.5f * side, at)) accumulator.add(t[0], t[1], t[2]);
        const Inertia cube_far = accumulator.finish();
        ASSERT_TRUE(cube_far.center_of_mass.has_value());
        expect_vec(*cube_far.center_of_mass, at, 0.0f);
        expect_vec(cube_far.principal_inertia, Vec3{{cube_moment, cube_moment, cube_moment}}, 1e-4f * cube_moment);

        const float mass = 4.1887903e-3f, moment = 0.4f * mass * 1e-4f;
        CompoundPart sphere;
        sphere.resolved_mass = sphere.weight = mass;
        sphere.principal_moments = Vec3{{moment, moment, moment}};
        sphere.pose_translation = at;
        const MassInertia alone = compound(std::vector<CompoundPart>{sphere}, false);
        expect_vec(mass * alone.inertia.principal_inertia, sphere.principal_moments, 1e-4f * moment);
        // Two of them 0.02 apart along x: each adds m·0.01² about y and z.
        std::vector<CompoundPart> pair{sphere, sphere};
        pair[0].pose_translation = at + Vec3{{-0.01f, 0.0f, 0.0f}};
        pair[1].pose_translation = at + Vec3{{0.01f, 0.0f, 0.0f}};
        const MassInertia both = compound(pair, false);
        ASSERT_TRUE(both.inertia.center_of_mass.has_value());
        expect_vec(*both.inertia.center_of_mass, at, 1e-6f * y);
        Vec3 moments = (2.0f * mass) * both.inertia.principal_inertia;
        std::sort(moments.data, moments.data + 3);
        const float shifted = 2.0f * moment + 2.0f * mass * 1e-4f;
        expect_vec(moments, Vec3{{2.0f * moment, shifted, shifted}}, 1e-4f * shifted);
    }
}

}  // namespace
}  // namespace phys_inertia
