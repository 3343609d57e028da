/*
 * Collects cooked shapes in flat arrays and appends an instance that refers to its shape by index.
 * The insert calls push the shape first, take its index from the array size, and return the new
 * instance's own index. They only append, so indices handed out earlier keep their meaning.
 */
#include "velorin_mesh_cooking/pipeline/artifact.hpp"

namespace velorin_mesh_cooking::pipeline::artifact {

namespace {

// Runs before anything is stored, so a rejected insert leaves the arrays as they were.
velor_utils::Result<void, error::MeshCookingError> require_hulls(size_t mesh_id, size_t count) {
    if (count == 0) {
        return velor_utils::error(
            error::MeshCookingError::invalid_cooked_hulls(mesh_id, convex::PreparedConvexHullsError::display()));
    }
    return {};
}

}  // namespace

velor_utils::Result<size_t, error::MeshCookingError> PreparedCollisionArtifacts::insert_convex_decomposition_instance(
    size_t mesh_id, std::vector<ConvexHullData> hulls) {
    if (auto checked = require_hulls(mesh_id, hulls.size()); !checked) return velor_utils::error(checked.error());
    const size_t start = convex_hulls.size();
    for (auto& hull : hulls) convex_hulls.push_back(std::move(hull));
    // The range is half open: with 5 hulls stored and 3 added, the instance holds 5 and 8 and
    // covers hulls 5, 6 and 7.
    instances.push_back(ConvexDecomposition{start, convex_hulls.size()});
    return instances.size() - 1;
}

// Kind selects only the variant alternative that wraps the hull index; storage is the same for
// both kinds of single hull.
template <class Kind>
velor_utils::Result<size_t, error::MeshCookingError> PreparedCollisionArtifacts::insert_one_hull(size_t mesh_id,
                                                                                                 ConvexHullData hull) {
    if (auto checked = require_hulls(mesh_id, 1); !checked) return velor_utils::error(checked.error());
    convex_hulls.push_back(std::move(hull));
    instances.push_back(Kind{convex_hulls.size() - 1});
    return instances.size() - 1;
}

velor_utils::Result<size_t, error::MeshCookingError> PreparedCollisionArtifacts::insert_single_convex_instance(
    size_t mesh_id, ConvexHullData hull) {
    return insert_one_hull<SingleConvex>(mesh_id, std::move(hull));
}

velor_utils::Result<size_t, error::MeshCookingError> PreparedCollisionArtifacts::insert_aabb_fallback_instance(
    size_t mesh_id, ConvexHullData hull) {
    return insert_one_hull<AabbFallback>(mesh_id, std::move(hull));
}

size_t PreparedCollisionArtifacts::insert_sdf_instance(SdfOctreeData octree) {
    sdf_octrees.push_back(std::move(octree));
    // Counts octrees, not hulls, so this index must not be used on convex_hulls.
    instances.push_back(Sdf{sdf_octrees.size() - 1});
    return instances.size() - 1;
}

void PreparedCollisionArtifacts::insert_name_instance_ids(key::MeshInstanceKey key, std::vector<size_t> instance_ids) {
    // A second call with an equal key replaces the earlier list instead of extending it.
    instance_ids_by_mesh.insert_or_assign(std::move(key), std::move(instance_ids));
}

std::vector<size_t> PreparedCollisionArtifacts::hull_indices_for_instance(size_t instance) const {
    std::vector<size_t> indices;
    // An index past the end throws std::out_of_range.
    const PreparedCollisionInstance& entry = instances.at(instance);
    if (const auto* range = std::get_if<ConvexDecomposition>(&entry)) {
        for (size_t i = range->start; i < range->end; ++i) indices.push_back(i);
    } else if (const auto* single = std::get_if<SingleConvex>(&entry)) {
        indices.push_back(single->hull);
    } else if (const auto* box = std::get_if<AabbFallback>(&entry)) {
        indices.push_back(box->hull);
    }
    // An Sdf instance matches none of the branches and gives an empty list.
    return indices;
}

}  // namespace velorin_mesh_cooking::pipeline::artifact
