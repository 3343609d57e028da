/*
 * Turns geometry descriptions into triangle lists for the renderer. geometry_mesh picks a
 * tessellator by shape and returns the vertices beside a local matrix, so scale and mesh placement
 * stay out of the vertices until baked multiplies them in. Mesh assets pass through
 * append_canonical one sub-mesh at a time into a shared buffer, height fields through hfield_mesh.
 * An empty index list means there is nothing to draw, and geometry_mesh turns it into no value. No
 * state is kept between calls.
 */
#include "velorin_render/geometry_mesh.hpp"

#include <cmath>
#include <optional>

#include "velor_pbr/primitives.hpp"
#include "velorin_mesh_cooking/toolkit/meshopt.hpp"

namespace velorin_render {
namespace {

namespace geom = korvane_scene_descriptor::multibody::geom;
using velor_pbr::Mat4;
using velor_pbr::Quat;
using velor_pbr::Vec3;

// A canonical mesh appended to `out`; false when the file's tangents do not serve every vertex.
bool append_canonical(const velorin_hl::model::mesh::CanonicalMesh& canonical, bool simplify, velor_pbr::MeshData& out) {
    // A sub-mesh without triangles adds nothing yet reports true, so it does not cost the whole
    // mesh its tangents; canonical_mesh_data has to test for triangles itself.
    if (!canonical.triangles) return true;
    std::optional<velorin_hl::model::mesh::CanonicalMesh> simplified;
    // Everything below reads vertices, attributes and indices from mesh, not from canonical,
    // because the simplified mesh need not number its vertices the same way.
    if (simplify) simplified = velorin_mesh_cooking::toolkit::meshopt::meshopt_impl::simplify(canonical);
    const auto& mesh = simplified ? *simplified : canonical;
    // An attribute counts only with exactly one entry per vertex; the lambda below indexes it by
    // vertex number and would read past the end of a shorter list.
    const bool smooth = mesh.normal && mesh.normal->size() == mesh.vertices.size();
    const bool textured = mesh.texcoord && mesh.texcoord->size() == mesh.vertices.size();
    // The file's tangents serve only where every vertex has one and the normals are the file's too.
    const bool tangents = smooth && textured && mesh.tangents && mesh.tangents->size() == mesh.vertices.size();
    // flat is read only when the file has no usable normals, which is why the smooth path can pass
    // zero for it.
    const auto vertex = [&](uint32_t v, const Vec3& flat) {
        const Vec3& p = mesh.vertices[v];
        const Vec3& n = smooth ? (*mesh.normal)[v] : flat;
        velor_pbr::Vertex out_vertex{{p[0], p[1], p[2]}, {n[0], n[1], n[2]}, {0.0f, 0.0f}};
        if (textured) out_vertex.uv = (*mesh.texcoord)[v].data;
        if (tangents) out_vertex.tangent = (*mesh.tangents)[v].data;
        return out_vertex;
    };
    if (smooth) {
        // The file counts indices from its own first vertex, so they are shifted by what out
        // already holds: with 100 vertices there, triangle (0, 1, 2) becomes (100, 101, 102).
        const uint32_t base = static_cast<uint32_t>(out.vertices.size());
        for (uint32_t v = 0; v < mesh.vertices.size(); ++v) out.vertices.push_back(vertex(v, Vec3::zero()));
        for (const auto& t : *mesh.triangles) out.indices.insert(out.indices.end(), {base + t[0], base + t[1], base + t[2]});
    } else {
        // With flat normals a corner cannot be shared between faces, so each triangle gets three
        // vertices of its own: a cube of 8 vertices and 12 triangles comes out with 36.
        for (const auto& t : *mesh.triangles) {
            const Vec3 a = mesh.vertices[t[0]], b = mesh.vertices[t[1]], c = mesh.vertices[t[2]];
            Vec3 n = korvane_math::cross(b - a, c - a);
            const float length = korvane_math::norm(n);
            // A triangle of no area keeps the zero normal instead of dividing by zero.
            if (length > 0.0f) n = (1.0f / length) * n;
            const uint32_t base = static_cast<uint32_t>(out.vertices.size());
            for (int k = 0; k < 3; ++k) out.vertices.push_back(vertex(t[k], n));
            out.indices.insert(out.indices.end(), {base, base + 1, base + 2});
        }
    }
    return tangents;
}

// One mesh for a sub-mesh list of a mesh asset; flat normals where the file had none.
velor_pbr::MeshData mesh_from_asset(const velorin_hl::model::mesh::MeshSourceRef& source, bool simplify) {
    velor_pbr::MeshData out;
    out.has_tangents = source.sub_mesh_count() > 0;
    for (size_t i = 0; i < source.sub_mesh_count(); ++i) {
        if (!source.sub_mesh(i).triangles) continue;
        // append_canonical stands first in the condition because it must run even after an earlier
        // sub-mesh has turned the flag off. One sub-mesh without tangents turns them off for the
        // whole mesh.
        out.has_tangents = append_canonical(source.sub_mesh(i), simplify, out) && out.has_tangents;
    }
    return out;
}

// A missing part stays identity: without a linear part only the last column is written, and the
// bottom row remains (0, 0, 0, 1).
Mat4 affine_matrix(const korvane_scene_descriptor::tools::affine_trans::AffineTransform& transform) {
    Mat4 m = Mat4::identity();
    if (transform.linear) {
        const korvane_math::Mat3 linear = transform.linear->matrix();
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) m(r, c) = linear(r, c);
        }
    }
    if (transform.translation) {
        for (int r = 0; r < 3; ++r) m(r, 3) = (*transform.translation)[r];
    }
    return m;
}

