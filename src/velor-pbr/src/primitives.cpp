/*
 * Builds triangle meshes for simple solids, centred on the origin, with positions, normals and
 * texture coordinates. Round shapes come from revolve(), which turns a profile about Z, and cap(),
 * which adds a flat disc; both append to the mesh they are given, so they can be combined.
 * Triangles wind counter-clockwise seen from outside, which back-face culling relies on.
 */
#include "velor_pbr/primitives.hpp"

#include <cmath>

namespace velor_pbr {
namespace {

constexpr float kPi = 3.14159265358979f;

// Splits the quad along a-c into two triangles that keep its winding, so the corners must come
// counter-clockwise as seen from the front.
void add_quad(MeshData& mesh, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    mesh.indices.insert(mesh.indices.end(), {a, b, c, a, c, d});
}

// A surface of revolution about Z from the profile (radius, z, normal r, normal z) per ring.
void revolve(MeshData& mesh, const std::vector<std::array<float, 4>>& profile, uint32_t segments) {
    // Indices start after the vertices already present, so that a mesh can take several parts.
    const uint32_t base = static_cast<uint32_t>(mesh.vertices.size());
    for (size_t ring = 0; ring < profile.size(); ++ring) {
        const auto [r, z, nr, nz] = profile[ring];
        // The loop includes s == segments: the seam's vertices are doubled, equal in position but
        // with u = 1 instead of 0. Sharing them would squeeze the whole texture backwards into the
        // last strip.
        for (uint32_t s = 0; s <= segments; ++s) {
            const float phi = 2.0f * kPi * static_cast<float>(s) / static_cast<float>(segments);
            const float c = std::cos(phi);
            const float n = std::sin(phi);
            mesh.vertices.push_back({{r * c, r * n, z},
                                     {nr * c, nr * n, nz},
                                     {static_cast<float>(s) / static_cast<float>(segments),
                                      static_cast<float>(ring) / static_cast<float>(profile.size() - 1)}});
        }
    }
    // With 8 segments a ring has 9 vertices, so the vertex below number s is number s + 9.
    const uint32_t stride = segments + 1;
    for (uint32_t ring = 0; ring + 1 < profile.size(); ++ring) {
        for (uint32_t s = 0; s < segments; ++s) {
            const uint32_t top = base + ring * stride + s;      // higher z first (profile runs downwards)
            const uint32_t bottom = top + stride;
            add_quad(mesh, top, bottom, bottom + 1, top + 1);
        }
    }
}

void cap(MeshData& mesh, float radius, float z, float facing, uint32_t segments) {
    // The disc has its own centre and rim vertices, because its normals point along Z while those
    // of a side wall point outwards.
    const uint32_t centre = static_cast<uint32_t>(mesh.vertices.size());
    mesh.vertices.push_back({{0.0f, 0.0f, z}, {0.0f, 0.0f, facing}, {0.5f, 0.5f}});
    for (uint32_t s = 0; s <= segments; ++s) {
        const float phi = 2.0f * kPi * static_cast<float>(s) / static_cast<float>(segments);
        const float c = std::cos(phi);
        const float n = std::sin(phi);
        mesh.vertices.push_back({{radius * c, radius * n, z}, {0.0f, 0.0f, facing}, {0.5f + 0.5f * c, 0.5f - 0.5f * n}});
    }
    for (uint32_t s = 0; s < segments; ++s) {
        const uint32_t a = centre + 1 + s;
        // Turning the triangle order with the facing keeps both discs counter-clockwise from their
        // outer side.
        if (facing > 0.0f) {
            mesh.indices.insert(mesh.indices.end(), {centre, a, a + 1});
        } else {
            mesh.indices.insert(mesh.indices.end(), {centre, a + 1, a});
        }
    }
}

}  // namespace

MeshData box_mesh(float hx, float hy, float hz) {
    MeshData mesh;
    const float h[3] = {hx, hy, hz};
    for (int axis = 0; axis < 3; ++axis) {
        for (float sign : {1.0f, -1.0f}) {
            const int u = (axis + 1) % 3;
            const int v = (axis + 2) % 3;
            const uint32_t base = static_cast<uint32_t>(mesh.vertices.size());
            // Corners counter-clockwise seen from outside along the face normal.
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (const auto& corner : corners) {
                Vertex vertex{};
                vertex.position[axis] = sign * h[axis];
                // The first in-plane axis is mirrored with the sign. Without it the corners of the
                // negative faces would run clockwise seen from outside.
                vertex.position[u] = corner[0] * h[u] * sign;
                vertex.position[v] = corner[1] * h[v];
                vertex.normal[axis] = sign;
                vertex.uv = {0.5f + 0.5f * corner[0], 0.5f - 0.5f * corner[1]};
                mesh.vertices.push_back(vertex);
            }
            add_quad(mesh, base, base + 1, base + 2, base + 3);
        }
    }
    return mesh;
}

MeshData sphere_mesh(float radius, uint32_t segments, uint32_t rings) {
    std::vector<std::array<float, 4>> profile;
    for (uint32_t ring = 0; ring <= rings; ++ring) {
        // The angle runs from the +Z pole to the -Z pole. At the poles the radius is about 0, so
        // one triangle of each quad there has practically no area.
        const float theta = kPi * static_cast<float>(ring) / static_cast<float>(rings);
        const float s = std::sin(theta);
        const float c = std::cos(theta);
        profile.push_back({radius * s, radius * c, s, c});
    }
    MeshData mesh;
    revolve(mesh, profile, segments);
    return mesh;
}

MeshData capsule_mesh(float radius, float half_length, uint32_t segments, uint32_t rings) {
    std::vector<std::array<float, 4>> profile;
    // The upper half sphere ends at its equator at +half_length and the lower one starts at its
    // equator at -half_length. The quads revolve() puts between these two rings are the straight
    // wall, so no separate cylinder is needed; the profile has 2 * (rings + 1) rings.
    for (uint32_t ring = 0; ring <= rings; ++ring) {
        const float theta = 0.5f * kPi * static_cast<float>(ring) / static_cast<float>(rings);
        profile.push_back({radius * std::sin(theta), half_length + radius * std::cos(theta), std::sin(theta),
                           std::cos(theta)});
    }
    for (uint32_t ring = 0; ring <= rings; ++ring) {
        const float theta = 0.5f * kPi + 0.5f * kPi * static_cast<float>(ring) / static_cast<float>(rings);
        profile.push_back({radius * std::sin(theta), -half_length + radius * std::cos(theta), std::sin(theta),
                           std::cos(theta)});
    }
    MeshData mesh;
    revolve(mesh, profile, segments);
    return mesh;
}

MeshData cylinder_mesh(float radius, float half_length, uint32_t segments) {
    MeshData mesh;
    // Both wall rings carry outward normals, and the discs repeat the rim with normals along Z,
    // which keeps the edge sharp in shading.
    revolve(mesh, {{radius, half_length, 1.0f, 0.0f}, {radius, -half_length, 1.0f, 0.0f}}, segments);
    cap(mesh, radius, half_length, 1.0f, segments);
    cap(mesh, radius, -half_length, -1.0f, segments);
    return mesh;
}

MeshData plane_mesh(float hx, float hy) {
    MeshData mesh;
    // One-sided and facing +Z. v is 1 at -hy and 0 at +hy, so the image's top row lies at the +Y
    // edge.
    mesh.vertices = {{{-hx, -hy, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f}},
                     {{hx, -hy, 0.0f}, {0.0f, 0.0f, 1.0f}, {1.0f, 1.0f}},
                     {{hx, hy, 0.0f}, {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f}},
                     {{-hx, hy, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f}}};
    add_quad(mesh, 0, 1, 2, 3);
    return mesh;
}

}  // namespace velor_pbr
