#include "velorin_hl/model/inertial.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../scenes.hpp"

namespace velorin_hl::model::inertial {
namespace {

using testing::Geometry;
using testing::ShapeType;

RigidBodyInertia computed(const std::vector<Geometry>& geometries,
                          korvane_scene_descriptor::physics::Inertia link = {}) {
    auto out = compute_inertial_attrs(link, geometries, 2, nullptr);
    EXPECT_TRUE(out.has_value()) << out.error().display();
    return out.value_or(RigidBodyInertia::zero());
}

Geometry shape(ShapeType type, std::array<float, 3> size) {
    Geometry g;
    g.shape = type;
    g.size = size;
    return g;
}

TEST(InertiaFromShapesTest, SphereKnownAnswer) {
    const RigidBodyInertia sphere = computed({testing::sphere(1.0f, {{0, 0, 2}})});
    EXPECT_NEAR(sphere.mass, 4188.79f, 0.01f);
    EXPECT_NEAR(sphere.first_moment[2], 2.0f * sphere.mass, 0.1f);
    // About the link origin: 0.4 m r² about the centre plus m·d² across z.
    EXPECT_NEAR(sphere.inertia(2, 2), 0.4f * sphere.mass, 0.5f);
    EXPECT_NEAR(sphere.inertia(0, 0), 0.4f * sphere.mass + 4.0f * sphere.mass, 2.0f);
}

TEST(InertiaFromShapesTest, PerUnitMassMomentsOfThePrimitives) {
    struct Case {
        const char* what;
        Geometry geometry;
        korvane_math::Vec3 moments;  // per unit mass, shape frame
    };
    const float r = 0.5f, h = 1.0f;
    const Case cases[] = {
        {"box",
         shape(ShapeType::Box, {0.5f, 1.0f, 1.5f}),
         {{(4.0f + 9.0f) / 12, (1.0f + 9.0f) / 12, (1.0f + 4.0f) / 12}}},
        {"cylinder",
         shape(ShapeType::Cylinder, {r, h, 0}),
         {{(3 * r * r + 4 * h * h) / 12, 0.5f * r * r, (3 * r * r + 4 * h * h) / 12}}},
        {"ellipsoid", shape(ShapeType::Ellipsoid, {1, 2, 3}), {{13.0f / 5, 10.0f / 5, 5.0f / 5}}},
    };
    for (const Case& c : cases) {
        auto inertia = ComplexShape{c.geometry, nullptr}.compute_inertia();
        ASSERT_TRUE(inertia.has_value()) << c.what;
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(inertia->principal_inertia[i], c.moments[i], 1e-5f) << c.what;
    }
}

TEST(InertiaFromShapesTest, CapsuleTendsToSphereAndRod) {
    auto moments = [](float radius, float half_height) {
        return ComplexShape{shape(ShapeType::Capsule, {radius, half_height, 0}), nullptr}
            .compute_inertia()
            ->principal_inertia;
    };
    const auto ball = moments(1.0f, 1e-6f);
    EXPECT_NEAR(ball[0], 0.4f, 1e-4f);
    EXPECT_NEAR(ball[1], 0.4f, 1e-4f);
    const auto rod = moments(1e-4f, 1.0f);  // L = 2
    EXPECT_NEAR(rod[0], 4.0f / 12, 1e-3f);
    // Along the default axis 2 the axial moment is about z on the link.
    const RigidBodyInertia on_link = computed({shape(ShapeType::Capsule, {0.1f, 1.0f, 0})});
    EXPECT_LT(on_link.inertia(2, 2), on_link.inertia(0, 0));
    EXPECT_NEAR(on_link.inertia(0, 0), on_link.inertia(1, 1), 1e-4f);
}

TEST(InertiaFromShapesTest, AuthoredValuesAndFailures) {
    korvane_scene_descriptor::physics::Inertia authored;
    authored.pos = korvane_scene_descriptor::Vec3{{0, 0, 1}};
    authored.mass = 2.0f;
    authored.diag_inertia = korvane_scene_descriptor::Vec3{{1, 1, 1}};
    Geometry bad = testing::sphere(1.0f);
    bad.physics_material.density = -1.0f;
    const RigidBodyInertia fast = computed({bad}, authored);  // geometries not looked at
    EXPECT_EQ(fast.mass, 2.0f);
    EXPECT_EQ(fast.first_moment[2], 2.0f);

    EXPECT_EQ(computed({}).mass, 0.0f);

    auto failure = [](std::vector<Geometry> geometries, korvane_scene_descriptor::physics::Inertia link = {}) {
        auto out = compute_inertial_attrs(link, geometries, 2, nullptr);
        return out ? std::string("ok") : out.error().display();
    };
    EXPECT_EQ(failure({bad}), "Geometry index 0 (\"<unnamed>\"): Geometry density must be non-negative");
    Geometry zero_density = testing::sphere(1.0f, {}, "g");
    zero_density.physics_material.density = 0.0f;
    zero_density.inertial.pos = korvane_scene_descriptor::Vec3{{0, 0, 0}};
    EXPECT_EQ(failure({zero_density}), "Geometry index 0 (\"g\"): authored Geometry inertia requires positive mass");
    korvane_scene_descriptor::physics::Inertia mass_only;
    mass_only.mass = 2.0f;
    EXPECT_EQ(failure({}, mass_only), "non-positive principal inertia [[0.0, 0.0, 0.0]]");
    EXPECT_EQ(failure({shape(ShapeType::Box, {1, 0, 1})}),
              "Geometry index 0 (\"<unnamed>\"): assertion failed: length[1] > 0.0");
}

TEST(InertiaFromShapesTest, ValidationRules) {
    struct Case {
        korvane_math::Vec3 moments;
        std::optional<korvane_math::Quat> orientation;
        bool valid;
    };
    const Case cases[] = {
        {{{1, 1, 2}}, std::nullopt, true},
        {{{1, 1, 2.000001f}}, std::nullopt, true},
        {{{1, 1, 3}}, std::nullopt, false},
        {{{1, 1, 1}}, korvane_math::Quat{0, 0, 0, 1.0000005f}, true},
        {{{1, 1, 1}}, korvane_math::Quat{0, 0, 0, 1.00001f}, false},
        {{{1, -1, 1}}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        ResolvedInertia r{c.orientation, 1.0f, korvane_math::Vec3::zero(), c.moments};
        EXPECT_EQ(validate_resolved_inertia(r, false).has_value(), c.valid) << c.moments[2];
    }
    auto triangle = validate_resolved_inertia({std::nullopt, 1.0f, {}, {{1, 1, 3}}}, false);
    EXPECT_EQ(triangle.error().display(), "principal moments must satisfy triangle inequalities");
}

TEST(InertiaFromShapesTest, WeldedPartsAndTheBodyTheyMake) {
    struct Case {
        float mass;
        korvane_math::Vec3 moments;
        const char* welded;  // "ok" or the refusal
    };
    const Case cases[] = {
        {0.01f, {{0, 0, 0}}, "ok"},                     // a contact frame's point mass
        {0.05f, {{0.001f, 0.001f, 0.01f}}, "ok"},       // off the triangle rule
        {1e-6f, {{0, 5.9604645e-14f, 3e-6f}}, "ok"},    // a dummy root's singular tensor
        {1.0f, {{-1e-13f, 1e-6f, 1e-6f}}, "ok"},        // its round-off below zero
        {1.0f, {{-0.1f, 1, 1}}, "non-positive principal inertia [[-0.1, 1.0, 1.0]]"},
        {-1.0f, {{1, 1, 1}}, "non-positive mass -1"},
        {NAN, {{1, 1, 1}}, "mass must be finite"},
        {1.0f, {{INFINITY, 1, 1}}, "principal moments must be finite"},
    };
    for (const Case& c : cases) {
        auto welded = validate_welded_inertia({std::nullopt, c.mass, korvane_math::Vec3::zero(), c.moments});
        EXPECT_EQ(welded ? std::string("ok") : welded.error().display(), c.welded) << c.moments[0];
    }

    // A point mass is marked for its body when welded; moving, it comes back
    // with its refusal, which holds unless its body takes it as a point mass.
    korvane_scene_descriptor::physics::Inertia point;
    point.pos = korvane_scene_descriptor::Vec3{{0, 0, -0.16f}};
    point.mass = 0.01f;
    point.diag_inertia = korvane_scene_descriptor::Vec3{{0, 0, 0}};
    auto moving = compute_link_inertia(point, {}, 2, nullptr, LinkMotion::Jointed);
    ASSERT_TRUE(moving.has_value()) << moving.error().display();
    ASSERT_TRUE(moving->refusal.has_value());
    EXPECT_EQ(moving->refusal->display(), "non-positive principal inertia [[0.0, 0.0, 0.0]]");
    EXPECT_EQ(moving->tensor_size, 0.0f);
    auto welded = compute_link_inertia(point, {}, 2, nullptr, LinkMotion::Welded);
    ASSERT_TRUE(welded.has_value()) << welded.error().display();
    EXPECT_FALSE(welded->valid_alone);
    EXPECT_FALSE(welded->refusal.has_value());
    // Moments that are no rounding of anything stay refused by their body,
    // and an unsound part is refused at once.
    korvane_scene_descriptor::physics::Inertia negative = point;
    negative.diag_inertia = korvane_scene_descriptor::Vec3{{-0.1f, 1, 1}};
    auto refused = compute_link_inertia(negative, {}, 2, nullptr, LinkMotion::Welded);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->tensor_size, 1.0f);
    negative.mass = -1.0f;
    EXPECT_EQ(compute_link_inertia(negative, {}, 2, nullptr, LinkMotion::Welded).error().display(),
              "non-positive mass -1");
    EXPECT_NEAR(welded->about_origin.first_moment[2], -0.0016f, 1e-9f);
    const std::vector<Geometry> ball{testing::sphere(0.1f)};
    EXPECT_TRUE(compute_link_inertia({}, ball, 2, nullptr, LinkMotion::Welded)->valid_alone);

    // The body: alone, the point mass is no rigid body; on a sphere it is, even
    // 10 m from the origin, whose share of the tensor cancels in double.
    EXPECT_TRUE(validate_rigid_body(welded->about_origin).error().display().starts_with(
        "non-positive principal inertia"));
    RigidBodyInertia body = computed({testing::sphere(0.05f, {{10, 0, 0}})});
    body += welded->about_origin;
    EXPECT_TRUE(validate_rigid_body(body).has_value()) << validate_rigid_body(body).error().display();
    EXPECT_EQ(validate_rigid_body(RigidBodyInertia::zero()).error().display(), "non-positive mass 0");
}

TEST(BalanceMoments, RaisesTheSmallerMomentsOnlyForAnExcessWithinRounding) {
    // 4.9 % of the largest over: each smaller moment takes half the excess.
    const auto inside = balance_moments(Vec3{{1.0f, 0.902f, 2.0f}});
    ASSERT_TRUE(inside.has_value());
    EXPECT_FLOAT_EQ((*inside)[0], 1.049f);
    EXPECT_FLOAT_EQ((*inside)[1], 0.951f);
    EXPECT_EQ((*inside)[2], 2.0f);
    // 5.1 % over is no rounding; moments on the rule or within its tolerance,
    // and moments that are not all positive, are left alone.
    EXPECT_FALSE(balance_moments(Vec3{{2.0f, 1.0f, 0.898f}}).has_value());
    EXPECT_FALSE(balance_moments(Vec3{{1.0f, 1.0f, 2.000001f}}).has_value());
    EXPECT_FALSE(balance_moments(Vec3{{1.0f, 1.0f, 1.0f}}).has_value());
    EXPECT_FALSE(balance_moments(Vec3{{0.0f, 1.0f, 1.01f}}).has_value());

    // A moving link loads with the balanced moments and keeps what it wrote;
    // welded, its body judges the authored moments.
    korvane_scene_descriptor::physics::Inertia link;
    link.mass = 1.0f;
    link.diag_inertia = korvane_scene_descriptor::Vec3{{0.00191f, 0.00846f, 0.01059f}};
    auto moving = compute_link_inertia(link, {}, 2, nullptr, LinkMotion::Jointed);
    ASSERT_TRUE(moving.has_value()) << moving.error().display();
    EXPECT_TRUE(moving->valid_alone);
    ASSERT_TRUE(moving->authored_moments.has_value());
    EXPECT_EQ((*moving->authored_moments)[0], 0.00191f);
    EXPECT_NEAR(moving->loaded_moments[0], 0.00202f, 1e-8f);
    EXPECT_NEAR(moving->about_origin.inertia(0, 0), 0.00202f, 1e-8f);
    EXPECT_FALSE(compute_link_inertia(link, {}, 2, nullptr, LinkMotion::Welded)->authored_moments.has_value());
    // A free root is balanced the same; what it cannot be balanced into is
    // still judged with the links welded to it.
    auto root = compute_link_inertia(link, {}, 2, nullptr, LinkMotion::FreeRoot);
    ASSERT_TRUE(root.has_value()) << root.error().display();
    EXPECT_TRUE(root->valid_alone);
    ASSERT_TRUE(root->authored_moments.has_value());
    EXPECT_EQ(root->loaded_moments, moving->loaded_moments);
    link.diag_inertia = korvane_scene_descriptor::Vec3{{0, 0, 0}};
    root = compute_link_inertia(link, {}, 2, nullptr, LinkMotion::FreeRoot);
    ASSERT_TRUE(root.has_value()) << root.error().display();
    EXPECT_FALSE(root->valid_alone);
    EXPECT_FALSE(root->refusal.has_value());
}

}  // namespace
}  // namespace velorin_hl::model::inertial
