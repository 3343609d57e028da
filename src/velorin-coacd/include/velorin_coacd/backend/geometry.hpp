#pragma once
// Small float64 geometry of the decomposition backend: half-spaces, convex
// polygon clipping, boxes, a seeded generator and a nearest-point grid.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "qchull/vec3d.hpp"

namespace velorin_coacd::backend {

using qchull::Vec3d;

// The points x with dot(normal, x) <= offset.
struct HalfSpace {
    Vec3d normal;
    double offset = 0.0;
    double distance(const Vec3d& p) const { return qchull::dot(normal, p) - offset; }
    HalfSpace flipped() const { return {-1.0 * normal, -offset}; }
};

struct Box {
    Vec3d min{1e300, 1e300, 1e300};
    Vec3d max{-1e300, -1e300, -1e300};
    void add(const Vec3d& p);
    bool empty() const { return min.x > max.x; }
    double diagonal() const;
};

// A convex polygon cut by a half-space: the part inside (may be empty).
void clip_polygon(std::span<const Vec3d> polygon, const HalfSpace& plane, std::vector<Vec3d>& inside);

// The point where three planes meet, or false when they are nearly parallel.
bool intersect_planes(const HalfSpace& a, const HalfSpace& b, const HalfSpace& c, Vec3d& out);

// SplitMix64: the same stream for the same seed on every platform.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next();
    double uniform() { return double(next() >> 11) * 0x1.0p-53; }  // [0, 1)

private:
    uint64_t state_;
};

// Uniform points on triangles, area-weighted.
void sample_triangles(std::span<const std::array<Vec3d, 3>> triangles, size_t count, Random& random,
                      std::vector<Vec3d>& out);

// Distance from a query to the nearest of a fixed point set, by hashing the
// points into cubic cells.
class NearestPointGrid {
public:
    NearestPointGrid(std::span<const Vec3d> points, double cell);
    double nearest_distance(const Vec3d& query) const;  // infinity without points

private:
    size_t cell_index(int64_t i, int64_t j, int64_t k) const;
    std::vector<Vec3d> points_;
    std::vector<uint32_t> cell_start_;
    Box box_;
    double cell_ = 1.0;
    int64_t dims_[3] = {1, 1, 1};
};

}  // namespace velorin_coacd::backend
