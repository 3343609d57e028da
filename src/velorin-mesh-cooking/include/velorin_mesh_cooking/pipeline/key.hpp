#pragma once
// Keys under which cooked data is shared: the transform key of a mesh use
// (identity folded away) and the key by which the model compiler finds the
// instances of a geometry.

#include <cstddef>
#include <optional>
#include <string>

#include "korvane_scene_descriptor/mesh.hpp"

namespace velorin_mesh_cooking::pipeline::key {

using korvane_scene_descriptor::tools::affine_trans::LinearTransform;

// Absent for an absent or identity transform (exact comparisons, −0.0 equals
// 0.0; a NaN makes a key of its own); otherwise the transform unchanged.
std::optional<LinearTransform> mesh_transform_key(const std::optional<LinearTransform>& transform);

// Hash of the 3 x 3 matrix with −0.0 folded into 0.0, so that equal keys hash equally.
size_t hash_transform(const LinearTransform& transform);

struct MeshInstanceKey {
    std::string mesh_name;
    std::optional<LinearTransform> transform;
    bool sdf = false;

    bool operator==(const MeshInstanceKey&) const = default;
};

struct MeshInstanceKeyHash {
    size_t operator()(const MeshInstanceKey& key) const;
};

}  // namespace velorin_mesh_cooking::pipeline::key
