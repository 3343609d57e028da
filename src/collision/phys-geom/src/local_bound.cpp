/*
 * Computes local boxes for colliders and appends them to the caller's list. Primitive parameters
 * first pass through their validating constructors and then become a box symmetric about the
 * origin, while height fields, hulls and distance fields are looked up by id in the caller's
 * tables. Bad parameters come back as an error result with the list restored, whereas a bad id or
 * an absent table goes to the fatal handler.
 */
#include "phys_geom/local_bound.hpp"

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"

namespace phys_geom {
namespace {

Aabb3 symmetric(const Vec3& extent) { return Aabb3{-extent, extent}; }

// ±along on the shape axis, ±across on the two others.
Aabb3 axial(ShapeAxisSelector selector, float along, float across) {
    // All three components start as across, then one is overwritten: selector 2 with along 3 and
    // across 1 gives (1, 1, 3).
    Vec3 extent{{across, across, across}};
    extent[shape_axis(selector)] = along;
    return symmetric(extent);
}

Aabb3 stored_bound(std::optional<std::span<const Aabb3>> table, uint64_t id, std::string_view missing,
                   std::string_view invalid) {
    // The table must be known to exist before its size is read. The format text arrives as a
    // parameter, so fmt needs the runtime wrapper; both texts take the id as their one argument.
    if (!table) velor_utils::fatal(fmt::format(fmt::runtime(missing), id));
    if (id >= table->size()) velor_utils::fatal(fmt::format(fmt::runtime(invalid), id));
    return (*table)[id];
}

// A primitive collider is built through its validating constructor first.
ShapeResult<Primitive> primitive_of(const ColliderShape& shape) {
    using namespace collider_shape;
    // Each create returns a result of its own shape type; this widens it to Primitive and passes
    // the error text on unchanged.
    auto lift = [](auto result) -> ShapeResult<Primitive> {
        if (!result) return velor_utils::error(result.error());
        return Primitive(*result);
    };
    if (const auto* s = std::get_if<collider_shape::Sphere>(&shape)) return lift(phys_geom::Sphere::create(s->radius));
    if (const auto* s = std::get_if<collider_shape::Capsule>(&shape)) {
        return lift(phys_geom::Capsule::create(s->half_height, s->radius));
    }
    if (const auto* s = std::get_if<collider_shape::Cylinder>(&shape)) {
        return lift(phys_geom::Cylinder::create(s->half_height, s->radius));
    }
    if (const auto* s = std::get_if<collider_shape::Cuboid>(&shape)) {
        // Cuboid::create takes full edge lengths, so a stored half size of 0.5 goes in as 1 and
        // comes back as 0.5. Its error text therefore speaks of length.
        return lift(phys_geom::Cuboid::create(2.0f * s->half_extents));
    }
    if (const auto* s = std::get_if<collider_shape::Ellipsoid>(&shape)) {
        return lift(phys_geom::Ellipsoid::create(s->semi_axes));
    }
    // Reached for the plane, which has no parameters to check. The listing handles the shapes with
    // ids before calling here; a new alternative without its own branch would also end up as a
    // plane.
    return Primitive(phys_geom::InfinitePlane{});
}

}  // namespace

size_t shape_axis(ShapeAxisSelector selector) {
    if (selector == 1) return 1;
    if (selector == 2) return 2;
    return 0;
}

std::optional<Aabb3> local_aabb(const Primitive& shape, ShapeAxisSelector selector) {
    struct Visitor {
        ShapeAxisSelector selector;
        std::optional<Aabb3> operator()(const Sphere& s) const {
            return symmetric(Vec3{{s.radius, s.radius, s.radius}});
        }
        std::optional<Aabb3> operator()(const Capsule& s) const {
            // The round cap reaches one radius past the end of the segment: half_height 2 and
            // radius 1 give 3.
            return axial(selector, s.half_height + s.radius, s.radius);
        }
        std::optional<Aabb3> operator()(const Cylinder& s) const { return axial(selector, s.half_height, s.radius); }
        std::optional<Aabb3> operator()(const Cuboid& s) const { return symmetric(s.half_extents); }
        std::optional<Aabb3> operator()(const Ellipsoid& s) const { return symmetric(s.semi_axes); }
        std::optional<Aabb3> operator()(const InfinitePlane&) const { return std::nullopt; }
    };
    return std::visit(Visitor{selector}, shape);
}

ShapeResult<void> list_collider_local_bounds(std::span<const ColliderShape> colliders, uint64_t first_index,
                                             ShapeAxisSelector selector, const StoredBounds& stored,
                                             std::vector<ColliderLocalBound>& out) {
    // A failure shrinks the list back to this size, so records the caller already had survive.
    const size_t original_size = out.size();
    uint64_t index = first_index;
    for (const ColliderShape& shape : colliders) {
        std::optional<Aabb3> box;
        if (const auto* s = std::get_if<collider_shape::HeightField>(&shape)) {
            if (s->id >= stored.height_fields.size()) velor_utils::fatal(kInvalidHfieldId);
            box = stored.height_fields[s->id];
        } else if (const auto* s = std::get_if<collider_shape::ConvexHull>(&shape)) {
            box = stored_bound(stored.convex_hulls, s->id, kMissingHullIndex, kInvalidHullId);
        } else if (const auto* s = std::get_if<collider_shape::Sdf>(&shape)) {
            box = stored_bound(stored.sdf_octrees, s->id, kMissingSdfIndex, kInvalidSdfId);
        } else {
            ShapeResult<Primitive> primitive = primitive_of(shape);
            if (!primitive) {
                out.resize(original_size);
                return velor_utils::error(primitive.error());
            }
            box = local_aabb(*primitive, selector);
        }
        if (box) {
            out.push_back(ColliderLocalBound{index, box->min, box->max, false});
        } else {
            // The plane still gets a record, which keeps the new records in step with the
            // colliders.
            out.push_back(ColliderLocalBound{index, Vec3::zero(), Vec3::zero(), true});
        }
        ++index;
    }
    return {};
}

}  // namespace phys_geom
