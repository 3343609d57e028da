/*
 * Carries a failure of the cooking pipeline as one flat value: a kind, three texts, a mesh id and
 * a policy. Static factories build it, one for each kind, filling the fields that kind has data
 * for and leaving the others empty or zero. Read the kind first, since it decides which other
 * fields mean anything.
 */
#pragma once
// The errors of the cooking pipeline.

#include <cstddef>
#include <cstdint>
#include <string>

#include "korvane_scene_descriptor/mesh.hpp"

namespace velorin_mesh_cooking::pipeline::error {

using korvane_scene_descriptor::mesh::MeshCollisionCookPolicy;

inline constexpr char kMeshPathNotSpecified[] = "mesh path is not specified";

struct MeshCookingError {
    enum class Kind : uint8_t {
        UnregisteredSource,
        ConflictingCookingConfig,
        Canonicalize,
        InvalidCookedHulls,
        UnsupportedPolicy,
        IncompatibleConvexPath,
        SingleConvexFallback,
        SdfCook,
        MeshPathNotSpecified,  // a mesh or distance-field geometry that names no mesh
    };
    // The factories initialise by position, so this field order is part of their code; swapping
    // two of the strings would still compile and silently mix up the texts.
    Kind kind;
    std::string source;  // asset name, or the mesh named by the message
    std::string detail;  // submesh name, shape name
    std::string message;
    // Set by invalid_cooked_hulls alone. Zero is also the id of the first canonical mesh, so it
    // can't serve as a "no mesh" mark.
    size_t mesh_id = 0;
    MeshCollisionCookPolicy policy = MeshCollisionCookPolicy::Default;

    static MeshCookingError unregistered_source(std::string source) {
        return {Kind::UnregisteredSource, std::move(source), {}, {}, 0, {}};
    }
    static MeshCookingError conflicting_config(std::string source) {
        return {Kind::ConflictingCookingConfig, std::move(source), {}, {}, 0, {}};
    }
    static MeshCookingError canonicalize(std::string source, std::string submesh, std::string message) {
        return {Kind::Canonicalize, std::move(source), std::move(submesh), std::move(message), 0, {}};
    }
    static MeshCookingError invalid_cooked_hulls(size_t mesh_id, std::string message) {
        return {Kind::InvalidCookedHulls, {}, {}, std::move(message), mesh_id, {}};
    }
    static MeshCookingError unsupported_policy(MeshCollisionCookPolicy policy, std::string source) {
        return {Kind::UnsupportedPolicy, std::move(source), {}, {}, 0, policy};
    }
    // Arguments run shape first, but the shape lands in detail: ("box", "arm", p) gives source
    // "arm" and detail "box".
    static MeshCookingError incompatible_convex_path(std::string shape, std::string source,
                                                     MeshCollisionCookPolicy policy) {
        return {Kind::IncompatibleConvexPath, std::move(source), std::move(shape), {}, 0, policy};
    }
    static MeshCookingError single_convex_fallback(std::string mesh, std::string message) {
        return {Kind::SingleConvexFallback, std::move(mesh), {}, std::move(message), 0, {}};
    }
    static MeshCookingError sdf_cook(std::string mesh, std::string message) {
        return {Kind::SdfCook, std::move(mesh), {}, std::move(message), 0, {}};
    }
    static MeshCookingError mesh_path_not_specified() { return {Kind::MeshPathNotSpecified, {}, {}, {}, 0, {}}; }

    std::string display() const;
};

}  // namespace velorin_mesh_cooking::pipeline::error
