/*
 * Builds a bounding box tree over a triangle list and answers signed distance queries against it.
 * The constructor precomputes edge and ray data per triangle, then build_node sorts and splits one
 * index array in which the leaves own contiguous ranges. signed_distance takes its magnitude from
 * unsigned_distance_sq, a nearest-first walk with pruning, and its sign from ray_crossings, which
 * counts hits along one fixed direction. Both walks start at node 0 and only read the finished
 * arrays. triangle_aabb_overlaps stands apart and uses no tree.
 */
#include "velorin_sdf_cooking/bvh.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "velor_utils/fatal.hpp"

namespace velorin_sdf_cooking::bvh {

using korvane_math::cross;
using korvane_math::dot;

namespace {

// build_node starts from an inverted box of these values, so the first triangle replaces both
// bounds.
constexpr float kFloatMax = 3.4028235e38f;

// A stack that holds 64 entries without touching the heap.
template <class T>
class SmallStack {
public:
    // The inline slots stay full while overflow_ holds anything, so popping overflow_ first keeps
    // last-in, first-out order: the 65th entry goes to the vector and comes back before the 64th.
    void push(const T& value) {
        if (size_ < inline_.size()) {
            inline_[size_++] = value;
        } else {
            overflow_.push_back(value);
        }
    }
    bool empty() const { return size_ == 0 && overflow_.empty(); }
    // Needs a non-empty stack; otherwise size_ would wrap below zero.
    T pop() {
        if (!overflow_.empty()) {
            T value = overflow_.back();
            overflow_.pop_back();
            return value;
        }
        return inline_[--size_];
    }

private:
    std::array<T, 64> inline_;
    size_t size_ = 0;
    std::vector<T> overflow_;
};

Aabb3 triangle_box(const Triangle& t) {
    Aabb3 box;
    for (size_t i = 0; i < 3; ++i) {
        box.min[i] = std::min({t.a[i], t.b[i], t.c[i]});
        box.max[i] = std::max({t.a[i], t.b[i], t.c[i]});
    }
    return box;
}

// IEEE 754 total order of floats as signed integers.
int32_t total_order_key(float value) {
    const int32_t bits = std::bit_cast<int32_t>(value);
    // The shift gives all ones for a negative value, so the mask flips its magnitude bits and
    // larger magnitudes sort lower. -0.0 maps to -1 and +0.0 to 0, which makes them distinct
    // neighbours.
    return bits ^ ((bits >> 31) & 0x7FFFFFFF);
}

// An axis on which p lies within the box adds nothing, so a point inside yields 0. For the unit
// box and (1.25, 0.5, 0.5) only x counts: 0.25 squared is 0.0625.
float box_distance_sq(const Vec3& p, const Aabb3& box) {
    float sum = 0.0f;
    for (size_t i = 0; i < 3; ++i) {
        float d = 0.0f;
        if (p[i] < box.min[i]) {
            d = box.min[i] - p[i];
        } else if (p[i] > box.max[i]) {
            d = p[i] - box.max[i];
        }
        sum += d * d;
    }
    return sum;
}

// Closest point of a triangle (Ericson, Real-Time Collision Detection, 5.1.5)
// with precomputed edges.
Vec3 closest_point(const Vec3& p, const Triangle& t, const TriangleCalcData& c) {
    // The tests go through corners and edges before the face and return at the first region that p
    // projects into; the products d1 to d6 are shared between them.
    const Vec3 ap = p - t.a;
    const float d1 = dot(c.ab, ap);
    const float d2 = dot(c.ac, ap);
    if (d1 <= 0.0f && d2 <= 0.0f) return t.a;
    const Vec3 bp = p - t.b;
    const float d3 = dot(c.ab, bp);
    const float d4 = dot(c.ac, bp);
    if (d3 >= 0.0f && d4 <= d3) return t.b;
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) return t.a + c.ab * (d1 * c.inv_ab_sq);
    const Vec3 cp = p - t.c;
    const float d5 = dot(c.ab, cp);
    const float d6 = dot(c.ac, cp);
    if (d6 >= 0.0f && d5 <= d6) return t.c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) return t.a + c.ac * (d2 * c.inv_ac_sq);
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && d4 - d3 >= 0.0f && d5 - d6 >= 0.0f) return t.b + c.bc * ((d4 - d3) * c.inv_bc_sq);
    // Only the face is left, and va, vb, vc are unnormalised barycentric weights. With corners
    // (0,0,0), (1,0,0), (0,1,0) and p = (0.25, 0.25, 1) they are 0.5, 0.25, 0.25, which gives
    // (0.25, 0.25, 0).
    const float s = 1.0f / (va + vb + vc);
    return t.a + c.ab * (vb * s) + c.ac * (vc * s);
}

