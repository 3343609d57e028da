#include "velorin_hl/kvr2model/primitive_from_mesh.hpp"

#include <cmath>
#include <limits>

namespace velorin_hl::kvr2model {

namespace {

namespace kvr = korvane_scene_descriptor;
using compile::CompileError;
using compile::CompileErrorKind;
using kvr::multibody::geom::Geometry;
using kvr::multibody::geom::ShapeType;

bool fits_to_mesh(const Geometry& g) {
    if (!g.mesh) return false;
    switch (g.shape) {
        case ShapeType::Sphere:
        case ShapeType::Capsule:
        case ShapeType::Cylinder:
        case ShapeType::Box:
        case ShapeType::Ellipsoid:
            return true;
        default:
            return false;
    }
}

template <class Visit>
bool for_each_geometry(auto& hierarchy, Visit&& visit) {
    for (auto& body : hierarchy.bodies) {
        bool ok = kvr::multibody::link::walk_links(body.link, [&](auto& link) {
            for (auto& g : link.geoms) {
                if (!visit(g)) return false;
            }
            return true;
        });
        if (!ok) return false;
    }
    for (auto& g : hierarchy.geoms) {
        if (!visit(g)) return false;
    }
    return true;
}

}  // namespace

velor_utils::Result<void, CompileError> fit_primitive_to_mesh(Geometry& g, const model::mesh::MeshModelSet& meshes) {
    if (!fits_to_mesh(g)) return {};
    auto source = meshes.mesh_source(*g.mesh);
    if (!source) return velor_utils::error(CompileError::with_text(CompileErrorKind::MeshNotFound, *g.mesh));

    // v -> G·(S·v + o), the placement mesh colliders use.
    const kvr::Mat3 identity = kvr::Mat3::identity();
    const kvr::Mat3 s = source->source->linear ? source->source->linear->matrix() : identity;
    const kvr::Mat3 gm = g.mesh_transform ? g.mesh_transform->matrix() : identity;
    const kvr::Vec3 o = source->source->translation.value_or(kvr::Vec3::zero());
    constexpr float kLargest = std::numeric_limits<float>::max();
    kvr::Vec3 lo{{kLargest, kLargest, kLargest}};
    kvr::Vec3 hi{{-kLargest, -kLargest, -kLargest}};
    for (size_t m = 0; m < source->sub_mesh_count(); ++m) {
        for (const kvr::Vec3& v : source->sub_mesh(m).vertices) {
            const kvr::Vec3 p = gm * (s * v + o);
            for (size_t i = 0; i < 3; ++i) {
                lo[i] = std::min(lo[i], p[i]);
                hi[i] = std::max(hi[i], p[i]);
            }
        }
    }
    if (lo == kvr::Vec3{{kLargest, kLargest, kLargest}} && hi == kvr::Vec3{{-kLargest, -kLargest, -kLargest}}) {
        return velor_utils::error(CompileError::with_text(CompileErrorKind::EmptyMesh, std::string(kNoVertices)));
    }
    const kvr::Vec3 h = 0.5f * (hi - lo);
    const kvr::Vec3 c = 0.5f * (hi + lo);
    const float radius = std::fmax(h[0], h[1]);  // fmax: a NaN operand loses
    switch (g.shape) {
        case ShapeType::Sphere:
            g.size = {std::fmax(radius, h[2]), 0.0f, 0.0f};
            break;
        case ShapeType::Capsule:
            g.size = {radius, std::fmax(h[2] - radius, 0.0f), 0.0f};
            break;
        case ShapeType::Cylinder:
            g.size = {radius, h[2], 0.0f};
            break;
        default:
            g.size = {h[0], h[1], h[2]};
            break;
    }
    g.position = g.position + kvr::rotate(g.orientation, c);
    g.mesh.reset();
    g.mesh_transform.reset();
    return {};
}

velor_utils::Result<void, CompileError> obtain_primitive_geom_from_mesh(kvr::multibody::hierarchy::Hierarchy& hierarchy,
                                                                        const model::mesh::MeshModelSet& meshes) {
    velor_utils::Result<void, CompileError> status;
    for_each_geometry(hierarchy, [&](Geometry& g) {
        status = fit_primitive_to_mesh(g, meshes);
        return status.has_value();
    });
    return status;
}

bool has_primitive_from_mesh(const kvr::multibody::hierarchy::Hierarchy& hierarchy) {
    return !for_each_geometry(hierarchy, [](const Geometry& g) { return !fits_to_mesh(g); });
}

}  // namespace velorin_hl::kvr2model
