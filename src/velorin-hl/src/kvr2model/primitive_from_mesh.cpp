#include "velorin_hl/kvr2model/primitive_from_mesh.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "velor_log/log.hpp"
#include "velor_utils/format.hpp"
#include "velorin_hl/model/inertial.hpp"

namespace velorin_hl::kvr2model {

namespace {

namespace kvr = korvane_scene_descriptor;
using compile::CompileError;
using compile::CompileErrorKind;
using kvr::multibody::geom::Geometry;
using kvr::multibody::geom::ShapeType;
using kvr::others::ShapeFit;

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

// The box a primitive is fitted to, in the geometry frame: its half extents,
// its centre and the turn from the geometry frame to the box's axes.
struct FitBox {
    kvr::Vec3 half;
    kvr::Vec3 center;
    korvane_math::Quat turn = korvane_math::Quat::identity();
};

// The bounding box of the vertices under v -> G·(S·v + o), the placement mesh
// colliders use; nothing for a mesh without vertices.
std::optional<FitBox> bounding_box(const Geometry& g, const model::mesh::MeshSourceRef& source) {
    const kvr::Mat3 identity = kvr::Mat3::identity();
    const kvr::Mat3 s = source.source->linear ? source.source->linear->matrix() : identity;
    const kvr::Mat3 gm = g.mesh_transform ? g.mesh_transform->matrix() : identity;
    const kvr::Vec3 o = source.source->translation.value_or(kvr::Vec3::zero());
    constexpr float kLargest = std::numeric_limits<float>::max();
    kvr::Vec3 lo{{kLargest, kLargest, kLargest}};
    kvr::Vec3 hi{{-kLargest, -kLargest, -kLargest}};
    for (size_t m = 0; m < source.sub_mesh_count(); ++m) {
        for (const kvr::Vec3& v : source.sub_mesh(m).vertices) {
            const kvr::Vec3 p = gm * (s * v + o);
            for (size_t i = 0; i < 3; ++i) {
                lo[i] = std::min(lo[i], p[i]);
                hi[i] = std::max(hi[i], p[i]);
            }
        }
    }
    if (lo == kvr::Vec3{{kLargest, kLargest, kLargest}} && hi == kvr::Vec3{{-kLargest, -kLargest, -kLargest}}) {
        return std::nullopt;
    }
    return FitBox{0.5f * (hi - lo), 0.5f * (hi + lo)};
}

// The box of uniform density with the mesh's centre of mass, principal axes
// and moments per unit mass: a box of half extents (a, b, c) has the moments
// (b² + c²)/3, (a² + c²)/3, (a² + b²)/3. Its axes are ordered by falling
// moment, so that z is the mesh's long axis. Nothing for a mesh without a
// usable volume.
std::optional<FitBox> inertia_box(const Geometry& g, const model::mesh::MeshModelSet& meshes) {
    auto inertia = model::inertial::usable_mesh_inertia(g, &meshes);
    if (!inertia || !*inertia) return std::nullopt;
    const kvr::Vec3 moments = (*inertia)->principal_inertia;
    const korvane_math::Mat3 axes = (*inertia)->rotation.value_or(korvane_math::Quat::identity()).rotation_matrix();
    std::array<size_t, 3> order{0, 1, 2};
    std::stable_sort(order.begin(), order.end(), [&](size_t i, size_t j) { return moments[i] > moments[j]; });
    korvane_math::Mat3 turned{};
    for (size_t column = 0; column < 3; ++column) {
        for (size_t row = 0; row < 3; ++row) turned(row, column) = axes(row, order[column]);
    }
    // An odd reordering mirrors the frame: turn the first axis back.
    const int swaps = int(order[0] > order[1]) + int(order[0] > order[2]) + int(order[1] > order[2]);
    if (swaps % 2 == 1) {
        for (size_t row = 0; row < 3; ++row) turned(row, 0) = -turned(row, 0);
    }
    const float sum = moments[0] + moments[1] + moments[2];
    FitBox box{{}, (*inertia)->center_of_mass.value_or(kvr::Vec3::zero()), korvane_math::quat_from_rotation(turned)};
    for (size_t k = 0; k < 3; ++k) box.half[k] = std::sqrt(std::fmax(1.5f * (sum - 2.0f * moments[order[k]]), 0.0f));
    return box;
}

// The bounding box: the primitive holds every vertex (a sphere its largest
// half extent, a capsule its caps inside the box's z).
std::array<float, 3> size_in_bounding_box(ShapeType shape, const kvr::Vec3& h) {
    const float radius = std::fmax(h[0], h[1]);  // fmax: a NaN operand loses
    switch (shape) {
        case ShapeType::Sphere:
            return {std::fmax(radius, h[2]), 0.0f, 0.0f};
        case ShapeType::Capsule:
            return {radius, std::fmax(h[2] - radius, 0.0f), 0.0f};
        case ShapeType::Cylinder:
            return {radius, h[2], 0.0f};
        default:
            return {h[0], h[1], h[2]};
    }
}

// The inertia box: the primitive takes the box's mean extents (a sphere the
// mean of all three, a capsule or cylinder of x and y about z).
std::array<float, 3> size_in_inertia_box(ShapeType shape, const kvr::Vec3& h) {
    const float radius = 0.5f * (h[0] + h[1]);
    switch (shape) {
        case ShapeType::Sphere:
            return {(h[0] + h[1] + h[2]) / 3.0f, 0.0f, 0.0f};
        case ShapeType::Capsule:
            return {radius, std::fmax(h[2] - 0.5f * radius, 0.0f), 0.0f};
        case ShapeType::Cylinder:
            return {radius, h[2], 0.0f};
        default:
            return {h[0], h[1], h[2]};
    }
}

}  // namespace

velor_utils::Result<void, CompileError> fit_primitive_to_mesh(Geometry& g, const model::mesh::MeshModelSet& meshes,
                                                              ShapeFit fit) {
    if (!fits_to_mesh(g)) return {};
    auto source = meshes.mesh_source(*g.mesh);
    if (!source) return velor_utils::error(CompileError::with_text(CompileErrorKind::MeshNotFound, *g.mesh));
    const std::optional<FitBox> bounds = bounding_box(g, *source);
    if (!bounds)
        return velor_utils::error(CompileError::with_text(CompileErrorKind::EmptyMesh, std::string(kNoVertices)));

    std::optional<FitBox> box;
    if (fit == ShapeFit::InertiaBox) {
        box = inertia_box(g, meshes);
        if (!box) {
            velor_log::warn(kFitLogTarget, kNoInertiaBox, velor_utils::format::quoted(*g.mesh),
                            velor_utils::format::quoted(g.name ? std::string_view(*g.name) : "<unnamed>"));
        }
    }
    if (box) {
        g.size = size_in_inertia_box(g.shape, box->half);
        g.position = g.position + kvr::rotate(g.orientation, box->center);
        g.orientation = kvr::to_quat(g.orientation * box->turn);
    } else {
        g.size = size_in_bounding_box(g.shape, bounds->half);
        g.position = g.position + kvr::rotate(g.orientation, bounds->center);
    }
    g.mesh.reset();
    g.mesh_transform.reset();
    return {};
}

velor_utils::Result<void, CompileError> obtain_primitive_geom_from_mesh(kvr::multibody::hierarchy::Hierarchy& hierarchy,
                                                                        const model::mesh::MeshModelSet& meshes,
                                                                        ShapeFit fit) {
    velor_utils::Result<void, CompileError> status;
    for_each_geometry(hierarchy, [&](Geometry& g) {
        status = fit_primitive_to_mesh(g, meshes, fit);
        return status.has_value();
    });
    return status;
}

bool has_primitive_from_mesh(const kvr::multibody::hierarchy::Hierarchy& hierarchy) {
    return !for_each_geometry(hierarchy, [](const Geometry& g) { return !fits_to_mesh(g); });
}

}  // namespace velorin_hl::kvr2model