bool outside(const Vec3& p, const Aabb3& box) {
    for (size_t i = 0; i < 3; ++i) {
        if (p[i] < box.min[i] || p[i] > box.max[i]) return true;
    }
    return false;
}

}  // namespace

// Each reciprocal divides by a squared edge length, so the three edges must have non-zero length.
TriangleCalcData TriangleCalcData::from(const Triangle& t) {
    const Vec3 ab = t.b - t.a;
    const Vec3 ac = t.c - t.a;
    const Vec3 bc = t.c - t.b;
    return {ab, ac, bc, 1.0f / dot(ab, ab), 1.0f / dot(ac, ac), 1.0f / dot(bc, bc)};
}

// Moller-Trumbore terms rearranged with the triple product: for a fixed direction, u, v and t each
// become a dot product of (origin - a) with a stored vector, scaled by inv_det.
ParityRayData ParityRayData::make(const Vec3& e1, const Vec3& e2, const Vec3& d) {
    const Vec3 p = cross(d, e2);
    const Vec3 q = cross(e1, d);
    const Vec3 n = cross(e1, e2);
    const float det = dot(e1, p);
    // A ray almost parallel to the triangle has a determinant near zero; such a triangle is marked
    // invalid and ray_crossings passes over it.
    const bool valid = std::isfinite(det) && std::fabs(det) > kParityEpsilon;
    return {p, q, n, valid ? 1.0f / det : 0.0f, valid};
}

SdfBuildBvh::SdfBuildBvh(std::vector<Triangle> triangles) : triangles_(std::move(triangles)) {
    if (triangles_.empty()) velor_utils::fatal("SDF triangle hierarchy needs at least one triangle");
    calc_.reserve(triangles_.size());
    ray_.reserve(triangles_.size());
    for (const Triangle& t : triangles_) calc_.push_back(TriangleCalcData::from(t));
    // Reads the edges stored in calc_, so that loop has to come first.
    for (const TriangleCalcData& c : calc_) ray_.push_back(ParityRayData::make(c.ab, c.ac, kParityRayDirection));
    for (size_t i = 0; i < 3; ++i) {
        const float d = kParityRayDirection[i];
        // The clamp keeps the reciprocal finite for a zero component; an infinity times a zero
        // offset in the slab test would be NaN.
        one_over_direction_[i] = (d < 0.0f ? -1.0f : 1.0f) / std::max(std::fabs(d), 1e-15f);
    }
    boxes_.reserve(triangles_.size());
    for (const Triangle& t : triangles_) boxes_.push_back(triangle_box(t));
    for (size_t axis = 0; axis < 3; ++axis) {
        centre_keys_[axis].reserve(triangles_.size());
        for (const Aabb3& box : boxes_) {
            centre_keys_[axis].push_back(total_order_key((box.min[axis] + box.max[axis]) * 0.5f));
        }
    }
    triangle_order_.resize(triangles_.size());
    for (uint32_t i = 0; i < triangle_order_.size(); ++i) triangle_order_[i] = i;
    // Nine triangles split into four and five, so leaves made by a split hold at least four and
    // the node count stays below this bound.
    nodes_.reserve(2 * (triangles_.size() / 4 + 1));
    build_node(triangle_order_, 0, triangle_order_.size());
    // Boxes and sort keys serve build_node only and are dropped once the tree stands.
    boxes_ = {};
    centre_keys_ = {};
}

