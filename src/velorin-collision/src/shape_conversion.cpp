/*
 * Turns a scene collider shape into the runtime shape used for collision, or into nothing when its
 * dimensions or its asset index can't be used. The entry point visits the shape variant with a
 * short-lived functor that carries the long axis and the two asset sources, and the overload for
 * the held alternative does the checking and building. Runtime capsules, cylinders, planes and
 * height fields are built around local y, so these also get a rotation onto the scene's axis.
 * Nothing is cached between calls.
 */
#include "velorin_collision/shape_conversion.hpp"

#include <cmath>
#include <numbers>

#include "velorin_core/model/hfield.hpp"

namespace velorin_collision {

namespace {

namespace scene_shape = velorin_core::model::collider::shape;
namespace kind = phys_collision::shape_kind;
using korvane_math::Quat;
using korvane_math::Vec3;

// The finiteness test is there for infinity, which would pass the comparison; NaN fails either
// way.
bool positive(float value) { return std::isfinite(value) && value > 0.0f; }
bool positive(const Vec3& v) { return positive(v[0]) && positive(v[1]) && positive(v[2]); }

// The rotation taking local y onto the given axis (0 x, 1 y, 2 z).
Quat y_onto(uint64_t axis) {
    constexpr float kQuarter = 0.5f * std::numbers::pi_v<float>;
    // The signs differ because a positive quarter turn about z takes y to -x, while one about x
    // takes y to +z.
    if (axis == 0) return Quat::from_axis_angle(Vec3::unit(2), -kQuarter);
    if (axis == 2) return Quat::from_axis_angle(Vec3::unit(0), kQuarter);
    // Axis 1 needs no turn, and a value above 2 also ends here, treated as y.
    return Quat::identity();
}

struct Convert {
    uint64_t long_axis;
    const velorin_core::model::Model* model;
    const velorin_collision::low::model::ComplexLowCollisionShapes* complex;
    std::optional<RuntimeShape> operator()(const scene_shape::Sphere& s) const {
        if (!positive(s.radius)) return std::nullopt;
        return RuntimeShape{kind::Sphere{s.radius}};
    }
    std::optional<RuntimeShape> operator()(const scene_shape::Cuboid& s) const {
        if (!positive(s.half_extents)) return std::nullopt;
        return RuntimeShape{kind::Cuboid{s.half_extents}};
    }
    std::optional<RuntimeShape> operator()(const scene_shape::Ellipsoid& s) const {
        if (!positive(s.half_extents)) return std::nullopt;
        return RuntimeShape{kind::Ellipsoid{s.half_extents}};
    }
    std::optional<RuntimeShape> operator()(const scene_shape::Capsule& s) const {
        // Unlike a cylinder, a capsule may have a half height of 0: its two caps then meet as a
        // sphere.
        if (!positive(s.radius) || !(std::isfinite(s.half_height) && s.half_height >= 0.0f)) return std::nullopt;
        return RuntimeShape{kind::Capsule{s.half_height, s.radius}, y_onto(long_axis)};
    }
    std::optional<RuntimeShape> operator()(const scene_shape::Cylinder& s) const {
        if (!positive(s.radius) || !positive(s.half_height)) return std::nullopt;
        return RuntimeShape{kind::Cylinder{s.half_height, s.radius}, y_onto(long_axis)};
    }
    std::optional<RuntimeShape> operator()(const scene_shape::InfinitePlane&) const {
        // Fixed to z whatever the long axis is, so the normal points up local +z.
        return RuntimeShape{kind::InfinitePlane{}, y_onto(2)};
    }
    std::optional<RuntimeShape> operator()(const scene_shape::HField& s) const {
        // The entry itself is tested as well as the index, since a slot in the list can be empty.
        if (model == nullptr || complex == nullptr || s.index >= complex->hfields.size() ||
            !complex->hfields[s.index]) {
            return std::nullopt;
        }
        const auto& box = model->get<velorin_core::model::hfield::HFieldAssets>().assets.at(s.index).local_box;
        // Midpoint of the asset's box in x and y: bounds of -1 and 3 give 1. The z offset stays 0,
        // so heights aren't recentred.
        const Vec3 centre{{0.5f * (box.min[0] + box.max[0]), 0.5f * (box.min[1] + box.max[1]), 0.0f}};
        return RuntimeShape{kind::HeightField{*complex->hfields[s.index]}, y_onto(2), centre};
    }
    std::optional<RuntimeShape> operator()(const scene_shape::ConvexHull& s) const {
        if (complex == nullptr || s.index >= complex->convex_hulls.size()) return std::nullopt;
        return RuntimeShape{kind::ConvexHull{complex->convex_hulls[s.index]}};
    }
    std::optional<RuntimeShape> operator()(const scene_shape::Sdf& s) const {
        if (complex == nullptr || s.index >= complex->sdfs.size()) return std::nullopt;
        return RuntimeShape{kind::Sdf{complex->sdfs[s.index]}};
    }
};

}  // namespace

// Both pointers may be null for primitive shapes. Hulls and SDFs need the complex shapes, and
// height fields need the model too; without them the result is empty.
std::optional<RuntimeShape> runtime_shape(const velorin_core::model::collider::Shape& shape, uint64_t long_axis,
                                          const velorin_core::model::Model* model,
                                          const low::model::ComplexLowCollisionShapes* complex) {
    return std::visit(Convert{long_axis, model, complex}, shape);
}

}  // namespace velorin_collision
