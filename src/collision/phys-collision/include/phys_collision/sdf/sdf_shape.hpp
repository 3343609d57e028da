#pragma once
// The collision shape of a cooked distance field: containment, distance, a
// sphere-tracing ray cast and the expansion bound.

#include <optional>
#include <utility>

#include "phys_collision/sdf/sdf_field.hpp"
#include "phys_collision/shapes/container/shape_set.hpp"

namespace phys_collision {

struct RayParameter {
    float t;
    float distance;
};

class SdfShape {
public:
    SdfOctreeField field;
    float volume;  // of the field's root box (0 for an inverted box)

    static SdfShape create(SdfOctreeField field);

    Aabb3 compute_aabb() const { return field.octree.root; }
    RadiusAndExpansion max_radius_and_max_angular_expansion() const;
    phys_raycast::RayResult raycast(const phys_raycast::Ray& ray, bool skip_inside, float max_distance) const;
    std::optional<PointContainment> contains_point_with_threshold(const Vec3& point, float threshold) const;
    // The field's value; outside the domain the distance to the root box; 0 on other errors.
    std::optional<float> signed_distance_to_point(const Vec3& point) const;
    float compute_volume() const { return volume; }

private:
    SdfShape(SdfOctreeField field, float volume) : field(std::move(field)), volume(volume) {}
};

// Steps of the ray cast, exposed for their own tests.
std::optional<RayParameter> bisect_bracket(const SdfField& field, const phys_raycast::Ray& ray, float t_lo, float d_lo,
                                           float t_hi, float d_hi);
phys_raycast::RayResult finish_raycast(const SdfField& field, const phys_raycast::Ray& ray, float t);

}  // namespace phys_collision
