#pragma once
// Hand-built contact scenes: a ground plane (optionally tilted about x) on the
// world link and free bodies carrying one collider each.

#include <cmath>
#include <vector>

#include "velorin_collision/install.hpp"
#include "velorin_collision/low/model.hpp"
#include "velorin_core/model/asset/convex.hpp"
#include "velorin_core/model/asset/sdf.hpp"
#include "velorin_core/model/collider.hpp"
#include "velorin_core/model/hfield.hpp"
#include "velorin_fixtures/physics_worlds.hpp"
#include "velorin_fixtures/stepping.hpp"

namespace velorin_test {

namespace shape = velorin_core::model::collider::shape;

struct FreeShape {
    velorin_core::model::Shape shape;
    Vec3 position;
    float mass = 1.0f;
    Vec3 principal = v3(0.01f, 0.01f, 0.01f);
};

inline FreeShape free_box(Vec3 half, Vec3 position, float mass = 1.0f) {
    const auto i = [&](float a, float b) { return mass * (a * a + b * b) / 3.0f; };
    return {shape::Cuboid{half}, position, mass, v3(i(half[1], half[2]), i(half[0], half[2]), i(half[0], half[1]))};
}

inline FreeShape free_sphere(float radius, Vec3 position, float mass = 1.0f) {
    const float i = 0.4f * mass * radius * radius;
    return {shape::Sphere{radius}, position, mass, v3(i, i, i)};
}

struct ContactScene {
    float timestep = 0.002f;
    float friction = 1.0f;
    float torsional = 0.005f;
    float rolling = 0.0001f;
    uint8_t condim = 3;
    float erp = 0.2f;
    float plane_tilt = 0.0f;  // about x, radians
    uint8_t solver_type = 0;  // SolverType: 0 PGS, 3 Newton
    std::vector<FreeShape> bodies;
    // In place of the plane: a height field (asset 0) on the world link.
    std::optional<velorin_core::model::hfield::HField> ground_field;
    // The convex hulls that ConvexHull shapes name, by index.
    std::vector<velorin_mesh_cooking::convex::ConvexHullData> hulls;
    // The distance fields that Sdf shapes name, by index.
    std::vector<velorin_sdf_cooking::builder::SdfOctreeData> sdfs;
    // More colliders on the world link, after the ground.
    std::vector<velorin_core::model::Shape> world_shapes;
};

// The convex hull of a box of the given half extents, corners and triangles.
inline velorin_mesh_cooking::convex::ConvexHullData box_hull(Vec3 half) {
    velorin_mesh_cooking::convex::ConvexHullData hull;
    for (int k = 0; k < 8; ++k) {
        hull.vertices.push_back(
            v3((k & 1) ? half[0] : -half[0], (k & 2) ? half[1] : -half[1], (k & 4) ? half[2] : -half[2]));
    }
    // Two triangles per face, wound outward.
    hull.triangles = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                      {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    hull.aabb_min = -1.0f * half;
    hull.aabb_max = half;
    hull.volume = 8.0f * half[0] * half[1] * half[2];
    return hull;
}

// Free body k is links 2 k + 1 (translation) and 2 k + 2 (rotation, mass, collider).
inline Model contact_model(const ContactScene& scene) {
    LowPhySceneBuilder b(2);
    velorin_core::model::PhysMaterial material;
    material.force = hard_limit(scene.erp);
    material.friction[0] = scene.friction;
    material.friction[1] = scene.torsional;
    material.friction[2] = scene.rolling;
    material.condim = scene.condim;
    const uint64_t m = b.push_material(material);
    velorin_core::model::Collider plane;
    plane.owner = velorin_core::model::collider::ColliderOwner::link(0);
    plane.shape = scene.ground_field ? velorin_core::model::Shape(shape::HField{0}) : shape::InfinitePlane{};
    plane.material = m;
    plane.rotation = about(v3(1, 0, 0), scene.plane_tilt);
    b.push_collider(plane);
    for (const velorin_core::model::Shape& fixed : scene.world_shapes) {
        velorin_core::model::Collider collider;
        collider.owner = velorin_core::model::collider::ColliderOwner::link(0);
        collider.shape = fixed;
        collider.material = m;
        b.push_collider(collider);
    }
    for (const FreeShape& body_shape : scene.bodies) {
        const uint64_t t = b.add_link(link(0, JointType::T3, pose(body_shape.position), std::nullopt));
        const uint64_t r = b.add_link(
            link(t, JointType::R3, pose(v3(0, 0, 0)), body(body_shape.mass, v3(0, 0, 0), body_shape.principal)));
        velorin_core::model::Collider collider;
        collider.owner = velorin_core::model::collider::ColliderOwner::link(r);
        collider.shape = body_shape.shape;
        collider.material = m;
        b.push_collider(collider);
    }
    velorin_core::model::Options options = options_with(scene.timestep);
    options.solver_type = scene.solver_type;
    Model model = finish(std::move(b), options);
    if (scene.ground_field) {
        model.add_module(velorin_core::model::hfield::HFieldAssets(
            std::vector<velorin_core::model::hfield::HField>{*scene.ground_field}));
    }
    if (!scene.hulls.empty()) {
        velorin_core::model::asset::convex::RuntimeConvexHullIndex index;
        for (const auto& hull : scene.hulls) index.bounds.push_back({hull.aabb_min, hull.aabb_max});
        model.add_module(std::move(index));
    }
    if (!scene.sdfs.empty()) {
        velorin_core::model::asset::sdf::RuntimeSdfOctreeBounds index;
        for (const auto& field : scene.sdfs) index.bounds.push_back({field.mesh_bound.min, field.mesh_bound.max});
        model.add_module(std::move(index));
    }
    velorin_collision::install_contacts(model);
    auto& complex = model.get_mut<velorin_collision::low::model::ComplexLowCollisionShapes>();
    if (auto added = complex.add_hulls(scene.hulls); !added) velor_utils::fatal(added.error());
    if (auto added = complex.add_sdfs(scene.sdfs); !added) velor_utils::fatal(added.error());
    return model;
}

// The body's world position after the last step's forward kinematics.
inline Vec3 body_position(World& world, size_t k) {
    return world.data.get<velorin_core::data::GlobalTransforms>().transforms.at(2 * k + 2).position;
}

}  // namespace velorin_test