uint32_t SdfBuildBvh::build_node(std::vector<uint32_t>& indices, size_t begin, size_t end) {
    Aabb3 box{{{kFloatMax, kFloatMax, kFloatMax}}, {{-kFloatMax, -kFloatMax, -kFloatMax}}};
    for (size_t i = begin; i < end; ++i) {
        const Aabb3& t = boxes_[indices[i]];
        for (size_t k = 0; k < 3; ++k) {
            box.min[k] = std::min(box.min[k], t.min[k]);
            box.max[k] = std::max(box.max[k], t.max[k]);
        }
    }
    // The node is appended before its children, which puts the root at index 0, where the queries
    // start.
    const uint32_t node = uint32_t(nodes_.size());
    nodes_.push_back(SdfBvhNode{std::nullopt, uint32_t(begin), 0, box});
    const size_t count = end - begin;
    if (count <= kLeafSize) {
        nodes_[node].count = uint32_t(count);
        return node;
    }
    const Vec3 extent = box.max - box.min;
    // Ties go to the lower axis, so a cube-shaped box splits along x.
    const size_t axis = extent[0] >= extent[1] && extent[0] >= extent[2] ? 0 : extent[1] >= extent[2] ? 1 : 2;
    const int32_t* keys = centre_keys_[axis].data();
    // Only [begin, end) is reordered, so ranges of finished leaves stay intact. Equal keys keep
    // their order, which makes the tree reproducible.
    std::stable_sort(indices.begin() + ptrdiff_t(begin), indices.begin() + ptrdiff_t(end),
                     [keys](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    const size_t middle = begin + count / 2;
    const uint32_t left = build_node(indices, begin, middle);
    const uint32_t right = build_node(indices, middle, end);
    // Indexed anew instead of through a reference held from above, because the recursive calls
    // append to nodes_.
    nodes_[node].children = std::array<uint32_t, 2>{left, right};
    return node;
}

float SdfBuildBvh::unsigned_distance_sq(const Vec3& p) const {
    struct Entry {
        uint32_t node;
        float distance_sq;
    };
    float best = std::numeric_limits<float>::infinity();
    SmallStack<Entry> stack;
    stack.push({0, 0.0f});
    while (!stack.empty()) {
        const Entry entry = stack.pop();
        // best may have shrunk since this entry was pushed, so it is tested again here.
        if (entry.distance_sq > best) continue;
        const SdfBvhNode& node = nodes_[entry.node];
        if (!node.children) {
            for (uint32_t index : node_triangles(entry.node)) {
                const Vec3 closest = closest_point(p, triangles_[index], calc_[index]);
                const Vec3 d = p - closest;
                best = std::min(best, dot(d, d));
            }
            continue;
        }
        const auto [left, right] = *node.children;
        const float dl = box_distance_sq(p, nodes_[left].box);
        const float dr = box_distance_sq(p, nodes_[right].box);
        if (std::min(dl, dr) > best) continue;
        const bool left_near = dl <= dr;
        const Entry near{left_near ? left : right, left_near ? dl : dr};
        const Entry far{left_near ? right : left, left_near ? dr : dl};
        if (far.distance_sq <= best) stack.push(far);
        // Pushed last and so popped first: the nearer child tends to lower best before the farther
        // one is looked at.
        stack.push(near);
    }
    return best;
}

uint32_t SdfBuildBvh::ray_crossings(const Vec3& p) const {
    uint32_t crossings = 0;
    SmallStack<uint32_t> stack;
    stack.push(0);
    while (!stack.empty()) {
        const SdfBvhNode& node = nodes_[stack.pop()];
        float t_near = 0.0f;
        float t_far = std::numeric_limits<float>::infinity();
        for (size_t i = 0; i < 3; ++i) {
            // The lower bound counts as entry and the upper as exit, which holds only while no
            // component of kParityRayDirection is negative.
            const float tn = (node.box.min[i] - p[i]) * one_over_direction_[i];
            const float tf = (node.box.max[i] - p[i]) * one_over_direction_[i];
            t_near = std::max(t_near, tn);
            t_far = std::min(t_far, tf);
        }
        if (!(t_near <= t_far)) continue;
        if (node.children) {
            stack.push((*node.children)[0]);
            stack.push((*node.children)[1]);
            continue;
        }
        // The index comes from the node's address, which works because nodes_ is contiguous.
        for (uint32_t index : node_triangles(uint32_t(&node - nodes_.data()))) {
            const ParityRayData& ray = ray_[index];
            if (!ray.valid) continue;
            const Vec3 s = p - triangles_[index].a;
            const float u = dot(s, ray.p) * ray.inv_det;
            if (u < 0.0f || u > 1.0f) continue;
            const float v = dot(s, ray.q) * ray.inv_det;
            if (v < 0.0f || u + v > 1.0f) continue;
            // Hits behind p or within kParityEpsilon of it do not count.
            if (dot(s, ray.n) * ray.inv_det > kParityEpsilon) ++crossings;
        }
    }
    return crossings;
}

float SdfBuildBvh::signed_distance(const Vec3& p) const {
    const float distance = std::sqrt(unsigned_distance_sq(p));
    // Settled before the sign, since parity is unreliable for a point on the surface.
    if (distance <= kSurfaceDistance) return 0.0f;
    // Outside the root box the point cannot be enclosed, so no ray is needed.
    if (outside(p, nodes_[0].box)) return distance;
    return ray_crossings(p) % 2 == 1 ? -distance : distance;
}

bool triangle_aabb_overlaps(const Triangle& triangle, const Aabb3& box) {
    // A triangle with its three corners in the closed box overlaps it (the box
    // is convex); most small triangles of a fine cell end here.
    auto inside = [&](const Vec3& p) {
        return p[0] >= box.min[0] && p[0] <= box.max[0] && p[1] >= box.min[1] && p[1] <= box.max[1] &&
               p[2] >= box.min[2] && p[2] <= box.max[2];
    };
    if (inside(triangle.a) && inside(triangle.b) && inside(triangle.c)) return true;
    // From here on it is a separating axis test in coordinates centred on the box: three box axes,
    // up to nine edge cross products, then the triangle normal. The comparisons are strict, so
    // touching counts as overlap.
    const Vec3 c = (box.min + box.max) * 0.5f;
    const Vec3 h = (box.max - box.min) * 0.5f;
    const Vec3 q[3] = {triangle.a - c, triangle.b - c, triangle.c - c};
    for (size_t i = 0; i < 3; ++i) {
        const float lo = std::min({q[0][i], q[1][i], q[2][i]});
        const float hi = std::max({q[0][i], q[1][i], q[2][i]});
        if (hi < -h[i] || lo > h[i]) return false;
    }
    auto separated = [&](const Vec3& axis) {
        const float p0 = dot(q[0], axis);
        const float p1 = dot(q[1], axis);
        const float p2 = dot(q[2], axis);
        const float r = h[0] * std::fabs(axis[0]) + h[1] * std::fabs(axis[1]) + h[2] * std::fabs(axis[2]);
        return std::max({p0, p1, p2}) < -r || std::min({p0, p1, p2}) > r;
    };
    const Vec3 edges[3] = {q[1] - q[0], q[2] - q[1], q[0] - q[2]};
    for (const Vec3& edge : edges) {
        for (size_t k = 0; k < 3; ++k) {
            const Vec3 axis = cross(edge, Vec3::unit(k));
            // An edge parallel to a box axis gives a near-zero cross product that cannot separate
            // anything.
            if (dot(axis, axis) <= 1e-14f) continue;
            if (separated(axis)) return false;
        }
    }
    const Vec3 normal = cross(edges[0], edges[1]);
    // A collinear triangle has no usable normal; as no earlier axis separated it, it counts as
    // overlapping.
    if (dot(normal, normal) <= 1e-14f) return true;
    return !separated(normal);
}

}  // namespace velorin_sdf_cooking::bvh
