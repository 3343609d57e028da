/*
 * Works out what has to be cooked for a scene. Colliding geometries are first reduced to distinct
 * items, and each item is then looked up in the registrations and expanded into its asset's mesh
 * ids. Requests with equal transform, mesh id and policy are merged, and items refer to them by
 * index, so a shape needed in several places is cooked once.
 */
#include "velorin_mesh_cooking/pipeline/request.hpp"

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"

namespace velorin_mesh_cooking::pipeline {

namespace {
inline constexpr char kMissingVariantSet[] = "missing validated mesh variant set {}";
inline constexpr char kMeshShapeName[] = "Mesh";
}  // namespace

// Presence is compared before value, so a missing transform and an explicit identity count as
// different configs, although mesh_transform_key() treats them alike.
bool same_config(const CookingConfig& a, const CookingConfig& b) {
    if (a.policy != b.policy) return false;
    if (a.transform.translation.has_value() != b.transform.translation.has_value()) return false;
    if (a.transform.translation && *a.transform.translation != *b.transform.translation) return false;
    if (a.transform.linear.has_value() != b.transform.linear.has_value()) return false;
    return !a.transform.linear || *a.transform.linear == *b.transform.linear;
}

namespace request {

std::optional<LinearTransform> combine_transforms(const std::optional<LinearTransform>& asset,
                                                  const std::optional<LinearTransform>& geometry) {
    // If both are missing, the key function gets nullopt and returns it.
    if (!asset) return key::mesh_transform_key(geometry);
    if (!geometry) return key::mesh_transform_key(asset);
    // Scale by scale stays a scale; a product whose off-diagonal entries
    // vanish becomes one.
    const LinearTransform product = *asset * *geometry;
    // Transforms that cancel out, such as scales of 2 and 0.5, give the identity and therefore
    // nullopt, which lets them share a request with the untransformed mesh.
    return key::mesh_transform_key(product.is_scale() ? product : LinearTransform::from_matrix(product.matrix()));
}

velor_utils::Result<CollectedRequests, error::MeshCookingError> collect_mesh_cook_requests(
    const Registrations& registrations, const CookingScene& scene) {
    // Items: distinct (mesh name, transform key, sdf) in the order first met.
    std::vector<key::MeshInstanceKey> items;
    std::unordered_set<key::MeshInstanceKey, key::MeshInstanceKeyHash> seen;
    auto add_item = [&](key::MeshInstanceKey item) {
        // The set gets a copy, so the item is still whole when it is moved. The set finds
        // duplicates, while the vector keeps an order that does not depend on hashing.
        if (seen.insert(item).second) items.push_back(std::move(item));
    };
    for (const CollisionGeometry& geometry : scene.geometries) {
        // A geometry with both masks at zero still takes part if a contact pair names it.
        const bool collides = geometry.collide_group != 0 || geometry.collide_with != 0 ||
                              (geometry.name && scene.contact_pair_geometry_names.contains(*geometry.name));
        if (!collides) continue;
        if (geometry.shape != CollisionGeometry::Shape::Other) {
            if (!geometry.mesh) return velor_utils::error(error::MeshCookingError::mesh_path_not_specified());
            add_item({*geometry.mesh, key::mesh_transform_key(geometry.mesh_transform),
                      geometry.shape == CollisionGeometry::Shape::Sdf});
        }
        // Checked for any shape, so one geometry can add its own mesh as well as a variant set.
        if (geometry.mesh_variant_set) {
            const auto set = scene.mesh_variant_sets.find(*geometry.mesh_variant_set);
            if (set == scene.mesh_variant_sets.end())
                velor_utils::fatal(fmt::format(kMissingVariantSet, *geometry.mesh_variant_set));
            // Variants carry no transform and no SDF flag, so only the transform registered for
            // their asset applies to them.
            for (const std::string& mesh : set->second) add_item({mesh, std::nullopt, false});
        }
    }

    struct RequestKey {
        std::optional<LinearTransform> transform;
        size_t mesh_id;
        MeshCollisionCookPolicy policy;
        bool operator==(const RequestKey&) const = default;
    };
    struct RequestKeyHash {
        size_t operator()(const RequestKey& k) const {
            // Uses only fields that the defaulted comparison also covers, so equal keys hash
            // alike.
            size_t hash = k.mesh_id * 0x9E3779B97F4A7C15ull + size_t(k.policy);
            return k.transform ? hash ^ (key::hash_transform(*k.transform) << 1) : hash;
        }
    };
    std::unordered_map<RequestKey, size_t, RequestKeyHash> request_index;
    CollectedRequests collected;
    for (const key::MeshInstanceKey& item : items) {
        const auto registration = registrations.find(item.mesh_name);
        if (registration == registrations.end()) {
            return velor_utils::error(error::MeshCookingError::unregistered_source(item.mesh_name));
        }
        MeshCollisionCookPolicy policy = registration->second.policy;
        // An SDF shape overrides the registered policy. The reverse is an error: an asset
        // registered as Sdf offers no convex shape for a geometry that asks for one.
        if (item.sdf) {
            policy = MeshCollisionCookPolicy::Sdf;
        } else if (policy == MeshCollisionCookPolicy::Sdf) {
            return velor_utils::error(
                error::MeshCookingError::incompatible_convex_path(kMeshShapeName, item.mesh_name, policy));
        }
        const auto combined = combine_transforms(registration->second.info.transform.linear, item.transform);
        std::vector<size_t> indices;
        for (size_t mesh_id : registration->second.info.mesh_ids) {
            const RequestKey request_key{combined, mesh_id, policy};
            // A new key takes the next free index, read before the push; a known key keeps its old
            // one. If one item creates requests 0 and 1, a later item with equal keys gets 0 and 1
            // again.
            auto [at, inserted] = request_index.try_emplace(request_key, collected.requests.size());
            if (inserted) collected.requests.push_back({item.mesh_name, combined, mesh_id, policy});
            indices.push_back(at->second);
        }
        // Added even if the item created no request of its own, so its key can still be resolved
        // after cooking.
        collected.instance_requests.emplace_back(item, std::move(indices));
    }
    return collected;
}

}  // namespace request
}  // namespace velorin_mesh_cooking::pipeline
