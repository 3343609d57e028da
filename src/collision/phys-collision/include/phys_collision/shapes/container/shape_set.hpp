#pragma once
// Shape sets: the bulky runtime shapes (convex hulls, distance fields, height
// fields) live in one generational set per kind, addressed by 64-bit shape
// ids (slot index low, generation high). A collider refers to its shape by
// id; the collision model keeps one set per kind in a ShapeContainer and asks
// any of them for boxes, ray casts or distances by id without knowing the kind.

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "phys_geom/bounding_box.hpp"
#include "phys_raycast/ray.hpp"
#include "velor_utils/any.hpp"
#include "velor_utils/fatal.hpp"
#include "vslab/slab.hpp"

namespace phys_collision {

using korvane_math::Vec3;
using phys_geom::Aabb3;

inline constexpr std::string_view kInvalidShapeId = "invalid shape id";

using ShapeId = uint64_t;

enum class PointContainment : uint8_t { Outside = 0, Inside = 1, OnSurface = 2 };

struct RadiusAndExpansion {
    float max_radius;
    float max_angular_expansion;
};

// The interface every set answers; one virtual call per query, never per lane.
class ShapeSetTrait : public velor_utils::any::AsAny {
public:
    virtual std::unique_ptr<ShapeSetTrait> clone_box() const = 0;
    velor_utils::any::AsAny& as_any() { return *this; }
    const velor_utils::any::AsAny& as_any() const { return *this; }

    virtual Aabb3 compute_aabb(ShapeId id) const = 0;
    virtual RadiusAndExpansion max_radius_and_max_angular_expansion(ShapeId id) const = 0;
    virtual phys_raycast::RayResult raycast(ShapeId id, const phys_raycast::Ray& ray, bool skip_inside,
                                            float max_distance) const = 0;
    // None where the kind has no answer (height fields).
    virtual std::optional<PointContainment> contains_point_with_threshold(ShapeId id, const Vec3& point,
                                                                          float threshold) const = 0;
    // None where the kind has no answer (hulls, height fields).
    virtual std::optional<float> signed_distance_to_point(ShapeId id, const Vec3& point) const = 0;
    virtual float compute_volume(ShapeId id) const = 0;
};

// T answers the queries above as members of the same names (without the id).
template <class T>
class ShapeSet final : public ShapeSetTrait {
public:
    velor_utils::TypeId type_key() const override { return velor_utils::type_id<ShapeSet<T>>(); }
    std::unique_ptr<ShapeSetTrait> clone_box() const override { return std::make_unique<ShapeSet<T>>(*this); }

    ShapeId insert(T shape) { return slab_.insert(std::move(shape)); }
    size_t len() const { return slab_.len(); }
    const T* find(ShapeId id) const { return slab_.get(id); }
    // Ids come only from the model that built the set: a stale one is a broken caller.
    const T& get(ShapeId id) const {
        const T* shape = slab_.get(id);
        if (shape == nullptr) velor_utils::fatal(kInvalidShapeId);
        return *shape;
    }

    Aabb3 compute_aabb(ShapeId id) const override { return get(id).compute_aabb(); }
    RadiusAndExpansion max_radius_and_max_angular_expansion(ShapeId id) const override {
        return get(id).max_radius_and_max_angular_expansion();
    }
    phys_raycast::RayResult raycast(ShapeId id, const phys_raycast::Ray& ray, bool skip_inside,
                                    float max_distance) const override {
        return get(id).raycast(ray, skip_inside, max_distance);
    }
    std::optional<PointContainment> contains_point_with_threshold(ShapeId id, const Vec3& point,
                                                                  float threshold) const override {
        return get(id).contains_point_with_threshold(point, threshold);
    }
    std::optional<float> signed_distance_to_point(ShapeId id, const Vec3& point) const override {
        return get(id).signed_distance_to_point(point);
    }
    float compute_volume(ShapeId id) const override { return get(id).compute_volume(); }

private:
    vslab::Slab<ShapeId, T> slab_;
};

}  // namespace phys_collision
