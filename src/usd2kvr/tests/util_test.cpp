/*
 * Checks the transform helpers and the diagnostics counters against small inputs worked out by
 * hand. A Linear is written by rows, each row being the image of one axis, and expected
 * quaternions are in x, y, z, w order. The transform tests build their inputs with linear() and
 * compare rotations through expect_quat(), which allows for rounding and for sign; EXPECT_EQ is
 * kept for values that should come out exact.
 */
#include "usd2kvr/util.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "usd2kvr/diagnostic.hpp"

namespace usd2kvr::util {
namespace {

WorldTransform linear(Linear l, Vec3 t = {{0, 0, 0}}) { return WorldTransform{t, l}; }

void expect_quat(const Quat& q, std::array<float, 4> xyzw) {
    // q and −q are one rotation.
    const float sign = (q.w * xyzw[3] + q.x * xyzw[0] + q.y * xyzw[1] + q.z * xyzw[2]) < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(sign * q.x, xyzw[0], 1e-6f);
    EXPECT_NEAR(sign * q.y, xyzw[1], 1e-6f);
    EXPECT_NEAR(sign * q.z, xyzw[2], 1e-6f);
    EXPECT_NEAR(sign * q.w, xyzw[3], 1e-6f);
}

TEST(TransformUtilities, RigidTransforms) {
    auto identity = rigid_transform(linear({1, 0, 0, 0, 1, 0, 0, 0, 1}, {{1, 2, 3}}), std::nullopt, "/b");
    ASSERT_TRUE(identity);
    expect_quat(identity->rotation, {0, 0, 0, 1});
    EXPECT_EQ(identity->translation, (Vec3{{1, 2, 3}}));
    EXPECT_FALSE(identity->non_rigid);

    // A uniform scale leaves the rotation alone but must still raise the flag.
    auto scaled = rigid_transform(linear({2, 0, 0, 0, 2, 0, 0, 0, 2}), std::nullopt, "/b");
    expect_quat(scaled->rotation, {0, 0, 0, 1});
    EXPECT_TRUE(scaled->non_rigid);

    // A zero axis still gives a proper rotation, through the singular values.
    const float h = std::sqrt(0.5f);
    auto flat = rigid_rotation({0, 1, 0, -1, 0, 0, 0, 0, 0}, "/b");  // x -> y, y -> -x, z -> 0
    ASSERT_TRUE(flat);
    expect_quat(flat->rotation, {0, 0, h, h});
    EXPECT_TRUE(flat->non_rigid);

    // Under a parent turned a quarter about z, a child one unit along world y sits at local +x.
    const Linear quarter{0, 1, 0, -1, 0, 0, 0, 0, 1};
    // The parent sends its own x to world y, so the world offset (0, 1, 0) reads as (1, 0, 0) in
    // its frame. Both share the same turn, which cancels to the identity.
    auto child = rigid_transform(linear(quarter, {{0, 1, 0}}), linear(quarter), "/p/c");
    EXPECT_NEAR(child->translation[0], 1.0f, 1e-6f);
    EXPECT_NEAR(child->translation[1], 0.0f, 1e-6f);
    expect_quat(child->rotation, {0, 0, 0, 1});
}

TEST(TransformUtilities, TwoNegativeDiagonalSignsAreAHalfTurnAndOnlyARealScaleOrReflectionIsFlagged) {
    // The determinant's sign tells the cases apart: (-1, 1, -1) has +1 and is a pure half turn,
    // while (-1, 1, 1) and (-1, -1, -1) have -1, which no rotation can give. Those are expected to
    // come back as the identity with the flag set.
    struct Case {
        Linear linear;
        std::array<float, 4> rotation;
        bool non_rigid;
    };
    const float tiny = 1.2e-16f;  // sin(180°) in double, as rotateY = 180 leaves it
    const Case cases[] = {
        {{-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 1, 0, 0}, false},
        {{-1, 0, tiny, 0, 1, 0, -tiny, 0, -1}, {0, 1, 0, 0}, false},
        {{1, 0, 0, 0, -1, 0, 0, 0, -1}, {1, 0, 0, 0}, false},
        {{-1, 0, 0, 0, -1, 0, 0, 0, 1}, {0, 0, 1, 0}, false},
        {{-2, 0, 0, 0, -2, 0, 0, 0, 2}, {0, 0, 1, 0}, true},   // a half turn and a real scale
        {{-1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0, 1}, true},    // a reflection stays one
        {{-1, 0, 0, 0, -1, 0, 0, 0, -1}, {0, 0, 0, 1}, true},  // so does the point reflection
    };
    for (const Case& c : cases) {
        // Names the failing matrix, since the cases share the same assertion lines.
        SCOPED_TRACE(::testing::PrintToString(c.linear));
        auto r = rigid_rotation(c.linear, "/b");
        ASSERT_TRUE(r);
        expect_quat(r->rotation, c.rotation);
        EXPECT_EQ(r->non_rigid, c.non_rigid);
    }
    // A geometry turned half about y under an unturned body keeps a turn and no scale.
    auto g = geometry_transform(linear({-1, 0, 0, 0, 1, 0, 0, 0, -1}), linear({1, 0, 0, 0, 1, 0, 0, 0, 1}), "/g");
    // The outer check is for failure, the inner one for an empty result; both must pass before the
    // values are read.
    ASSERT_TRUE(g && *g);
    expect_quat((*g)->rotation, {0, 1, 0, 0});
    EXPECT_EQ((*g)->linear, (Linear{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    // Under a body turned half about z, a child one unit along world -x sits at local +x.
    auto child = rigid_transform(linear({-1, 0, 0, 0, -1, 0, 0, 0, 1}, {{-1, 0, 0}}),
                                 linear({-1, 0, 0, 0, -1, 0, 0, 0, 1}), "/p/c");
    ASSERT_TRUE(child);
    EXPECT_NEAR(child->translation[0], 1.0f, 1e-6f);
    expect_quat(child->rotation, {0, 0, 0, 1});
    EXPECT_FALSE(child->non_rigid);
}

TEST(TransformUtilities, GeometryTransformsAndPrimitiveScales) {
    const float h = std::sqrt(0.5f);
    // A quarter turn about z times a scale of 3: the turn goes to the rotation and the linear part
    // keeps just the 3s on its diagonal.
    auto turned = geometry_transform(linear({0, 3, 0, -3, 0, 0, 0, 0, 3}), linear({1, 0, 0, 0, 1, 0, 0, 0, 1}), "/g");
    ASSERT_TRUE(turned && *turned);
    expect_quat((*turned)->rotation, {0, 0, h, h});
    EXPECT_EQ((*turned)->linear, (Linear{3, 0, 0, 0, 3, 0, 0, 0, 3}));

    // The y axis maps to (0.5, 1, 0). The shear has to stay whole in the linear part, with no
    // share of it moved into the rotation.
    const Linear shear{1, 0, 0, 0.5f, 1, 0, 0, 0, 1};
    auto sheared = geometry_transform(linear(shear), std::nullopt, "/g");
    expect_quat((*sheared)->rotation, {0, 0, 0, 1});
    EXPECT_EQ((*sheared)->linear, shear);

    // The y axis collapses to zero. The call itself succeeds, and its value is empty.
    EXPECT_FALSE(*geometry_transform(linear({1, 0, 0, 0, 0, 0, 0, 0, 1}), std::nullopt, "/g"));

    // Scales are magnitudes, so the -2 comes back as 2.
    const auto s = primitive_scale({-2, 0, 0, 0, 3, 0, 0, 0, 1});
    EXPECT_EQ(s.scale, (std::array<float, 3>{2, 3, 1}));
    EXPECT_FALSE(s.off_diagonal);
    EXPECT_TRUE(primitive_scale(shear).off_diagonal);
}

TEST(ConverterDiagnostics, CountsOncePerKeyAndFormatsItsSummaries) {
    diagnostic::ConverterDiagnostics d;
    EXPECT_EQ(d.summary_text(), "");
    // The first two calls name the same file, path and feature, so they count once and the first
    // reason is kept. With /b that makes density=2.
    d.record_unsupported_path("s.usda", "/a", "physics:density", "first");
    d.record_unsupported_path("s.usda", "/a", "physics:density", "another reason");
    d.record_unsupported_path("s.usda", "/b", "physics:density", std::nullopt);
    korvane_usd_scene::schema::UsdSchemaReadContext context;
    context.record_unsupported_authored_attr("/j", "PhysicsJoint", "physics:breakForce");
    // Another schema on the same path and attribute is counted separately, which gives
    // breakForce=2 and a total of 4, yet the details fold both into one line marked (x2).
    context.record_unsupported_authored_attr("/j", "OtherSchema", "physics:breakForce");
    d.record_schema_context("s.usda", context);
    EXPECT_EQ(d.summary_text(),
              "unsupported USD features ignored: total=4\n"
              "  - unsupported physics:breakForce=2\n"
              "  - unsupported physics:density=2");
    EXPECT_EQ(d.details_text(),
              "unsupported USD feature details:\n"
              "  - unsupported physics:breakForce in s.usda#/j (x2)\n"
              "  - unsupported physics:density in s.usda#/a, first\n"
              "  - unsupported physics:density in s.usda#/b");
}

}  // namespace
}  // namespace usd2kvr::util
