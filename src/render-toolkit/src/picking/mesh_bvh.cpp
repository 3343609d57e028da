/*
 * Finds the nearest triangle a ray hits in an indexed mesh, using a tree of bounding boxes. build
 * checks the indices, lets build_node split the triangles recursively, and then stores them in the
 * order the leaves refer to. intersect walks the finished tree with a small fixed stack, using
 * Aabb::hit to skip boxes that lie off the ray or beyond the best hit so far.
 */
#include "render_toolkit/picking/mesh_bvh.hpp"

#include <algorithm>
#include <cmath>

namespace render_toolkit::picking {

namespace {

constexpr uint32_t kLeafSize = 4;
constexpr int kMaxDepth = 48;  // also bounds the traversal stack
constexpr float kParallel = 1e-12f;

}  // namespace

// The first point sets both corners only if the box starts inverted, with min above max.
void Aabb::grow(const Vec3& p) {
    for (size_t i = 0; i < 3; ++i) {
        min[i] = std::min(min[i], p[i]);
        max[i] = std::max(max[i], p[i]);
    }
}

void Aabb::grow(const Aabb& b) {
    grow(b.min);
    grow(b.max);
}

// Clips the ray against three pairs of planes and returns the entry distance, or 0 when the origin
// is inside. For a box from 2 to 4 along a unit +X ray from the origin, the answer is 2, but with
// t_max 1.5 the interval is empty and the box is skipped.
std::optional<float> Aabb::hit(const Vec3& origin, const Vec3& inverse_direction, float t_max) const {
    float t0 = 0.0f, t1 = t_max;
    for (size_t i = 0; i < 3; ++i) {
        float near = (min[i] - origin[i]) * inverse_direction[i];
        float far = (max[i] - origin[i]) * inverse_direction[i];
        if (near > far) std::swap(near, far);
        // NaN (a zero direction component on a slab face) keeps the other bounds
        t0 = near > t0 ? near : t0;
        t1 = far < t1 ? far : t1;
        if (t0 > t1) return std::nullopt;
    }
    return t0;
}

MeshBvh MeshBvh::build(std::span<const Vec3> positions, std::span<const uint32_t> indices) {
    MeshBvh bvh;
    // Malformed or empty input gives a tree without nodes, for which intersect reports no hit.
    if (indices.size() % 3 != 0) return bvh;
    for (const uint32_t i : indices) {
        if (i >= positions.size()) return bvh;
    }
    const size_t count = indices.size() / 3;
    if (count == 0) return bvh;
    std::vector<Aabb> boxes(count);
    std::vector<Vec3> centroids(count);
    std::vector<uint32_t> order(count);
    bvh.triangles_.reserve(count);
    for (size_t t = 0; t < count; ++t) {
        const Vec3 &a = positions[indices[3 * t]], &b = positions[indices[3 * t + 1]],
                   &c = positions[indices[3 * t + 2]];
        boxes[t].grow(a);
        boxes[t].grow(b);
        boxes[t].grow(c);
        centroids[t] = (1.0f / 3.0f) * (a + b + c);
        order[t] = static_cast<uint32_t>(t);
    }
    // Only an estimate: ten triangles reserve 6 nodes but produce 7. build_node therefore goes
    // through nodes_[index] after recursing, since growth may move the nodes.
    bvh.nodes_.reserve(2 * count / kLeafSize + 1);
    bvh.build_node(order, centroids, boxes, 0, static_cast<uint32_t>(count), 0);
    // Triangles stored in leaf order, so a leaf's triangles are contiguous.
    for (const uint32_t t : order) {
        const Vec3 &a = positions[indices[3 * t]], &b = positions[indices[3 * t + 1]],
                   &c = positions[indices[3 * t + 2]];
        bvh.triangles_.push_back({a, b - a, c - a});
    }
    return bvh;
}

// Nodes are laid out in preorder, so the left child directly follows its parent and only the right
// one needs an index. That index goes in first, with count 0 marking an inner node; in a leaf,
// first and count give its range of triangles.
uint32_t MeshBvh::build_node(std::vector<uint32_t>& order, std::vector<Vec3>& centroids,
                             const std::vector<Aabb>& boxes, uint32_t first, uint32_t count, int depth) {
    const uint32_t index = static_cast<uint32_t>(nodes_.size());
    nodes_.emplace_back();
    Aabb box, centre_box;
    for (uint32_t i = first; i < first + count; ++i) {
        box.grow(boxes[order[i]]);
        centre_box.grow(centroids[order[i]]);
    }
    nodes_[index].box = box;
    if (count <= kLeafSize || depth >= kMaxDepth) {
        nodes_[index].first = first;
        nodes_[index].count = count;
        return index;
    }
    size_t axis = 0;
    for (size_t i = 1; i < 3; ++i) {
        if (centre_box.max[i] - centre_box.min[i] > centre_box.max[axis] - centre_box.min[axis]) axis = i;
    }
    const uint32_t half = count / 2;
    // Splitting at the median by count keeps the halves within one triangle of each other, even
    // when all centroids coincide, so the depth stays small.
    std::nth_element(order.begin() + first, order.begin() + first + half, order.begin() + first + count,
                     [&](uint32_t a, uint32_t b) { return centroids[a][axis] < centroids[b][axis]; });
    build_node(order, centroids, boxes, first, half, depth + 1);
    const uint32_t right = build_node(order, centroids, boxes, first + half, count - half, depth + 1);
    nodes_[index].first = right;
    nodes_[index].count = 0;
    return index;
}

std::optional<float> MeshBvh::intersect(const Ray& ray) const {
    if (nodes_.empty()) return std::nullopt;
    const Vec3 inverse{{1.0f / ray.direction[0], 1.0f / ray.direction[1], 1.0f / ray.direction[2]}};
    float best = INFINITY;
    // Popping an inner node at depth d leaves at most d entries and pushes two, so depth 47 needs
    // 49 slots.
    uint32_t stack[kMaxDepth + 2];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const Node& node = nodes_[stack[--top]];
        if (!node.box.hit(ray.origin, inverse, best)) continue;
        if (node.count == 0) {
            stack[top++] = node.first;
            stack[top++] = static_cast<uint32_t>(&node - nodes_.data()) + 1;
            continue;
        }
        for (uint32_t i = node.first; i < node.first + node.count; ++i) {
            // Möller–Trumbore
            const Triangle& t = triangles_[i];
            const Vec3 p = korvane_math::cross(ray.direction, t.edge2);
            const float det = korvane_math::dot(t.edge1, p);
            // A ray parallel to the triangle, or a triangle without area, would divide by almost
            // zero. The sign isn't tested, so both faces can be hit.
            if (std::fabs(det) < kParallel) continue;
            const float inv = 1.0f / det;
            const Vec3 s = ray.origin - t.a;
            const float u = korvane_math::dot(s, p) * inv;
            if (u < 0.0f || u > 1.0f) continue;
            const Vec3 q = korvane_math::cross(s, t.edge1);
            const float v = korvane_math::dot(ray.direction, q) * inv;
            // Together with u >= 0, the sum also rules out v above 1.
            if (v < 0.0f || u + v > 1.0f) continue;
            const float distance = korvane_math::dot(t.edge2, q) * inv;
            if (distance >= 0.0f && distance < best) best = distance;
        }
    }
    if (best == INFINITY) return std::nullopt;
    return best;
}

}  // namespace render_toolkit::picking
