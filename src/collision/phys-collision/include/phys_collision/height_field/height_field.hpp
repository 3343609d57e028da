#pragma once
// A terrain: a regular grid of heights in the x-z plane, centred on the
// origin, rising along +y. Column c sits at x = c·cell_size_x − half_size_x,
// row r at z = r·cell_size_z − half_size_z.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "phys_collision/shapes/container/shape_set.hpp"
#include "velor_utils/result.hpp"

namespace phys_collision {

// Two triangles whose normals lie within 5 degrees of each other meet at a smooth edge.
inline constexpr float kSmoothEdgeCosine = 0.9961947f;  // cos 5°

enum class HeightFieldConstructError : uint8_t {
    InvalidResolution,     // a dimension below 2
    InvalidHeightsLength,  // not nrows × ncols heights
    InvalidCellSize,       // a cell size that is not positive and finite
};

std::string_view name(HeightFieldConstructError error);

using Triangle = std::array<Vec3, 3>;

struct CellBounds {
    float min;
    float max;
};

class HeightField {
public:
    std::vector<float> heights;           // row-major: heights[r·ncols + c]
    std::vector<CellBounds> cell_bounds;  // per cell, row-major
    uint64_t ncols = 0;
    uint64_t nrows = 0;
    float cell_size_x = 0.0f;
    float cell_size_z = 0.0f;
    float max_height = 0.0f;
    float min_height = 0.0f;
    float half_size_x = 0.0f;
    float height_offset = 0.0f;  // always 0
    float half_size_z = 0.0f;

    static velor_utils::Result<HeightField, HeightFieldConstructError> new_basic(uint64_t nrows, uint64_t ncols,
                                                                                 std::vector<float> heights,
                                                                                 float cell_size_x, float cell_size_z);

    float height(uint64_t row, uint64_t col) const { return heights[row * ncols + col] - height_offset; }
    // The two triangles of a cell; both wind with (c − a) × (b − a) along +y.
    std::optional<std::pair<Triangle, Triangle>> get_triangles(uint64_t col, uint64_t row) const;
    // The same over the block of cells from sample (col, row) to sample (col_end, row_end), both
    // inside the grid: the two triangles of its corner samples.
    std::pair<Triangle, Triangle> block_triangles(uint64_t col, uint64_t row, uint64_t col_end,
                                                  uint64_t row_end) const;
    // Which edges of the two block triangles are smooth: bit k for edge k
    // (a→b, b→c, c→a) where the triangle across it, a block of the same
    // stride, lies nearly in the same plane (kSmoothEdgeCosine). A contact on
    // such an edge is a contact with the flat ground around it; the field's
    // border edges are never smooth.
    std::pair<uint32_t, uint32_t> block_smooth_edges(uint64_t col, uint64_t row, uint64_t col_end,
                                                     uint64_t row_end) const;

    Aabb3 compute_aabb() const;
    RadiusAndExpansion max_radius_and_max_angular_expansion() const;
    phys_raycast::RayResult raycast(const phys_raycast::Ray& ray, bool skip_inside, float max_distance) const;
    std::optional<PointContainment> contains_point_with_threshold(const Vec3&, float) const { return std::nullopt; }
    std::optional<float> signed_distance_to_point(const Vec3&) const { return std::nullopt; }
    float compute_volume() const { return 0.0f; }
};

}  // namespace phys_collision
