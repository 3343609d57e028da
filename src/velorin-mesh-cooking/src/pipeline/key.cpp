#include "velorin_mesh_cooking/pipeline/key.hpp"

#include <bit>
#include <functional>

namespace velorin_mesh_cooking::pipeline::key {

namespace {
constexpr korvane_scene_descriptor::assets::Matrix3 kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};
}

std::optional<LinearTransform> mesh_transform_key(const std::optional<LinearTransform>& transform) {
    if (!transform || transform->matrix() == kIdentity) return std::nullopt;
    return transform;
}

size_t hash_transform(const LinearTransform& transform) {
    size_t hash = 0x84222325;
    for (float value : transform.matrix()) {
        const uint32_t bits = value == 0.0f ? 0u : std::bit_cast<uint32_t>(value);
        hash = (hash ^ bits) * 0x100000001B3ull;
    }
    return hash;
}

size_t MeshInstanceKeyHash::operator()(const MeshInstanceKey& key) const {
    size_t hash = std::hash<std::string>{}(key.mesh_name) ^ (key.mesh_name.size() * 0x9E3779B97F4A7C15ull);
    hash = hash * 31 + (key.sdf ? 1 : 0);
    if (key.transform) hash = hash * 131 + hash_transform(*key.transform);
    return hash;
}

}  // namespace velorin_mesh_cooking::pipeline::key
