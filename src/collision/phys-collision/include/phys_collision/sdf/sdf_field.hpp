#pragma once
// Signed-distance fields: negative inside, positive outside, float32 in the
// shape's local frame. The octree field interpolates corner samples of the
// leaf cubes of a Morton octree trilinearly.

#include <array>
#include <string>
#include <vector>

#include "morton_octree/octree.hpp"
#include "phys_geom/bounding_box.hpp"
#include "velor_utils/result.hpp"

namespace phys_collision {

using korvane_math::Vec3;
using phys_geom::Aabb3;

enum class SdfFieldError : uint8_t {
    OutsideDomain = 0,       // outside the octree, its leaves or an analytic field's box
    InvalidInput = 1,        // a non-finite coordinate, or a leaf with a degenerate box
    DegenerateGradient = 2,  // a value but no usable gradient
};

struct SdfSample {
    float value;
    Vec3 gradient;  // not normalised
};

template <class T>
using SdfResult = velor_utils::Result<T, SdfFieldError>;

class SdfField {
public:
    virtual ~SdfField() = default;
    virtual SdfResult<float> signed_distance(const Vec3& point) const = 0;
    virtual SdfResult<SdfSample> sample(const Vec3& point) const = 0;
};

// Corner k = 4i + 2j + l holds the value at min + (i·size.x, j·size.y, l·size.z).
using CornerValues = std::array<float, 8>;

struct SdfOctreeFieldBuildError {
    enum class Kind : uint8_t { Octree, NonFiniteCornerValue };
    Kind kind;
    morton_octree::MortonOctreeError octree_error{};

    std::string display() const;
};

class SdfOctreeField final : public SdfField {
public:
    morton_octree::MortonOctree<CornerValues> octree;
    Aabb3 shape_bounds;  // the cooked shape's box inside the root cube

    // From cooked leaves: the octree must accept them and every corner value
    // must be finite.
    static velor_utils::Result<SdfOctreeField, SdfOctreeFieldBuildError> build(
        const Aabb3& root, uint8_t max_depth, std::vector<morton_octree::MortonLeaf<CornerValues>> leaves,
        const Aabb3& shape_bounds);

    SdfResult<float> signed_distance(const Vec3& point) const override;
    SdfResult<SdfSample> sample(const Vec3& point) const override;

    SdfOctreeField(morton_octree::MortonOctree<CornerValues> octree, const Aabb3& shape_bounds)
        : octree(std::move(octree)), shape_bounds(shape_bounds) {}
};

}  // namespace phys_collision