Vec3 normalized_or(const Vec3& v, const Vec3& fallback) {
    const float length = korvane_math::norm(v);
    return length > 0.0f ? (1.0f / length) * v : fallback;
}

}  // namespace

velor_pbr::MeshData canonical_mesh_data(const velorin_hl::model::mesh::CanonicalMesh& mesh, bool simplify) {
    velor_pbr::MeshData out;
    // The second test is needed because append_canonical reports true for a mesh without
    // triangles.
    out.has_tangents = append_canonical(mesh, simplify, out) && mesh.triangles.has_value();
    return out;
}

// The same placement geometry_mesh stores in local for a mesh shape, found without building any
// vertices.
std::optional<Mat4> mesh_placement(const geom::Geometry& g, const velorin_hl::model::mesh::MeshModelSet* meshes) {
    if (meshes == nullptr || !g.mesh) return std::nullopt;
    const auto source = meshes->mesh_source(*g.mesh);
    if (!source) return std::nullopt;
    return affine_matrix(source->compose_transform(g.mesh_transform));
}

velor_pbr::MeshData hfield_mesh(const velorin_core::model::hfield::HField& field) {
    velor_pbr::MeshData out;
    // Dividing the number of heights avoids a product of rows and columns that could overflow.
    // With 3 rows, 4 columns and 11 heights, 11 / 4 is 2, less than 3, and the mesh stays empty.
    // The column test before it keeps zero out of the divisor.
    if (field.nrow < 2 || field.ncol < 2 || field.heights.size() / field.ncol < field.nrow) return out;
    const float dx = field.spacing[0], dy = field.spacing[1];
    // Columns run along x and rows along y, centred on the origin: 5 columns spaced 0.5 apart
    // reach from -1 to 1.
    const auto sample = [&](uint64_t r, uint64_t c) {
        return Vec3{{dx * static_cast<float>(c) - 0.5f * dx * static_cast<float>(field.ncol - 1),
                     dy * static_cast<float>(r) - 0.5f * dy * static_cast<float>(field.nrow - 1),
                     field.heights[r * field.ncol + c]}};
    };
    // Texture coordinates grow by 0.5 per unit of length, whatever the grid spacing.
    const auto uv = [&](uint64_t r, uint64_t c) {
        return std::array<float, 2>{0.5f * dx * static_cast<float>(c), 0.5f * dy * static_cast<float>(r)};
    };
    using Cell = std::array<std::pair<uint64_t, uint64_t>, 3>;
    // Two triangles of three vertices per cell: a grid of 3 by 3 samples has 4 cells and 24
    // vertices.
    out.vertices.reserve((field.nrow - 1) * (field.ncol - 1) * 6);
    for (uint64_t r = 0; r + 1 < field.nrow; ++r) {
        for (uint64_t c = 0; c + 1 < field.ncol; ++c) {
            // Both counter-clockwise seen from +z; every triangle its own three vertices.
            for (const Cell& t :
                 {Cell{{{r, c}, {r, c + 1}, {r + 1, c}}}, Cell{{{r, c + 1}, {r + 1, c + 1}, {r + 1, c}}}}) {
                const Vec3 a = sample(t[0].first, t[0].second), b = sample(t[1].first, t[1].second),
                           p = sample(t[2].first, t[2].second);
                const Vec3 n = normalized_or(korvane_math::cross(b - a, p - a), Vec3{{0.0f, 0.0f, 1.0f}});
                for (const auto& [vr, vc] : t) {
                    const Vec3 q = sample(vr, vc);
                    // The index is taken before the push, so it names the vertex about to be
                    // added.
                    out.indices.push_back(static_cast<uint32_t>(out.vertices.size()));
                    out.vertices.push_back({{q[0], q[1], q[2]}, {n[0], n[1], n[2]}, uv(vr, vc)});
                }
            }
        }
    }
    return out;
}

