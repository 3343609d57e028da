/*
 * Converts meshes between the program's form and the flat arrays of the decomposition library,
 * checking them in both directions. On the way in, mesh_data_to_raw widens coordinates to double,
 * makes indices explicit and drops degenerate triangles. On the way out, output_mesh_to_part
 * rebuilds a part and derives its bounding box and volume. The small vector helpers serve both,
 * and neither function keeps state.
 */
#include "velorin_coacd/convert.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "velor_utils/format.hpp"

namespace velorin_coacd::convert {

using error::CoACDError;

namespace {

using V = std::array<double, 3>;
V sub(const V& a, const V& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
// For two edges of a triangle, the result is its normal, with a length of twice the triangle's
// area.
V cross(const V& a, const V& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const V& a, const V& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Does no bounds check, so indices must be validated first. The index is widened before the
// multiplication because 3 * i would overflow int32_t from i = 715827883 on.
V vertex(const std::vector<double>& flat, int32_t i) {
    return {flat[3 * size_t(i)], flat[3 * size_t(i) + 1], flat[3 * size_t(i) + 2]};
}

}  // namespace

// Returns an error for the first bad vertex or index rather than repairing it; degenerate
// triangles are the one thing filtered out quietly.
velor_utils::Result<RawMesh, CoACDError> mesh_data_to_raw(const korvane_scene_descriptor::mesh::MeshData& mesh) {
    RawMesh raw;
    raw.vertices.reserve(mesh.vertices.size() * 3);
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        const auto& v = mesh.vertices[i];
        // A NaN or infinite corner poisons the bounds and every plane through it.
        if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]))
            return velor_utils::error(CoACDError::input(fmt::format(
                "mesh vertex {} is not finite: {}", i, velor_utils::format::debug(std::span<const float>(v.data, 3)))));
        for (int k = 0; k < 3; ++k) raw.vertices.push_back(double(v[k]));
    }
    const size_t vertex_count = mesh.vertices.size();
    std::vector<int32_t> all;
    // Without an index list, consecutive triples of vertices form the triangles, so the indices
    // are simply 0, 1, 2 and so on.
    if (!mesh.triangles) {
        if (vertex_count % 3 != 0)
            return velor_utils::error(CoACDError::input(
                fmt::format("non-indexed mesh vertex count ({}) is not a multiple of 3", vertex_count)));
        // 2147483648 vertices still pass, since their highest index, 2147483647, is the largest
        // int32_t.
        if (vertex_count > size_t(INT32_MAX) + 1)
            return velor_utils::error(CoACDError::input(
                fmt::format("generated triangle index {} does not fit into i32", uint64_t(INT32_MAX) + 1)));
        all.resize(vertex_count);
        for (size_t i = 0; i < vertex_count; ++i) all[i] = int32_t(i);
    } else {
        all.reserve(mesh.triangles->size() * 3);
        for (const auto& t : *mesh.triangles) {
            for (int k = 0; k < 3; ++k) {
                const uint32_t index = t[k];
                // Checked before the cast to int32_t, which would otherwise turn a large index
                // negative.
                if (index > uint32_t(INT32_MAX))
                    return velor_utils::error(
                        CoACDError::input(fmt::format("triangle index {} does not fit into i32", index)));
                if (index >= vertex_count)
                    return velor_utils::error(CoACDError::input(
                        fmt::format("triangle index {} is out of bounds for {} vertices", index, vertex_count)));
                all.push_back(int32_t(index));
            }
        }
    }
    for (size_t t = 0; t + 2 < all.size(); t += 3) {
        const V a = vertex(raw.vertices, all[t]), b = vertex(raw.vertices, all[t + 1]), c = vertex(raw.vertices, all[t + 2]);
        const V n = cross(sub(b, a), sub(c, a));
        // dot(n, n) is the square of twice the area, so triangles with an area below about 5e-13
        // are dropped. Legs of 1e-7 at a right angle give 1e-28 and go; legs of 1e-3 give 1e-12
        // and stay. Their vertices remain in raw.vertices, so the other indices need no
        // renumbering.
        if (dot(n, n) < 1e-24) continue;  // NaN compares false, so it stays
        raw.triangles.insert(raw.triangles.end(), {all[t], all[t + 1], all[t + 2]});
    }
    // Also catches an empty mesh, whose vertex count of 0 passes the multiple-of-3 test.
    if (raw.triangles.empty())
        return velor_utils::error(CoACDError::input("mesh has no valid triangles after filtering degenerate triangles"));
    return raw;
}

// Both spans are flat triples: x, y, z per vertex and three indices per triangle.
velor_utils::Result<ConvexMeshPart, CoACDError> output_mesh_to_part(std::span<const double> vertices,
                                                                   std::span<const int> triangles) {
    if (vertices.empty()) return velor_utils::error(CoACDError::output("CoACD returned a convex part without vertices"));
    ConvexMeshPart part;
    // Starts as an inverted box, so the first real coordinate replaces both limits.
    part.aabb_min = {DBL_MAX, DBL_MAX, DBL_MAX};
    part.aabb_max = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    V centroid{0, 0, 0};
    const size_t count = vertices.size() / 3;
    part.vertices.resize(count);
    for (size_t v = 0; v < count; ++v) {
        for (int k = 0; k < 3; ++k) {
            const double x = vertices[3 * v + size_t(k)];
            part.vertices[v][size_t(k)] = x;
            part.aabb_min[size_t(k)] = std::fmin(part.aabb_min[size_t(k)], x);  // fmin skips NaN
            part.aabb_max[size_t(k)] = std::fmax(part.aabb_max[size_t(k)], x);
            centroid[size_t(k)] += x;
        }
    }
    // This is the mean of the vertices, not the centre of mass. For a convex part it cannot lie
    // outside, which the orientation test below relies on.
    for (double& c : centroid) c /= double(count);
    double sum = 0.0;
    part.triangles.reserve(triangles.size() / 3);
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        for (int k = 0; k < 3; ++k) {
            const int index = triangles[t + size_t(k)];
            if (index < 0) return velor_utils::error(CoACDError::output(fmt::format("CoACD returned negative index {}", index)));
            if (size_t(index) >= count)
                return velor_utils::error(CoACDError::output(
                    fmt::format("CoACD returned triangle index {} out of bounds for {} vertices", index, count)));
        }
        part.triangles.push_back({triangles[t], triangles[t + 1], triangles[t + 2]});
        const V& a = part.vertices[size_t(triangles[t])];
        // Copies, because the swap below must not touch the stored vertices; the triangle in part
        // keeps the winding it came with.
        V b = part.vertices[size_t(triangles[t + 1])];
        V c = part.vertices[size_t(triangles[t + 2])];
        const V n = cross(sub(b, a), sub(c, a));
        const V mid{(a[0] + b[0] + c[0]) / 3.0, (a[1] + b[1] + c[1]) / 3.0, (a[2] + b[2] + c[2]) / 3.0};
        if (dot(n, sub(mid, centroid)) < 0.0) std::swap(b, c);  // faces the centroid: count it outward
        // Adds the tetrahedron between the centroid and this face. For corners (0,0,0), (1,0,0),
        // (0,1,0) and (0,0,1), four faces of 1/24 add up to 1/6. This gives the true volume for a
        // convex part, whatever its winding.
        sum += dot(sub(a, centroid), cross(sub(b, centroid), sub(c, centroid))) / 6.0;
    }
    part.volume = std::abs(sum);
    return part;
}

}  // namespace velorin_coacd::convert
