/*
 * Casts a world-space ray against one collider shape by moving the ray into the shape's own frame,
 * where the primitive and asset casts work. ray_cast turns the model shape into a runtime shape,
 * builds the local ray and lets CastLocal pick the cast for the shape's kind. Only the normal has
 * to be turned back, since a rigid motion keeps distances.
 */
#include "velorin_raycast/shape_raycast.hpp"

#include <variant>

#include "phys_collision/height_field/height_field.hpp"
#include "phys_collision/sdf/sdf_shape.hpp"
#include "phys_collision/shapes/convex_hull/convex_hull.hpp"
#include "phys_raycast/primitive_raycast.hpp"
#include "velorin_collision/shape_conversion.hpp"

namespace velorin_raycast {

namespace {

namespace kind = phys_collision::shape_kind;
using phys_raycast::Ray;
using phys_raycast::RayResult;

// One runtime shape in its own frame.
struct CastLocal {
    const velorin_collision::low::model::ComplexLowCollisionShapes* complex;
    // Held by reference, so the visitor must not outlive the local ray; ray_cast uses it within a
    // single std::visit.
    const Ray& ray;
    bool solid;
    float max_distance;

    RayResult operator()(const kind::Sphere& s) const { return primitive(phys_geom::Sphere{s.radius}); }
    RayResult operator()(const kind::Cuboid& s) const { return primitive(phys_geom::Cuboid{s.half_extents}); }
    RayResult operator()(const kind::Capsule& s) const {
        return primitive(phys_geom::Capsule{s.half_height, s.radius});
    }
    RayResult operator()(const kind::Cylinder& s) const {
        return primitive(phys_geom::Cylinder{s.half_height, s.radius});
    }
    RayResult operator()(const kind::Ellipsoid& s) const { return primitive(phys_geom::Ellipsoid{s.semi_axes}); }
    // `solid` is not passed on: a plane is a surface that can be hit from either side, whatever
    // the caller's inside-hit setting.
    RayResult operator()(const kind::InfinitePlane&) const {
        return phys_raycast::raycast(phys_geom::InfinitePlane{}, ray, false, max_distance);
    }
    // An id with no stored hull counts as a miss, not as an error.
    RayResult operator()(const kind::ConvexHull& s) const {
        const auto* hull = find<phys_collision::ConvexHull>(s.id);
        return hull != nullptr ? hull->raycast(ray, solid, max_distance) : std::nullopt;
    }
    RayResult operator()(const kind::Sdf& s) const {
        const auto* field = find<phys_collision::SdfShape>(s.id);
        return field != nullptr ? field->raycast(ray, solid, max_distance) : std::nullopt;
    }
    // Cast as a surface like the plane, so a ray starting below the ground still hits it from
    // underneath.
    RayResult operator()(const kind::HeightField& s) const {
        const auto* field = find<phys_collision::HeightField>(s.id);
        return field != nullptr ? field->raycast(ray, false, max_distance) : std::nullopt;
    }

    RayResult primitive(const phys_geom::Primitive& shape) const {
        return phys_raycast::raycast(shape, ray, solid, max_distance);
    }
    // Gives null when there is no shape store, no set for this type or no such id, and the callers
    // turn each of these into a miss.
    template <class T>
    const T* find(phys_collision::ShapeId id) const {
        if (complex == nullptr) return nullptr;
        const auto* set = complex->shapes.set<T>();
        return set != nullptr ? set->find(id) : nullptr;
    }
};

}  // namespace

RayResult ray_cast(const velorin_core::model::collider::Shape& shape, const velorin_core::model::Model& model,
                   const velorin_collision::low::model::ComplexLowCollisionShapes* complex,
                   const korvane_math::spatial::PluckerTransform& pose, uint64_t shape_axis, const Ray& ray, bool solid,
                   float max_distance) {
    // A shape that has no runtime form cannot be hit.
    const auto runtime = velorin_collision::runtime_shape(shape, shape_axis, &model, complex);
    if (!runtime) return std::nullopt;
    const korvane_math::Mat3 rotation = pose.rotation * runtime->frame.rotation_matrix();
    const korvane_math::Vec3 position = pose.transform_point(runtime->centre);
    // The transpose undoes the rotation. The origin is shifted by the position before it is
    // turned, but the direction is only turned, so its length stays the same and max_distance
    // holds in both frames.
    const Ray local{korvane_math::transpose_mul(rotation, ray.origin - position),
                    korvane_math::transpose_mul(rotation, ray.direction)};
    RayResult hit = std::visit(CastLocal{complex, local, solid, max_distance}, runtime->shape);
    if (hit) hit->normal = rotation * hit->normal;
    return hit;
}

}  // namespace velorin_raycast
