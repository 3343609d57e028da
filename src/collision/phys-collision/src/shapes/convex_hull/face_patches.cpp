#include "face_patches.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace phys_collision {
namespace {

constexpr uint32_t kNoPatch = std::numeric_limits<uint32_t>::max();
// Triangles of one flat face: normals within about 0.26 degrees, corners within a
// hundred-thousandth of the hull's size of the first triangle's plane (a cooked
// polygon is flat to rounding; neighbouring faces of a curved mesh differ by far more).
constexpr float kSameNormal = 1.0f - 1e-5f;
constexpr float kOnPlane = 1e-5f;
// An outline corner between two edges this close to one line is dropped.
constexpr float kStraight = 1e-6f;
// Clipping costs the product of both faces' corners: a flat face with more corners (the cap
// of a finely tessellated cylinder) keeps its triangles, which already give a resting cap
// contacts spread over its area.
constexpr size_t kMaxPatchCorners = 8;

uint64_t edge_key(uint32_t a, uint32_t b) { return uint64_t{std::min(a, b)} << 32 | std::max(a, b); }

// Per face, the faces across its three edges (kNoPatch where an edge has no single neighbour).
std::vector<std::array<uint32_t, 3>> neighbours_of(const ConvexHull& hull) {
    const size_t faces = hull.face_count();
    std::vector<std::pair<uint64_t, uint32_t>> edges;
    edges.reserve(3 * faces);
    for (uint32_t f = 0; f < faces; ++f) {
        const auto refs = hull.face(f);
        for (size_t k = 0; k < refs.size(); ++k)
            edges.emplace_back(edge_key(refs[k].index(), refs[(k + 1) % refs.size()].index()), f);
    }
    std::sort(edges.begin(), edges.end());
    std::vector<std::array<uint32_t, 3>> out(faces, {kNoPatch, kNoPatch, kNoPatch});
    auto link = [&](uint32_t f, uint32_t g) {
        for (uint32_t& slot : out[f]) {
            if (slot == kNoPatch) {
                slot = g;
                return;
            }
        }
    };
    for (size_t i = 0; i + 1 < edges.size(); ++i) {
        const bool pair = edges[i].first == edges[i + 1].first;
        const bool alone = i + 2 >= edges.size() || edges[i + 2].first != edges[i].first;
        const bool first = i == 0 || edges[i - 1].first != edges[i].first;
        if (pair && alone && first) {
            link(edges[i].second, edges[i + 1].second);
            link(edges[i + 1].second, edges[i].second);
        }
    }
    return out;
}

float hull_size(const ConvexHull& hull) {
    float size = 0.0f;
    const size_t points = hull.referenced_point_count();
    for (size_t i = 0; i < points; ++i) {
        const Vec3 d = hull.point(i) - hull.center;
        size = std::max({size, std::fabs(d[0]), std::fabs(d[1]), std::fabs(d[2])});
    }
    return size;
}

// The patch's outline: its triangles' directed edges that no other triangle of it runs back
// along, walked from a corner of its first triangle; empty when they do not close into one loop.
std::vector<uint32_t> outline_of(const ConvexHull& hull, const std::vector<uint32_t>& members) {
    std::unordered_set<uint64_t> directed;
    for (const uint32_t f : members) {
        const auto refs = hull.face(f);
        for (size_t k = 0; k < refs.size(); ++k)
            directed.insert(uint64_t{refs[k].index()} << 32 | refs[(k + 1) % refs.size()].index());
    }
    std::unordered_map<uint32_t, uint32_t> next;
    size_t boundary = 0;
    for (const uint64_t edge : directed) {
        const auto a = static_cast<uint32_t>(edge >> 32), b = static_cast<uint32_t>(edge);
        if (directed.contains(uint64_t{b} << 32 | a)) continue;
        if (!next.emplace(a, b).second) return {};  // two ways on from one corner
        ++boundary;
    }
    const auto seed = hull.face(members.front());
    uint32_t start = kNoPatch;
    for (const VertexRef& ref : seed) {
        if (next.contains(ref.index())) {
            start = ref.index();
            break;
        }
    }
    if (start == kNoPatch) return {};
    std::vector<uint32_t> loop;
    for (uint32_t at = start; loop.size() <= boundary;) {
        loop.push_back(at);
        const auto found = next.find(at);
        if (found == next.end()) return {};
        at = found->second;
        if (at == start) break;
    }
    if (loop.size() != boundary) return {};
    // Corners on a straight run of the outline add nothing to clip against.
    std::vector<uint32_t> corners;
    for (size_t k = 0; k < loop.size(); ++k) {
        const Vec3 p = hull.point(loop[(k + loop.size() - 1) % loop.size()]);
        const Vec3 q = hull.point(loop[k]);
        const Vec3 r = hull.point(loop[(k + 1) % loop.size()]);
        const Vec3 in = q - p, out = r - q;
        if (korvane_math::norm(korvane_math::cross(in, out)) > kStraight * korvane_math::norm(in) * korvane_math::norm(out))
            corners.push_back(loop[k]);
    }
    return corners.size() >= 3 && corners.size() <= kMaxPatchCorners ? corners : std::vector<uint32_t>{};
}

void push_patch(ConvexHull& hull, std::span<const uint32_t> corners) {
    hull.patch_indices_start.push_back(static_cast<uint32_t>(hull.patch_vertex_indices.size()));
    for (const uint32_t i : corners)
        hull.patch_vertex_indices.push_back(VertexRef::of(i));
}

}  // namespace

void append_face_patches(ConvexHull& hull) {
    const size_t faces = hull.face_count();
    const std::vector<std::array<uint32_t, 3>> neighbours = neighbours_of(hull);
    const float on_plane = kOnPlane * hull_size(hull);
    hull.face_patch_of.assign(faces, kNoPatch);
    std::vector<uint32_t> members;
    for (uint32_t seed = 0; seed < faces; ++seed) {
        if (hull.face_patch_of[seed] != kNoPatch) continue;
        const FacePlane plane = hull.plane(seed);
        auto flat_with_seed = [&](uint32_t g) {
            if (korvane_math::dot(hull.plane(g).normal, plane.normal) < kSameNormal) return false;
            for (const VertexRef& ref : hull.face(g)) {
                if (std::fabs(korvane_math::dot(plane.normal, hull.point(ref.index())) - plane.offset) > on_plane)
                    return false;
            }
            return true;
        };
        const auto patch = static_cast<uint32_t>(hull.patch_indices_start.size());
        members.assign(1, seed);
        hull.face_patch_of[seed] = patch;
        for (size_t k = 0; k < members.size(); ++k) {
            for (const uint32_t g : neighbours[members[k]]) {
                if (g == kNoPatch || hull.face_patch_of[g] != kNoPatch || !flat_with_seed(g)) continue;
                hull.face_patch_of[g] = patch;
                members.push_back(g);
            }
        }
        const std::vector<uint32_t> corners = members.size() > 1 ? outline_of(hull, members) : std::vector<uint32_t>{};
        if (!corners.empty()) {
            push_patch(hull, corners);
            continue;
        }
        // No single outline, too many corners, or a lone triangle: every member is its own patch.
        for (size_t k = 0; k < members.size(); ++k) {
            const uint32_t f = members[k];
            hull.face_patch_of[f] = static_cast<uint32_t>(hull.patch_indices_start.size());
            std::vector<uint32_t> own;
            for (const VertexRef& ref : hull.face(f)) own.push_back(ref.index());
            push_patch(hull, own);
        }
    }
}

}  // namespace phys_collision
