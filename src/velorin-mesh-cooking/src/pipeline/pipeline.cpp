/*
 * Turns registered meshes and a scene into collision artifacts. canonicalize() stores a mesh and
 * gives it an id, and register_source_mesh() ties such ids to an asset and its cooking config.
 * build() then collects the distinct requests, cooks them one by one, stores the shapes as
 * instances and maps mesh keys to instance ids. A request's index in the collected list links
 * these steps. The first error ends the build and is returned to the caller.
 */
#include "velorin_mesh_cooking/pipeline/pipeline.hpp"

#include "velor_utils/fatal.hpp"
#include "velor_utils/format.hpp"
#include "velorin_mesh_cooking/toolkit/canonicalize.hpp"
#include "velorin_mesh_cooking/toolkit/single_convex.hpp"

namespace velorin_mesh_cooking::pipeline {

using error::MeshCookingError;
using toolkit::diag::CookingDiagKind;
namespace single_convex = toolkit::single_convex;

AssetPath canonical_path(AssetPath path, const std::string& submesh) {
    // The submesh becomes part of the path, so submeshes of one asset do not share an entry in the
    // path index.
    path.sub_asset = submesh;
    return path;
}

velor_utils::Result<size_t, MeshCookingError> MeshCookingBuilder::canonicalize(AssetPath path, const std::string& asset,
                                                                               const std::string& submesh,
                                                                               const MeshData& data) {
    // A known path returns its id without a look at data: the first data given for a path is the
    // one that stays.
    if (const auto found = path_index_.find(path); found != path_index_.end()) return found->second;
    auto canonical = toolkit::canonicalize::canonicalize_mesh(
        {data.vertices, display(path), data.triangles, data.texcoord, data.normal, data.tangents});
    if (!canonical) {
        // Nothing has been stored at this point, so a failed path stays unknown and can be tried
        // again.
        return velor_utils::error(MeshCookingError::canonicalize(asset, submesh, canonical.error().display()));
    }
    // The id is the mesh's index, so it has to be read before the push.
    const size_t id = canonical_.meshes.size();
    canonical_.meshes.push_back(std::move(canonical->mesh));
    path_index_.emplace(std::move(path), id);
    return id;
}

// The first call for an asset fixes its policy and transform; later calls must bring an equal
// config and may only add mesh ids.
velor_utils::Result<void, MeshCookingError> MeshCookingBuilder::register_source_mesh(const std::string& asset,
                                                                                     size_t mesh_id,
                                                                                     const CookingConfig& config) {
    const auto found = registrations_.find(asset);
    if (found == registrations_.end()) {
        registrations_.emplace(asset, request::Registration{{{mesh_id}, config.transform}, config.policy});
        return {};
    }
    const CookingConfig stored{found->second.info.transform, found->second.policy};
    if (!same_config(stored, config)) return velor_utils::error(MeshCookingError::conflicting_config(asset));
    auto& ids = found->second.info.mesh_ids;
    // Repeated ids are skipped. The order of first registration is kept and later decides the
    // order of the asset's requests.
    if (std::find(ids.begin(), ids.end(), mesh_id) == ids.end()) ids.push_back(mesh_id);
    return {};
}

namespace {

// Column-major copy of a row-major matrix, as the distance-field bake takes it.
velorin_sdf_cooking::builder::ColumnMatrix3 column_major(const single_convex::Matrix3& m) {
    // Rows 1 2 3, 4 5 6, 7 8 9 come out as 1 4 7 2 5 8 3 6 9.
    return {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
}

MeshCookOutcome from_single(single_convex::SingleConvexCookResult result, const CanonicalMesh& mesh) {
    if (auto* hull = std::get_if<single_convex::Hull>(&result)) return outcome::SingleHull{std::move(hull->hull)};
    if (auto* box = std::get_if<single_convex::BoxFallback>(&result)) return outcome::BoxFallback{std::move(box->hull)};
    if (auto* failure = std::get_if<single_convex::Error>(&result)) {
        return MeshCookingError::single_convex_fallback(mesh.name, failure->message);
    }
    // Unusable ends here as Empty: the mesh gets no shape, but the build goes on, whereas an Error
    // stops it.
    return outcome::Empty{};
}

}  // namespace

// Sdf goes straight to the octree bake. Other policies map the mesh by the matrix, pass the size
// gate, and then end in a decomposition or a single hull.
MeshCookOutcome cook_mesh_request(const request::MeshCookRequest& request, const CanonicalMesh& mesh,
                                  const CookingOptions& options, toolkit::diag::CookingDiag& diag) {
    std::optional<single_convex::Matrix3> matrix;
    if (request.transform) {
        const korvane_scene_descriptor::Mat3 m = request.transform->matrix();
        matrix.emplace();
        // Matrix3 is row major, so this plain copy relies on Mat3 keeping its nine values in the
        // same order.
        std::copy(std::begin(m.data), std::end(m.data), matrix->begin());
    }

    // This branch returns before the size gate, so even a tiny mesh is baked and gets no box
    // fallback.
    if (request.policy == MeshCollisionCookPolicy::Sdf) {
        // The bake receives the unmapped mesh plus the transform, and of the mesh's data only
        // positions, triangles and name.
        const MeshData data{mesh.vertices, mesh.triangles, std::nullopt, std::nullopt, std::nullopt, mesh.name};
        std::optional<velorin_sdf_cooking::builder::ColumnMatrix3> transform;
        if (matrix) transform = column_major(*matrix);
        auto field = velorin_sdf_cooking::builder::build_sdf_octree_data_with_transform(data, transform, options.sdf);
        if (!field) return MeshCookingError::sdf_cook(request.source, field.error().display());
        return outcome::DistanceField{std::move(*field)};
    }

    // Declared outside the block because the reference below may point into it; without a matrix
    // the input mesh is used with no copy.
    std::optional<CanonicalMesh> transformed;
    if (matrix) {
        auto mapped = single_convex::transformed_mesh(mesh, *matrix);
        if (!mapped) return MeshCookingError::single_convex_fallback(mesh.name, mapped.error());
        transformed = std::move(*mapped);
    }
    const CanonicalMesh& cooked = transformed ? *transformed : mesh;

    // The matrix is already in the vertices, so no scale is passed here, and the box below gets a
    // scale of one. Passing the scale again would apply it twice.
    if (single_convex::tiny_or_degenerate(cooked, std::nullopt)) {
        auto box = single_convex::build_bound_fallback_hull(cooked, {1.0f, 1.0f, 1.0f}, diag);
        if (auto* failure = std::get_if<single_convex::Error>(&box)) {
            return MeshCookingError::single_convex_fallback(mesh.name, failure->message);
        }
        if (std::holds_alternative<single_convex::Unusable>(box)) return outcome::Empty{};
        // Recorded only once a box really exists; errors and unusable boxes have returned above.
        diag.record(CookingDiagKind::TinyDegenerateGateSlabKept, velor_utils::format::quoted(mesh.name));
        return outcome::BoxFallback{std::move(std::get<single_convex::BoxFallback>(box).hull)};
    }

    if (request.policy == MeshCollisionCookPolicy::ConvexDecomposition) {
        const toolkit::coacd::CoacdDecomposer ours;
        // The reference may bind to the local object, which therefore has to live until the call
        // below is done.
        const toolkit::coacd::ConvexDecomposer& decomposer = options.decomposer ? *options.decomposer : ours;
        // Gets the unmapped mesh and the matrix separately. Passing the mapped mesh with the
        // matrix would hand over the transform twice.
        auto parts = toolkit::coacd::cook_convex_decomposition(
            request.mesh_id, mesh, matrix, request.source, options.coacd_strategy,
            options.runtime_max_convex_hulls_per_mesh, diag, decomposer);
        // A failed decomposition is not returned as an error; control falls through to one hull
        // around the whole mesh.
        if (parts) return outcome::Decomposition{std::move(*parts)};
    }
    return from_single(single_convex::build_single_convex_hull(cooked, std::nullopt, diag), mesh);
}

// Callable only on an rvalue, because it moves the canonical meshes out of the builder.
velor_utils::Result<CookedMeshes, MeshCookingError> MeshCookingBuilder::build(
    const CookingScene& scene, const CookingOptions& options, const std::function<void(float)>& progress) && {
    auto collected = request::collect_mesh_cook_requests(registrations_, scene);
    if (!collected) return velor_utils::error(collected.error());
    const size_t decompositions =
        size_t(std::count_if(collected->requests.begin(), collected->requests.end(),
                             [](const auto& r) { return r.policy == MeshCollisionCookPolicy::ConvexDecomposition; }));
    // Progress covers decompositions alone. With four of them the callback gets 0, 0.25, 0.5, 0.75
    // and 1; with none it is not called.
    if (decompositions > 0 && progress) progress(0.0f);

    CookedMeshes cooked;
    for (auto& [asset, registration] : registrations_)
        cooked.canonical_meshes.sources.emplace(asset, registration.info);
    toolkit::diag::CookingDiag diag;
    artifact::PreparedCollisionArtifacts& artifacts = cooked.artifacts;
    // One slot per request; an empty slot means that the request was cooked but gave no shape.
    std::vector<std::optional<size_t>> instance_of(collected->requests.size());
    size_t decompositions_done = 0;
    for (size_t r = 0; r < collected->requests.size(); ++r) {
        const request::MeshCookRequest& request = collected->requests[r];
        if (request.mesh_id >= canonical_.meshes.size())
            velor_utils::fatal("cook request names an unknown canonical mesh");
        MeshCookOutcome outcome = cook_mesh_request(request, canonical_.meshes[request.mesh_id], options, diag);
        if (auto* failure = std::get_if<MeshCookingError>(&outcome)) return velor_utils::error(std::move(*failure));
        // Starts as a success so that Empty, which matches no branch, passes the check below. Its
        // 0 is not an instance id and is kept out of instance_of by the Empty test.
        velor_utils::Result<size_t, MeshCookingError> inserted = size_t{0};
        if (auto* parts = std::get_if<outcome::Decomposition>(&outcome)) {
            inserted = artifacts.insert_convex_decomposition_instance(request.mesh_id, std::move(parts->hulls));
        } else if (auto* single = std::get_if<outcome::SingleHull>(&outcome)) {
            inserted = artifacts.insert_single_convex_instance(request.mesh_id, std::move(single->hull));
        } else if (auto* box = std::get_if<outcome::BoxFallback>(&outcome)) {
            inserted = artifacts.insert_aabb_fallback_instance(request.mesh_id, std::move(box->hull));
        } else if (auto* field = std::get_if<outcome::DistanceField>(&outcome)) {
            inserted = artifacts.insert_sdf_instance(std::move(field->octree));
        }
        if (!inserted) return velor_utils::error(inserted.error());
        // Moving a hull out of the outcome leaves the variant's alternative unchanged, so this
        // test still works after the inserts.
        if (!std::holds_alternative<outcome::Empty>(outcome)) instance_of[r] = *inserted;
        // Counts by the requested policy and not by the outcome, so a request that fell back to a
        // single hull still moves progress on.
        if (request.policy == MeshCollisionCookPolicy::ConvexDecomposition) {
            ++decompositions_done;
            if (progress) progress(float(decompositions_done) / float(decompositions));
        }
    }
    std::move(diag).emit();
    for (auto& [instance_key, requests] : collected->instance_requests) {
        std::vector<size_t> ids;
        for (size_t r : requests) {
            if (instance_of[r]) ids.push_back(*instance_of[r]);
        }
        // A key is entered even when its list is empty, and keys that resolved to the same request
        // share its instance id.
        artifacts.insert_name_instance_ids(instance_key, std::move(ids));
    }
    // Has to wait until the loop is done reading the meshes. Their order is kept, so mesh ids stay
    // valid as indices in the result.
    cooked.canonical_meshes.meshes = std::move(canonical_.meshes);
    return cooked;
}

}  // namespace velorin_mesh_cooking::pipeline
