#pragma once
// The cooking run of one model compilation: sub-meshes are registered and
// canonicalised once per canonical path, then every collision use of a mesh
// is cooked once per (canonical mesh, combined transform, policy) into
// convex parts, one hull, a box fallback or a signed-distance field.
//
//   MeshCookingBuilder builder;
//   for each sub-mesh: id = builder.canonicalize(canonical_path(asset_path, submesh), asset, submesh, data);
//                      builder.register_source_mesh(asset, *id, config);
//   auto cooked = std::move(builder).build(scene, options, progress);

#include <functional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "korvane_scene_descriptor/mesh.hpp"
#include "velor_utils/result.hpp"
#include "velorin_mesh_cooking/pipeline/artifact.hpp"
#include "velorin_mesh_cooking/pipeline/request.hpp"
#include "velorin_mesh_cooking/toolkit/canonical_mesh.hpp"
#include "velorin_mesh_cooking/toolkit/coacd.hpp"
#include "velorin_mesh_cooking/toolkit/diag.hpp"

namespace velorin_mesh_cooking::pipeline {

using korvane_scene_descriptor::mesh::AssetPath;
using korvane_scene_descriptor::mesh::MeshData;
using toolkit::canonical_mesh::CanonicalMesh;

// Hashes the shown form; equality still tells a file from a memory buffer.
struct AssetPathHash {
    size_t operator()(const AssetPath& path) const { return std::hash<std::string>{}(display(path)); }
};

// The same location with the in-file mesh as its sub-asset.
AssetPath canonical_path(AssetPath path, const std::string& submesh);

namespace source {
struct CanonicalMeshSet {
    std::vector<CanonicalMesh> meshes;  // by canonical mesh id
    std::unordered_map<std::string, MeshSourceInfo> sources;
};
}  // namespace source

struct CookingOptions {
    toolkit::coacd::CoACDConfig coacd_strategy;
    uint32_t runtime_max_convex_hulls_per_mesh = 32;
    // Absent: our decomposition (tests hand in fixed parts).
    const toolkit::coacd::ConvexDecomposer* decomposer = nullptr;
    velorin_sdf_cooking::builder::BakeOptions sdf;
};

namespace outcome {
struct Decomposition {
    std::vector<convex::ConvexHullData> hulls;
};
struct SingleHull {
    convex::ConvexHullData hull;
};
struct BoxFallback {
    convex::ConvexHullData hull;
};
struct DistanceField {
    velorin_sdf_cooking::builder::SdfOctreeData octree;
};
struct Empty {};
}  // namespace outcome
using MeshCookOutcome = std::variant<outcome::Decomposition, outcome::SingleHull, outcome::BoxFallback,
                                     outcome::DistanceField, outcome::Empty, error::MeshCookingError>;

MeshCookOutcome cook_mesh_request(const request::MeshCookRequest& request, const CanonicalMesh& mesh,
                                  const CookingOptions& options, toolkit::diag::CookingDiag& diag);

struct CookedMeshes {
    source::CanonicalMeshSet canonical_meshes;
    artifact::PreparedCollisionArtifacts artifacts;
};

class MeshCookingBuilder {
public:
    // The id of the canonical mesh of a path, canonicalising it the first time.
    velor_utils::Result<size_t, error::MeshCookingError> canonicalize(AssetPath path, const std::string& asset,
                                                                      const std::string& submesh, const MeshData& data);

    // Adds a canonical mesh to an asset; the asset's configuration must not change.
    velor_utils::Result<void, error::MeshCookingError> register_source_mesh(const std::string& asset, size_t mesh_id,
                                                                            const CookingConfig& config);

    // Cooks every request in order; progress gets k / n after each of the n
    // decomposition requests (and 0 first).
    velor_utils::Result<CookedMeshes, error::MeshCookingError> build(
        const CookingScene& scene, const CookingOptions& options, const std::function<void(float)>& progress = {}) &&;

    const std::vector<CanonicalMesh>& meshes() const { return canonical_.meshes; }
    const request::Registrations& registrations() const { return registrations_; }

private:
    source::CanonicalMeshSet canonical_;
    std::unordered_map<AssetPath, size_t, AssetPathHash> path_index_;
    request::Registrations registrations_;
};

}  // namespace velorin_mesh_cooking::pipeline
