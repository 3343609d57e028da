// Colliders to runtime shapes, and the contact records of the collision stage.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "contact_worlds.hpp"
#include "velorin_broadphase/impls/plugin.hpp"
#include "velorin_collision/contact.hpp"
#include "velorin_collision/plugin/collision_stage.hpp"
#include "velorin_collision/shape_conversion.hpp"

namespace velorin_test {
namespace {

using velorin_collision::runtime_shape;

TEST(ShapeConversion, IllegalSizesAndAssetKindsGiveNoShape) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const velorin_core::model::Shape refused[] = {
        shape::Sphere{0.0f},         shape::Sphere{-1.0f},           shape::Sphere{nan},
        shape::Cuboid{v3(1, 0, 1)},  shape::Capsule{0.5f, 0.0f},     shape::Capsule{-0.1f, 0.2f},
        shape::Cylinder{0.0f, 1.0f}, shape::Ellipsoid{v3(1, 1, -1)}, shape::HField{0},
    };
    for (const auto& s : refused)
        EXPECT_FALSE(runtime_shape(s, 2).has_value()) << velorin_core::model::collider::describe(s);
    EXPECT_TRUE(runtime_shape(shape::Capsule{0.0f, 0.2f}, 2).has_value());  // a capsule of zero length is a sphere
}

// The dispatch's capsules and cylinders extend along local y: the frame
// rotation takes y onto the scene's long axis, and a plane's y onto z.
TEST(ShapeConversion, LongAxisAndPlaneNormalMapOntoTheDispatchFrame) {
    const auto rotate = [](const Quat& q, const Vec3& x) { return q.rotation_matrix() * x; };
    for (uint64_t axis : {0u, 1u, 2u}) {
        const auto capsule = runtime_shape(shape::Capsule{0.5f, 0.1f}, axis);
        ASSERT_TRUE(capsule.has_value());
        const Vec3 along = rotate(capsule->frame, v3(0, 1, 0));
        for (uint64_t k = 0; k < 3; ++k) EXPECT_NEAR(along[k], k == axis ? 1.0f : 0.0f, 1e-6f) << axis;
    }
    const auto plane = runtime_shape(shape::InfinitePlane{}, 0);
    const Vec3 normal = rotate(plane->frame, v3(0, 1, 0));
    EXPECT_NEAR(normal[2], 1.0f, 1e-6f);
}

// A sphere of radius 0.1 sinking 0.02 into the plane: one contact, normal
// from the plane (collider 0) up into the sphere, distance −0.02.
TEST(CollisionStage, StoresContactsWithTheNormalFromAToBAndNegativeDistance) {
    World world(contact_model({.bodies = {free_sphere(0.1f, v3(0.3f, -0.2f, 0.08f))}}));
    world.run_stages<velorin_core::pipeline::forward::ForwardKinematic, velorin_broadphase::impls::plugin::BroadPhase,
                     velorin_collision::plugin::CollisionStage>();
    const auto& contacts = world.data.get<velorin_collision::ContactSet>().contacts;
    ASSERT_EQ(contacts.size(), 1u);
    const velorin_collision::Contact& c = contacts[0];
    EXPECT_EQ(c.collider_a, 0u);
    EXPECT_EQ(c.collider_b, 1u);
    EXPECT_NEAR(c.distance, -0.02f, 1e-5f);
    EXPECT_NEAR(c.normal[2], 1.0f, 1e-5f);
    EXPECT_NEAR(c.position[0], 0.3f, 1e-5f);
    EXPECT_NEAR(c.position[1], -0.2f, 1e-5f);
    EXPECT_GT(c.position[2], -0.021f);
    EXPECT_LT(c.position[2], 0.001f);
}

// A height field rising 0.1 per metre along y (rows run along +y): a sphere
// at y = 1 with its bottom at 0.25 sinks 0.05 into the ground at 0.3, along
// the slope's normal.
TEST(CollisionStage, HeightFieldRowsRunAlongY) {
    velorin_core::model::hfield::HField field;
    field.nrow = 5;
    field.ncol = 3;
    for (int row = 0; row < 5; ++row) field.heights.insert(field.heights.end(), 3, 0.1f * static_cast<float>(row));
    field.local_box = {v3(-1, -2, 0), v3(1, 2, 0.4f)};
    ContactScene scene{.bodies = {free_sphere(0.1f, v3(0, 1, 0.35f))}};
    scene.ground_field = field;
    World world(contact_model(scene));
    world.run_stages<velorin_core::pipeline::forward::ForwardKinematic, velorin_broadphase::impls::plugin::BroadPhase,
                     velorin_collision::plugin::CollisionStage>();
    const auto& contacts = world.data.get<velorin_collision::ContactSet>().contacts;
    ASSERT_GE(contacts.size(), 1u);
    const float cos_slope = 1.0f / std::sqrt(1.01f);
    EXPECT_NEAR(contacts[0].distance, -0.05f * cos_slope, 1e-3f);
    EXPECT_NEAR(contacts[0].normal[1], -0.1f * cos_slope, 1e-3f);
    EXPECT_NEAR(contacts[0].normal[2], cos_slope, 1e-3f);
}

// A height field that cannot be built is named with the reason; its
// colliders get no runtime shape (a compile refuses the model instead).
TEST(CollisionStage, UnbuildableHeightFieldsAreReported) {
    struct Case {
        uint64_t nrow, ncol;
        size_t heights;
        float width;
        const char* reason;
    };
    const Case cases[] = {
        {1, 3, 3, 2, "InvalidResolution"}, {3, 3, 8, 2, "InvalidHeightsLength"}, {3, 3, 9, 0, "InvalidCellSize"}};
    for (const Case& c : cases) {
        velorin_core::model::hfield::HField field;
        field.asset_name = "ground";
        field.nrow = c.nrow;
        field.ncol = c.ncol;
        field.heights.assign(c.heights, 0.0f);
        field.local_box = {v3(-c.width, -1, 0), v3(c.width, 1, 0)};
        ContactScene scene{.bodies = {free_sphere(0.1f, v3(0, 0, 0.05f))}};
        scene.ground_field = field;
        const Model model = contact_model(scene);
        std::vector<std::string> failures;
        const auto built = velorin_collision::low::model::ComplexLowCollisionShapes::build(model, failures);
        EXPECT_EQ(failures, std::vector<std::string>{
                                std::string("Failed to create height field for Hfield ground, error = ") + c.reason});
        EXPECT_FALSE(built.hfields.at(0).has_value());
        const auto& collider = model.get<velorin_core::model::LowPhyScene>().colliders[0];
        EXPECT_FALSE(velorin_collision::runtime_shape(collider.shape, 2, &model, &built).has_value());
    }
}

TEST(CollisionStage, AColliderWithAnIllegalSizeGetsNoContactAndTheStepGoesOn) {
    Model model = contact_model({.bodies = {free_sphere(0.1f, v3(0, 0, 0.05f)), free_sphere(0.1f, v3(1, 0, 0.05f))}});
    model.module_scope_mut<velorin_core::model::LowPhyScene>(
        [](velorin_core::model::LowPhyScene& scene, velorin_core::model::Model&) {
            scene.colliders[1].shape = shape::Sphere{-1.0f};
        });
    World world(std::move(model));
    world.step(3);
    const auto& contacts = world.data.get<velorin_collision::ContactSet>().contacts;
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].collider_b, 2u);
    EXPECT_LT(body_position(world, 0)[2], 0.05f);  // the broken one falls through
    EXPECT_GT(body_position(world, 1)[2], 0.05f);  // the other is pushed out of the plane
}

}  // namespace
}  // namespace velorin_test
