#pragma once
// The result of one cooking run: every cooked hull and distance field, one
// instance per cooked request, and the instances that serve each mesh use.

#include <cstddef>
#include <unordered_map>
#include <variant>
#include <vector>

#include "velor_utils/result.hpp"
#include "velorin_mesh_cooking/convex.hpp"
#include "velorin_mesh_cooking/pipeline/error.hpp"
#include "velorin_mesh_cooking/pipeline/key.hpp"
#include "velorin_sdf_cooking/builder.hpp"

namespace velorin_mesh_cooking::pipeline::artifact {

using convex::ConvexHullData;
using velorin_sdf_cooking::builder::SdfOctreeData;

struct ConvexDecomposition {
    size_t start, end;  // hull range, end exclusive
};
struct SingleConvex {
    size_t hull;
};
struct AabbFallback {
    size_t hull;
};
struct Sdf {
    size_t octree;
};
using PreparedCollisionInstance = std::variant<ConvexDecomposition, SingleConvex, AabbFallback, Sdf>;

class PreparedCollisionArtifacts {
public:
    std::vector<ConvexHullData> convex_hulls;
    std::vector<SdfOctreeData> sdf_octrees;
    std::vector<PreparedCollisionInstance> instances;
    std::unordered_map<key::MeshInstanceKey, std::vector<size_t>, key::MeshInstanceKeyHash> instance_ids_by_mesh;

    // Each returns the new instance id; an empty hull list changes nothing and fails.
    velor_utils::Result<size_t, error::MeshCookingError> insert_convex_decomposition_instance(
        size_t mesh_id, std::vector<ConvexHullData> hulls);
    velor_utils::Result<size_t, error::MeshCookingError> insert_single_convex_instance(size_t mesh_id,
                                                                                       ConvexHullData hull);
    velor_utils::Result<size_t, error::MeshCookingError> insert_aabb_fallback_instance(size_t mesh_id,
                                                                                       ConvexHullData hull);
    size_t insert_sdf_instance(SdfOctreeData octree);
    void insert_name_instance_ids(key::MeshInstanceKey key, std::vector<size_t> instance_ids);

    // Ascending hull indices of an instance; none for a distance field.
    std::vector<size_t> hull_indices_for_instance(size_t instance) const;

private:
    template <class Kind>
    velor_utils::Result<size_t, error::MeshCookingError> insert_one_hull(size_t mesh_id, ConvexHullData hull);
};

}  // namespace velorin_mesh_cooking::pipeline::artifact
