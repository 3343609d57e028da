/*
 * Turns height fields, cooked hulls and signed distance fields into collision shapes, and hands
 * hull geometry back out. The shapes live in one shared store, and the handles returned on
 * insertion are kept in a separate list per kind, so an index leads to a handle and the handle to
 * the shape. build makes a new object from the model and carries on past a height field that
 * fails, while add_hulls and add_sdfs append to an existing object and stop at the first failure.
 */
#include <limits>

#include <fmt/format.h>

#include "phys_collision/height_field/height_field.hpp"
#include "phys_collision/sdf/sdf_shape.hpp"
#include "phys_collision/shapes/convex_hull/convex_hull.hpp"
#include "velor_log/log.hpp"
#include "velorin_collision/low/model.hpp"
#include "velorin_core/model/hfield.hpp"
#include "velorin_core/model/scene.hpp"

namespace velorin_collision::low::model {

// hfields gets one slot per asset, so asset indices address it directly. A slot stays empty when
// no collider uses the asset or its conversion failed. Without a scene or assets the list itself
// is empty.
ComplexLowCollisionShapes ComplexLowCollisionShapes::build(const velorin_core::model::Model& model,
                                                           std::vector<std::string>& failures) {
    ComplexLowCollisionShapes out;
    const auto* scene = model.try_get<velorin_core::model::LowPhyScene>();
    const auto* assets = model.try_get<velorin_core::model::hfield::HFieldAssets>();
    if (scene == nullptr || assets == nullptr) return out;
    out.hfields.assign(assets->assets.size(), std::nullopt);
    std::vector<bool> tried(assets->assets.size(), false);
    for (const auto& collider : scene->colliders) {
        const auto* field = std::get_if<velorin_core::model::collider::shape::HField>(&collider.shape);
        if (field == nullptr || field->index >= assets->assets.size() || tried[field->index]) continue;
        // Marked before the conversion, so an asset shared by ten colliders is built once, or
        // reported once if it fails.
        tried[field->index] = true;
        const auto& asset = assets->assets[field->index];
        std::vector<float> heights;
        heights.reserve(asset.heights.size());
        // Rows are handed over last first, while columns keep their order. The decrement inside
        // the test lets an unsigned counter reach row 0: 3 rows visit 2, 1, 0, and 0 rows visit
        // none.
        for (uint64_t row = asset.nrow; row-- > 0;) {
            // The second test stops at the end of the array, so an asset with too few heights
            // passes on fewer samples instead of reading past it.
            for (uint64_t column = 0; column < asset.ncol && row * asset.ncol + column < asset.heights.size();
                 ++column) {
                heights.push_back(asset.heights[row * asset.ncol + column]);
            }
        }
        // A grid of one sample has no cells; its resolution, not its cell, is at fault.
        const auto cell = [](float low, float high, uint64_t samples) {
            // Samples lie on both edges of the box, so n samples span n - 1 cells: 5 samples from
            // -2 to 2 give a cell of 1.
            return (high - low) / static_cast<float>(samples > 1 ? samples - 1 : 1);
        };
        // Columns are spaced along the box's x axis and rows along its y axis, so ncol goes with
        // the first cell size and nrow with the second.
        auto built =
            phys_collision::HeightField::new_basic(asset.nrow, asset.ncol, std::move(heights),
                                                   cell(asset.local_box.min[0], asset.local_box.max[0], asset.ncol),
                                                   cell(asset.local_box.min[1], asset.local_box.max[1], asset.nrow));
        if (!built) {
            failures.push_back(fmt::format(kHeightFieldFailed, asset.asset_name.value_or("<unnamed>"),
                                           phys_collision::name(built.error())));
            continue;
        }
        out.hfields[field->index] = out.shapes.set_mut<phys_collision::HeightField>().insert(std::move(*built));
    }
    return out;
}

// Handles are appended, so a hull's id is its position in convex_hulls: with 2 hulls present, the
// first one given here becomes 2. On an error, the hulls before the failing one stay added.
velor_utils::Result<void, std::string> ComplexLowCollisionShapes::add_hulls(
    const std::vector<velorin_mesh_cooking::convex::ConvexHullData>& hulls) {
    for (size_t k = 0; k < hulls.size(); ++k) {
        const auto& data = hulls[k];
        phys_collision::ConvexMesh mesh;
        mesh.points.assign(data.vertices.begin(), data.vertices.end());
        for (const auto& triangle : data.triangles)
            mesh.indices.insert(mesh.indices.end(), triangle.begin(), triangle.end());
        auto built = phys_collision::build_hull_from_convex_mesh(mesh);
        if (!built) return velor_utils::error(fmt::format(kHullFailed, fmt::format("hull {} is degenerate", k)));
        // A hull was built even though the state is not Success, so it is kept with a warning;
        // skipping it would shift the ids of those after it.
        if (built->second != phys_collision::ConvexHullConstructState::Success) {
            velor_log::warn(kLogTarget, kHullNotSuccess, qchull::name(built->second));
        }
        convex_hulls.push_back(shapes.set_mut<phys_collision::ConvexHull>().insert(std::move(built->first)));
    }
    return {};
}

// Fields added before a failing one stay in sdfs, and later ones are not tried.
velor_utils::Result<void, std::string> ComplexLowCollisionShapes::add_sdfs(
    const std::vector<velorin_sdf_cooking::builder::SdfOctreeData>& fields) {
    for (const auto& data : fields) {
        auto field = phys_collision::SdfOctreeField::build(data.octree.root, data.octree.max_depth, data.octree.leaves,
                                                           data.mesh_bound);
        if (!field) return velor_utils::error(fmt::format(kSdfFailed, field.error().display()));
        sdfs.push_back(
            shapes.set_mut<phys_collision::SdfShape>().insert(phys_collision::SdfShape::create(std::move(*field))));
    }
    return {};
}

// Faces are written as one flat index list plus the start of each face. Four triangles give starts
// 0, 3, 6, 9 and 12 indices; no closing entry is added, so the last face runs to the end of the
// list.
velor_utils::Result<RuntimeConvexHullGeometry, std::string> ComplexLowCollisionShapes::export_hull(uint64_t k) const {
    if (k >= convex_hulls.size()) return velor_utils::error(fmt::format(kInvalidHullId, k));
    const auto* set = shapes.set<phys_collision::ConvexHull>();
    const phys_collision::ConvexHull* hull = set != nullptr ? set->find(convex_hulls[k]) : nullptr;
    if (hull == nullptr) return velor_utils::error(std::string(kNoCollisionMesh));
    RuntimeConvexHullGeometry out;
    for (size_t f = 0; f < hull->face_count(); ++f) {
        // Checked before the cast below, which would otherwise wrap the start of a face to a small
        // number.
        if (out.face_vertex_indices.size() > std::numeric_limits<uint32_t>::max()) {
            return velor_utils::error(std::string(kTooManyFaceIndices));
        }
        out.face_indices_start.push_back(static_cast<uint32_t>(out.face_vertex_indices.size()));
        for (const phys_collision::VertexRef& ref : hull->face(f)) out.face_vertex_indices.push_back(ref.index());
        // Stored as n · x = d; handed out as n · x + offset = 0.
        const phys_collision::FacePlane plane = hull->plane(f);
        // Only the offset changes sign: the plane x = 2 is handed out as normal (1, 0, 0) with
        // offset -2.
        out.bounding_planes.emplace_back(plane.normal, -plane.offset);
    }
    // A hull without face indices exports no points. Otherwise points are copied in the hull's own
    // order from 0, which lets the face indices be used unchanged.
    const size_t count = out.face_vertex_indices.empty() ? 0 : hull->referenced_point_count();
    for (size_t i = 0; i < count; ++i) out.points.push_back(hull->point(i));
    out.center = hull->center;
    out.volume = hull->volume;
    return out;
}

}  // namespace velorin_collision::low::model
