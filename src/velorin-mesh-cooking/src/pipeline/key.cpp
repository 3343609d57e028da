/*
 * Brings mesh transforms into one form for use in keys and hashes the keys built from them.
 */
#include "velorin_mesh_cooking/pipeline/key.hpp"

#include <bit>
#include <functional>

namespace velorin_mesh_cooking::pipeline::key {

namespace {
constexpr korvane_scene_descriptor::Mat3 kIdentity = korvane_scene_descriptor::Mat3::identity();
}

std::optional<LinearTransform> mesh_transform_key(const std::optional<LinearTransform>& transform) {
    // Identity becomes nullopt, so a mesh with an explicit identity and one with no transform
    // share a key.
    if (!transform || transform->matrix() == kIdentity) return std::nullopt;
    return transform;
}

size_t hash_transform(const LinearTransform& transform) { return hash_value(transform); }

// Whatever is hashed here must also take part in key equality, or equal keys could land in
// different buckets.
size_t MeshInstanceKeyHash::operator()(const MeshInstanceKey& key) const {
    size_t hash = std::hash<std::string>{}(key.mesh_name) ^ (key.mesh_name.size() * 0x9E3779B97F4A7C15ull);
    hash = hash * 31 + (key.sdf ? 1 : 0);
    if (key.transform) hash = hash * 131 + hash_transform(*key.transform);
    return hash;
}

}  // namespace velorin_mesh_cooking::pipeline::key
