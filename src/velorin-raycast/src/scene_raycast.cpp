#include "velorin_raycast/scene_raycast.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "phys_collision/height_field/height_field.hpp"
#include "phys_raycast/primitive_raycast.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin_broadphase/impls/model.hpp"
#include "velorin_collision/shape_conversion.hpp"
#include "velorin_core/data/collider_overrides.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/scene.hpp"

namespace velorin_raycast {

namespace {

namespace kind = phys_collision::shape_kind;
using korvane_math::Mat3;

// The dispatch shape as a ray-cast primitive; sizes were checked by the conversion.
struct ToPrimitive {
    std::optional<phys_geom::Primitive> operator()(const kind::Sphere& s) const { return phys_geom::Sphere{s.radius}; }
    std::optional<phys_geom::Primitive> operator()(const kind::Cuboid& s) const {
        return phys_geom::Cuboid{s.half_extents};
    }
    std::optional<phys_geom::Primitive> operator()(const kind::Capsule& s) const {
        return phys_geom::Capsule{s.half_height, s.radius};
    }
    std::optional<phys_geom::Primitive> operator()(const kind::Cylinder& s) const {
        return phys_geom::Cylinder{s.half_height, s.radius};
    }
    std::optional<phys_geom::Primitive> operator()(const kind::Ellipsoid& s) const {
        return phys_geom::Ellipsoid{s.semi_axes};
    }
    std::optional<phys_geom::Primitive> operator()(const kind::InfinitePlane&) const {
        return phys_geom::InfinitePlane{};
    }
    template <class Other>
    std::optional<phys_geom::Primitive> operator()(const Other&) const {
        return std::nullopt;
    }
};

std::optional<RaycastResult> cast(const velorin_core::model::Model& model,
                                  const velorin_core::data::InstanceState& data, const RaycastInfo& query,
                                  std::span<const uint64_t> excluded) {
    const auto& scene = model.get<velorin_core::model::LowPhyScene>();
    const auto& transforms = data.get<velorin_core::data::GlobalTransforms>().transforms;
    const auto* complex = model.try_get<velorin_collision::low::model::ComplexLowCollisionShapes>();
    // A world with its own collider shapes, poses and enabled flags is cast against them.
    const auto* records = data.try_get<velorin_core::data::ColliderAttrOverrides>();
    if (records != nullptr && records->colliders.size() != scene.colliders.size()) {
        velor_utils::fatal(fmt::format(fmt::runtime(velorin_broadphase::impls::model::kOverrideCount),
                                       records->colliders.size(), scene.colliders.size()));
    }
    std::optional<RaycastResult> best;
    for (uint64_t c = 0; c < scene.colliders.size(); ++c) {
        if (std::binary_search(excluded.begin(), excluded.end(), c)) continue;
        const velorin_core::model::Collider& collider = scene.colliders[c];
        const auto* own = records != nullptr ? &records->colliders[c] : nullptr;
        if (!(own != nullptr ? own->enabled : collider.enabled)) continue;
        const auto& shape = own != nullptr ? own->shape : collider.shape;
        const korvane_math::Quat& local_rotation = own != nullptr ? own->rotation : collider.rotation;
        const Vec3& local_translation = own != nullptr ? own->translation : collider.translation;
        const auto runtime = velorin_collision::runtime_shape(shape, scene.options_head, &model, complex);
        if (!runtime) continue;
        const auto primitive = std::visit(ToPrimitive{}, runtime->shape);
        const auto* field = std::get_if<kind::HeightField>(&runtime->shape);
        if (!primitive && field == nullptr) continue;
        const uint64_t frame =
            collider.owner.is_link() ? collider.owner.index : scene.links.size() + collider.owner.index;
        const auto& pose = transforms.at(frame);
        const Mat3 rotation = pose.rotation * (local_rotation * runtime->frame).rotation_matrix();
        const Vec3 position =
            pose.transform_point(local_translation + local_rotation.rotation_matrix() * runtime->centre);
        const phys_raycast::Ray local{korvane_math::transpose_mul(rotation, query.origin - position),
                                      korvane_math::transpose_mul(rotation, query.direction)};
        // Planes and height fields are surfaces for rays: hit from below as from above.
        const bool surface = field != nullptr || std::holds_alternative<phys_geom::InfinitePlane>(*primitive);
        const bool skip_inside = surface ? false : !query.enable_inside_hit;
        const phys_raycast::RayResult hit =
            field != nullptr ? complex->shapes.set<phys_collision::HeightField>()->raycast(
                                   field->id, local, skip_inside, query.max_distance)
                             : phys_raycast::raycast(*primitive, local, skip_inside, query.max_distance);
        if (!hit) continue;
        if (!best || hit->distance < best->distance) best = RaycastResult{c, hit->distance, rotation * hit->normal};
    }
    return best;
}

}  // namespace

std::optional<RaycastResult> cast_closest(const velorin_core::model::Model& model,
                                          const velorin_core::data::InstanceState& data, const RaycastInfo& query) {
    return cast(model, data, query, {});
}

std::optional<RaycastResult> cast_closest_filtered(const velorin_core::model::Model& model,
                                                   const velorin_core::data::InstanceState& data,
                                                   const RaycastInfo& query, std::span<const uint64_t> excluded) {
    return cast(model, data, query, excluded);
}

}  // namespace velorin_raycast
