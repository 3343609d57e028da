#pragma once
// What the cooking run is asked for: the collision geometries of a scene,
// each mesh use turned into a request per distinct (canonical mesh, combined
// transform, policy).

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "korvane_scene_descriptor/mesh.hpp"
#include "velor_utils/result.hpp"
#include "velorin_mesh_cooking/pipeline/error.hpp"
#include "velorin_mesh_cooking/pipeline/key.hpp"

namespace velorin_mesh_cooking::pipeline {

using korvane_scene_descriptor::mesh::MeshCollisionCookPolicy;
using korvane_scene_descriptor::tools::affine_trans::AffineTransform;
using korvane_scene_descriptor::tools::affine_trans::LinearTransform;

// How a geometry takes part in cooking. The model compiler lists the scene's
// geometries in visiting order: the world's own, then every body's links in
// depth-first pre-order, each link's geometries in order.
struct CollisionGeometry {
    enum class Shape : uint8_t { Mesh, Sdf, Other };
    std::optional<std::string> name;
    Shape shape = Shape::Other;
    std::optional<std::string> mesh;
    std::optional<std::string> mesh_variant_set;
    std::optional<LinearTransform> mesh_transform;
    uint32_t collide_group = 0;
    uint32_t collide_with = 0;
};

struct CookingScene {
    std::vector<CollisionGeometry> geometries;
    std::unordered_set<std::string> contact_pair_geometry_names;
    std::unordered_map<std::string, std::vector<std::string>> mesh_variant_sets;  // set name -> mesh names
};

// The cooking configuration of a mesh asset.
struct CookingConfig {
    AffineTransform transform;
    MeshCollisionCookPolicy policy = MeshCollisionCookPolicy::Default;
};
bool same_config(const CookingConfig& a, const CookingConfig& b);

namespace source {

struct MeshSourceInfo {
    std::vector<size_t> mesh_ids;  // in order of first registration, no repetition
    AffineTransform transform;
};

}  // namespace source

namespace request {

struct Registration {
    source::MeshSourceInfo info;
    MeshCollisionCookPolicy policy;
};
using Registrations = std::map<std::string, Registration>;

struct MeshCookRequest {
    std::string source;  // the asset of the first geometry that asked for it
    std::optional<LinearTransform> transform;
    size_t mesh_id;
    MeshCollisionCookPolicy policy;
};

struct CollectedRequests {
    std::vector<MeshCookRequest> requests;
    // Instance keys in the order first met, each with its request indices.
    std::vector<std::pair<key::MeshInstanceKey, std::vector<size_t>>> instance_requests;
};

// A × G, row-major; identity is absent, a diagonal product a scale.
std::optional<LinearTransform> combine_transforms(const std::optional<LinearTransform>& asset,
                                                  const std::optional<LinearTransform>& geometry);

velor_utils::Result<CollectedRequests, error::MeshCookingError> collect_mesh_cook_requests(
    const Registrations& registrations, const CookingScene& scene);

}  // namespace request
}  // namespace velorin_mesh_cooking::pipeline
