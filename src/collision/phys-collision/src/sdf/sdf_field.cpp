/*
 * Reads a signed distance field stored as corner values on the leaves of an octree. build rejects
 * non-finite corners, then hands the leaves over to the octree, which can refuse them too. A query
 * locates the leaf around the point, turns the point into fractions of that cell and blends its
 * eight corners. sample also takes a gradient from the same corners and, when that is too small to
 * use, falls back on differences between nearby signed_distance queries.
 */
#include "phys_collision/sdf/sdf_field.hpp"

#include <cmath>
#include <string_view>

namespace phys_collision {
namespace {

constexpr std::string_view kInvalidOctreeField = "invalid SDF octree field: ";
constexpr std::string_view kNonFiniteCorner = "SDF leaf contains non-finite corner value";
constexpr float kGradientEpsilon = 1.1920929e-7f;         // 2^-23
// Floor for the finite difference step: a cell whose smallest side is 0.1 asks for 0.0001 and gets
// about 0.000345, while a side of 0.5 gets its own 0.0005.
constexpr float kMinimumDifferenceStep = 0.00034526698f;  // √(2^-23)

// corners points into the octree's leaves, so a cell must not outlive the octree it was found in.
struct LeafCell {
    const CornerValues* corners;
    Aabb3 box;
    Vec3 size;
};

// NaN already fails value > 0, which leaves the second test to catch infinity.
bool positive_finite(float value) { return value > 0.0f && std::isfinite(value); }

// OutsideDomain covers both a point beyond the root and one inside it that no leaf covers. The
// size is checked here because coordinates and sample divide by it.
SdfResult<LeafCell> locate(const morton_octree::MortonOctree<CornerValues>& octree, const Vec3& p) {
    if (octree.leaves.empty()) return velor_utils::error(SdfFieldError::OutsideDomain);
    const std::optional<uint64_t> code = morton_octree::point_to_morton_code(octree.root, octree.max_depth, p);
    if (!code) return velor_utils::error(SdfFieldError::OutsideDomain);
    const std::optional<size_t> index = octree.find_leaf(*code);
    if (!index) return velor_utils::error(SdfFieldError::OutsideDomain);
    const auto& leaf = octree.leaves[*index];
    const auto box = morton_octree::leaf_bound(octree.root, octree.max_depth, leaf.key.prefix, leaf.key.depth);
    if (!box) return velor_utils::error(SdfFieldError::InvalidInput);
    const Vec3 size = box->max - box->min;
    if (!positive_finite(size[0]) || !positive_finite(size[1]) || !positive_finite(size[2])) {
        return velor_utils::error(SdfFieldError::InvalidInput);
    }
    return LeafCell{&leaf.data, *box, size};
}

float lerp(float a, float b, float t) { return a + (b - a) * t; }

struct Trilinear {
    float u, v, w;
};

// Each fraction goes from 0 at the cell's lower face to 1 at its upper face. Nothing is clamped,
// so p should be the point the cell was located for.
Trilinear coordinates(const LeafCell& cell, const Vec3& p) {
    return Trilinear{(p[0] - cell.box.min[0]) / cell.size[0], (p[1] - cell.box.min[1]) / cell.size[1],
                     (p[2] - cell.box.min[2]) / cell.size[2]};
}

// The corner index has one bit per axis, 4 for x, 2 for y and 1 for z: c[6] sits at high x, high y
// and low z. The gradient in sample relies on the same numbering.
float interpolate(const CornerValues& c, const Trilinear& t) {
    // Along x between the corner pairs (0,4), (1,5), (2,6), (3,7), then y, then z.
    const float x00 = lerp(c[0], c[4], t.u);
    const float x01 = lerp(c[1], c[5], t.u);
    const float x10 = lerp(c[2], c[6], t.u);
    const float x11 = lerp(c[3], c[7], t.u);
    const float y0 = lerp(x00, x10, t.v);
    const float y1 = lerp(x01, x11, t.v);
    return lerp(y0, y1, t.w);
}

// The limit is on the squared length, so a gradient shorter than about 0.000345 counts as flat.
bool usable(const Vec3& g) {
    return std::isfinite(g[0]) && std::isfinite(g[1]) && std::isfinite(g[2]) &&
           korvane_math::dot(g, g) > kGradientEpsilon;
}

}  // namespace

std::string SdfOctreeFieldBuildError::display() const {
    if (kind == Kind::NonFiniteCornerValue) return std::string(kNonFiniteCorner);
    return std::string(kInvalidOctreeField) + octree_error.display();
}

velor_utils::Result<SdfOctreeField, SdfOctreeFieldBuildError> SdfOctreeField::build(
    const Aabb3& root, uint8_t max_depth, std::vector<morton_octree::MortonLeaf<CornerValues>> leaves,
    const Aabb3& shape_bounds) {
    // Has to run before leaves is moved into the octree. A single bad corner rejects the whole
    // field, as interpolate would spread it across its cell.
    for (const auto& leaf : leaves) {
        for (float value : leaf.data) {
            if (!std::isfinite(value)) {
                return velor_utils::error(
                    SdfOctreeFieldBuildError{SdfOctreeFieldBuildError::Kind::NonFiniteCornerValue});
            }
        }
    }
    auto octree = morton_octree::MortonOctree<CornerValues>::from_leaves(root, max_depth, std::move(leaves));
    if (!octree) {
        return velor_utils::error(SdfOctreeFieldBuildError{SdfOctreeFieldBuildError::Kind::Octree, octree.error()});
    }
    return SdfOctreeField(std::move(*octree), shape_bounds);
}

// Computes no gradient, so it still answers in flat cells where sample ends in DegenerateGradient.
SdfResult<float> SdfOctreeField::signed_distance(const Vec3& p) const {
    const SdfResult<LeafCell> cell = locate(octree, p);
    if (!cell) return velor_utils::error(cell.error());
    return interpolate(*cell->corners, coordinates(*cell, p));
}

SdfResult<SdfSample> SdfOctreeField::sample(const Vec3& p) const {
    const SdfResult<LeafCell> cell = locate(octree, p);
    if (!cell) return velor_utils::error(cell.error());
    const CornerValues& c = *cell->corners;
    const Trilinear t = coordinates(*cell, p);
    const float value = interpolate(c, t);
    const float u = t.u, v = t.v, w = t.w;
    // The exact derivative of interpolate: along each axis, the differences over the four parallel
    // cell edges are averaged by the other two fractions and divided by the cell's size. If c[0]
    // to c[3] are 0.1, c[4] to c[7] are 0.6 and the x size is 0.5, the x part is 1. The result is
    // not normalised.
    const Vec3 analytic{{((1 - v) * (1 - w) * (c[4] - c[0]) + (1 - v) * w * (c[5] - c[1]) +
                          v * (1 - w) * (c[6] - c[2]) + v * w * (c[7] - c[3])) /
                             cell->size[0],
                         ((1 - u) * (1 - w) * (c[2] - c[0]) + (1 - u) * w * (c[3] - c[1]) +
                          u * (1 - w) * (c[6] - c[4]) + u * w * (c[7] - c[5])) /
                             cell->size[1],
                         ((1 - u) * (1 - v) * (c[1] - c[0]) + (1 - u) * v * (c[3] - c[2]) +
                          u * (1 - v) * (c[5] - c[4]) + u * v * (c[7] - c[6])) /
                             cell->size[2]}};
    if (usable(analytic)) return SdfSample{value, analytic};

    // Finite differences where the interpolant is flat or broken.
    const float h = std::max(0.001f * std::min({cell->size[0], cell->size[1], cell->size[2]}), kMinimumDifferenceStep);
    Vec3 gradient{};
    for (size_t axis = 0; axis < 3; ++axis) {
        Vec3 plus = p;
        Vec3 minus = p;
        plus[axis] += h;
        minus[axis] -= h;
        // The steps are tested against the root and not the cell, so a query may land in a
        // neighbouring leaf.
        const bool has_plus = plus[axis] <= octree.root.max[axis];
        const bool has_minus = minus[axis] >= octree.root.min[axis];
        if (!has_plus && !has_minus) return velor_utils::error(SdfFieldError::DegenerateGradient);
        // A side beyond the root is not queried; value fills its place and the branches below do
        // not read it. A side within the root that no leaf covers fails the whole sample.
        SdfResult<float> d_plus = has_plus ? signed_distance(plus) : SdfResult<float>(value);
        if (!d_plus) return velor_utils::error(d_plus.error());
        SdfResult<float> d_minus = has_minus ? signed_distance(minus) : SdfResult<float>(value);
        if (!d_minus) return velor_utils::error(d_minus.error());
        if (has_plus && has_minus) {
            // Two sides are 2h apart, one side and p only h. With h = 0.0005, values of 0.2005 and
            // 0.1995 give 0.001 / 0.001 = 1.
            gradient[axis] = (*d_plus - *d_minus) / (2.0f * h);
        } else if (has_plus) {
            gradient[axis] = (*d_plus - value) / h;
        } else {
            gradient[axis] = (value - *d_minus) / h;
        }
    }
    // The differences can be flat as well, for instance where all the corners around p are equal,
    // and then there is no direction to return.
    if (!usable(gradient)) return velor_utils::error(SdfFieldError::DegenerateGradient);
    return SdfSample{value, gradient};
}

}  // namespace phys_collision