std::optional<GeometryMesh> geometry_mesh(const geom::Geometry& g, const velorin_hl::model::mesh::MeshModelSet* meshes,
                                          const velorin_core::model::hfield::HFieldAssets* hfields,
                                          float unsized_plane_half, bool simplify) {
    GeometryMesh out;
    const auto& s = g.size;
    switch (g.shape) {
        case geom::ShapeType::Plane:
        case geom::ShapeType::InfinitePlane: {
            // Both extents must be positive: a Plane of size (5, 0) is unsized in both directions.
            const bool sized = g.shape == geom::ShapeType::Plane && s[0] > 0.0f && s[1] > 0.0f;
            out.plane = true;
            out.plane_half_x = sized ? s[0] : unsized_plane_half;
            out.plane_half_y = sized ? s[1] : unsized_plane_half;
            out.mesh = velor_pbr::plane_mesh(out.plane_half_x, out.plane_half_y);
            break;
        }
        case geom::ShapeType::Sphere:
            out.mesh = velor_pbr::sphere_mesh(s[0]);
            break;
        case geom::ShapeType::Capsule:
            out.mesh = velor_pbr::capsule_mesh(s[0], s[1]);
            break;
        case geom::ShapeType::Cylinder:
            out.mesh = velor_pbr::cylinder_mesh(s[0], s[1]);
            break;
        case geom::ShapeType::Box:
            out.mesh = velor_pbr::box_mesh(s[0], s[1], s[2]);
            break;
        case geom::ShapeType::Ellipsoid:
            // A unit sphere stretched by local; whoever draws it must apply local to get the real
            // size.
            out.mesh = velor_pbr::sphere_mesh(1.0f);
            out.local = velor_pbr::compose(Vec3::zero(), Quat::identity(), Vec3{{s[0], s[1], s[2]}});
            break;
        case geom::ShapeType::Mesh: {
            if (meshes == nullptr || !g.mesh) break;
            auto source = meshes->mesh_source(*g.mesh);
            if (!source) break;
            out.mesh = mesh_from_asset(*source, simplify);
            out.local = affine_matrix(source->compose_transform(g.mesh_transform));
            break;
        }
        case geom::ShapeType::HField: {
            if (hfields == nullptr || !g.hfield) break;
            const auto found = hfields->names.find(*g.hfield);
            if (found != hfields->names.end()) out.mesh = hfield_mesh(hfields->assets[found->second]);
            break;
        }
        case geom::ShapeType::Sdf:
            break;
    }
    // The common exit for a missing asset, an unknown height field and an Sdf, all of which leave
    // the mesh empty.
    if (out.mesh.indices.empty()) return std::nullopt;
    return out;
}

velor_pbr::MeshData baked(velor_pbr::MeshData mesh, const Mat4& local) {
    korvane_math::Mat3 linear = korvane_math::Mat3::zero();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) linear(r, c) = local(r, c);
    }
    // Normals go by the cofactor matrix (the inverse transpose times the determinant).
    const Vec3 c0{{linear(0, 0), linear(1, 0), linear(2, 0)}};
    const Vec3 c1{{linear(0, 1), linear(1, 1), linear(2, 1)}};
    const Vec3 c2{{linear(0, 2), linear(1, 2), linear(2, 2)}};
    // These are the columns of the cofactor matrix, which needs no inversion. For a scale of (2,
    // 1, 1) they are (1, 0, 0), (0, 2, 0) and (0, 0, 2), so the normal (1, 1, 0) turns to (1, 2,
    // 0), away from the stretched axis.
    const Vec3 k0 = korvane_math::cross(c1, c2), k1 = korvane_math::cross(c2, c0), k2 = korvane_math::cross(c0, c1);
    const float det = korvane_math::dot(c0, k0);
    // In a mirroring the cofactors carry a negative determinant and would turn normals inwards;
    // the sign undoes that.
    const float sign = det < 0.0f ? -1.0f : 1.0f;
    const korvane_math::Mat3 normal_map{{sign * k0[0], sign * k1[0], sign * k2[0], sign * k0[1], sign * k1[1],
                                         sign * k2[1], sign * k0[2], sign * k1[2], sign * k2[2]}};
    const auto apply = [](const korvane_math::Mat3& m, const std::array<float, 3>& v) {
        return m * Vec3{{v[0], v[1], v[2]}};
    };
    for (velor_pbr::Vertex& v : mesh.vertices) {
        const Vec3 p = velor_pbr::transform_point(local, Vec3{{v.position[0], v.position[1], v.position[2]}});
        const Vec3 n = normalized_or(apply(normal_map, v.normal), Vec3{{0.0f, 0.0f, 1.0f}});
        // Tangents lie in the surface, so they follow the linear part itself and not the normal
        // map.
        const Vec3 t =
            normalized_or(apply(linear, {v.tangent[0], v.tangent[1], v.tangent[2]}), Vec3{{1.0f, 0.0f, 0.0f}});
        v.position = {p[0], p[1], p[2]};
        v.normal = {n[0], n[1], n[2]};
        // A mirroring reverses the handedness held in the fourth component.
        v.tangent = {t[0], t[1], t[2], det < 0.0f ? -v.tangent[3] : v.tangent[3]};
    }
    // It also reverses the winding, so (0, 1, 2) becomes (0, 2, 1) to keep faces in agreement with
    // their normals.
    if (det < 0.0f) {
        for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) std::swap(mesh.indices[i + 1], mesh.indices[i + 2]);
    }
    return mesh;
}

}  // namespace velorin_render
