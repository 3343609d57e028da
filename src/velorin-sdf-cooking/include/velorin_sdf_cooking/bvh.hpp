#pragma once
// The triangle hierarchy of a signed-distance bake: an exact triangle-box
// overlap test, and the signed distance from a point to a triangle mesh, its
// magnitude from a nearest-first descent, its sign from the parity of the
// crossings of a ray in one fixed direction.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "korvane_math/vec.hpp"
#include "phys_geom/bounding_box.hpp"
#include "phys_geom/primitives.hpp"

namespace velorin_sdf_cooking::bvh {

using korvane_math::Vec3;
using phys_geom::Aabb3;
using phys_geom::Triangle;

// The fixed parity ray: not aligned with any axis or diagonal, so that rays
// from lattice points rarely graze mesh edges.
inline constexpr Vec3 kParityRayDirection{{0.839585602f, 0.311814278f, 0.444823325f}};
inline constexpr float kParityEpsilon = 1.1920929e-7f;  // 2^-23
inline constexpr float kSurfaceDistance = 1e-7f;
inline constexpr size_t kLeafSize = 8;

struct TriangleCalcData {
    Vec3 ab, ac, bc;
    float inv_ab_sq, inv_ac_sq, inv_bc_sq;

    static TriangleCalcData from(const Triangle& triangle);
};

// Möller-Trumbore terms of one triangle for the fixed ray direction.
struct ParityRayData {
    Vec3 p, q, n;
    float inv_det;
    bool valid;

    static ParityRayData make(const Vec3& e1, const Vec3& e2, const Vec3& direction);
};

struct SdfBvhNode {
    std::optional<std::array<uint32_t, 2>> children;
    uint32_t first = 0;  // leaf triangles: triangle_order[first, first + count)
    uint32_t count = 0;
    Aabb3 box;
};

class SdfBuildBvh {
public:
    // At least one triangle.
    explicit SdfBuildBvh(std::vector<Triangle> triangles);

    const std::vector<Triangle>& triangles() const { return triangles_; }
    const std::vector<SdfBvhNode>& nodes() const { return nodes_; }
    std::span<const uint32_t> node_triangles(uint32_t node) const {
        return {triangle_order_.data() + nodes_[node].first, nodes_[node].count};
    }

    float signed_distance(const Vec3& point) const;

private:
    uint32_t build_node(std::vector<uint32_t>& indices, size_t begin, size_t end);
    float unsigned_distance_sq(const Vec3& point) const;
    uint32_t ray_crossings(const Vec3& point) const;

    std::vector<Triangle> triangles_;
    std::vector<TriangleCalcData> calc_;
    std::vector<ParityRayData> ray_;
    std::vector<SdfBvhNode> nodes_;
    std::vector<uint32_t> triangle_order_;
    std::vector<Aabb3> boxes_;                         // only while building
    std::array<std::vector<int32_t>, 3> centre_keys_;  // box centres in total order, only while building
    Vec3 one_over_direction_;
};

// Separating-axis test; touching counts as overlap.
bool triangle_aabb_overlaps(const Triangle& triangle, const Aabb3& box);

inline float signed_distance_to_mesh(const Vec3& point, const SdfBuildBvh& bvh) { return bvh.signed_distance(point); }

}  // namespace velorin_sdf_cooking::bvh
