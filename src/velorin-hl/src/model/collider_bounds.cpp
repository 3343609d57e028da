/*
 * Turns a model's colliders into local bounding boxes by handing them one at a time to the
 * geometry library's bound listing. Primitive shapes carry their own sizes, while height fields,
 * convex hulls and SDFs carry an index into box tables gathered from the model beforehand. A size
 * check shared with that pass lets a disabled collider of unusable size become a point box instead
 * of failing the whole model.
 */
#include "velorin_hl/model/collider_bounds.hpp"

#include <algorithm>
#include <optional>
#include <span>

#include "velorin_core/model/asset/convex.hpp"
#include "velorin_core/model/asset/sdf.hpp"
#include "velorin_core/model/hfield.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_core/model/scene.hpp"

namespace velorin_hl::model::collider_bounds {

namespace {

namespace core = velorin_core::model::collider;
namespace listing = phys_geom::collider_shape;
using korvane_math::Vec3;

std::vector<phys_geom::Aabb3> boxes(const std::vector<core::Aabb>& table) {
    std::vector<phys_geom::Aabb3> out;
    out.reserve(table.size());
    for (const core::Aabb& box : table) out.push_back(phys_geom::Aabb3{box.min, box.max});
    return out;
}

}  // namespace

phys_geom::ColliderShape listing_shape(const core::Shape& shape) {
    return std::visit(
        [](const auto& s) -> phys_geom::ColliderShape {
            using T = std::decay_t<decltype(s)>;
            // The last three shapes pass on only an index, which the listing resolves against the
            // StoredBounds given with it. A new alternative in core::Shape needs a branch of its
            // own here, as the lambda has no return after the last one.
            if constexpr (std::is_same_v<T, core::shape::Sphere>) return listing::Sphere{s.radius};
            if constexpr (std::is_same_v<T, core::shape::Cylinder>) return listing::Cylinder{s.half_height, s.radius};
            if constexpr (std::is_same_v<T, core::shape::Capsule>) return listing::Capsule{s.half_height, s.radius};
            if constexpr (std::is_same_v<T, core::shape::Cuboid>) return listing::Cuboid{s.half_extents};
            if constexpr (std::is_same_v<T, core::shape::Ellipsoid>) return listing::Ellipsoid{s.half_extents};
            if constexpr (std::is_same_v<T, core::shape::InfinitePlane>) return listing::InfinitePlane{};
            if constexpr (std::is_same_v<T, core::shape::HField>) return listing::HeightField{s.index};
            if constexpr (std::is_same_v<T, core::shape::ConvexHull>) return listing::ConvexHull{s.index};
            if constexpr (std::is_same_v<T, core::shape::Sdf>) return listing::Sdf{s.index};
        },
        shape);
}

velor_utils::Result<void, std::string> check_size(const core::Shape& shape) {
    const auto tag = core::shape_tag(shape);
    // Indexed shapes pass at once: their extents lie in asset tables, and the empty StoredBounds
    // used below could not resolve them.
    if (tag == core::ShapeTag::HField || tag == core::ShapeTag::ConvexHull || tag == core::ShapeTag::Sdf) return {};
    const phys_geom::ColliderShape one[1] = {listing_shape(shape)};
    std::vector<phys_geom::ColliderLocalBound> bound;
    bound.reserve(1);
    // Only success or the error text matters here, so the bound is thrown away and the collider
    // index and axis selector are plain zeros.
    return phys_geom::list_collider_local_bounds(one, 0, 0, phys_geom::StoredBounds{}, bound);
}

velor_utils::Result<std::vector<phys_geom::ColliderLocalBound>, std::string> collider_local_bounds(
    const velorin_core::model::Model& model) {
    const auto& scene = model.get<velorin_core::model::LowPhyScene>();
    const auto& hfields = model.modules().query_ref<velorin_core::model::hfield::HFieldAssets>();
    std::vector<phys_geom::Aabb3> field_boxes;
    field_boxes.reserve(hfields.assets.size());
    for (const auto& field : hfields.assets) {
        field_boxes.push_back(phys_geom::Aabb3{field.local_box.min, field.local_box.max});
    }
    // Declared outside the branches because the spans in stored point into these vectors until the
    // loop ends. The optional keeps a model without a hull or octree table apart from one whose
    // table is empty.
    std::optional<std::vector<phys_geom::Aabb3>> hull_boxes, sdf_boxes;
    if (const auto* hulls = model.try_get<velorin_core::model::asset::convex::RuntimeConvexHullIndex>()) {
        hull_boxes = boxes(hulls->bounds);
    }
    if (const auto* octrees = model.try_get<velorin_core::model::asset::sdf::RuntimeSdfOctreeBounds>()) {
        sdf_boxes = boxes(octrees->bounds);
    }
    phys_geom::StoredBounds stored{field_boxes, std::nullopt, std::nullopt};
    if (hull_boxes) stored.convex_hulls = std::span<const phys_geom::Aabb3>(*hull_boxes);
    if (sdf_boxes) stored.sdf_octrees = std::span<const phys_geom::Aabb3>(*sdf_boxes);

    // 0, 1, 2 name x, y, z; any larger value reads as 3, which the listing takes for x.
    const auto selector = static_cast<phys_geom::ShapeAxisSelector>(std::min<uint64_t>(scene.options_head, 3));
    std::vector<phys_geom::ColliderLocalBound> bounds;
    bounds.reserve(scene.colliders.size());
    for (uint64_t c = 0; c < scene.colliders.size(); ++c) {
        const auto& collider = scene.colliders[c];
        // A disabled slot that pads a mesh-variant span holds a sphere of
        // radius 0, never used while disabled: its box is the point at its origin.
        if (!collider.enabled && !check_size(collider.shape)) {
            bounds.push_back(phys_geom::ColliderLocalBound{c, Vec3::zero(), Vec3::zero(), false});
            continue;
        }
        const phys_geom::ColliderShape one[1] = {listing_shape(collider.shape)};
        // The first collider that cannot be listed ends the pass with its error, and the bounds
        // gathered so far are dropped. An enabled collider of bad size ends up here, since the
        // point box above is for disabled ones.
        if (auto listed = phys_geom::list_collider_local_bounds(one, c, selector, stored, bounds); !listed) {
            return velor_utils::error(listed.error());
        }
    }
    return bounds;
}

}  // namespace velorin_hl::model::collider_bounds
