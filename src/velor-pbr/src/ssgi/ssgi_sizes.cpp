/*
 * Computes texture extents, buffer sizes and workgroup counts for the screen-space passes.
 * Divisions round up, so that partly covered tiles at the right and bottom edges are still
 * processed.
 */
#include "velor_pbr/ssgi/ssgi_sizes.hpp"

#include <algorithm>

#include "velor_pbr/ssgi/ssgi_settings.hpp"

namespace velor_pbr::ssgi {

namespace {

// Adding the remainder test avoids the overflow that value + divisor - 1 could cause.
uint32_t divide_up(uint32_t value, uint32_t divisor) { return value / divisor + (value % divisor != 0 ? 1 : 0); }

Extent groups(Extent extent, uint32_t side) { return {divide_up(extent.width, side), divide_up(extent.height, side)}; }

// At least 64 and a multiple of 64: 1080 becomes 1088.
uint32_t padded(uint32_t side) { return divide_up(std::max(side, 64u), 64) * 64; }

}  // namespace

Extent traced_extent(Extent viewport, uint32_t resolution_scale) {
    const uint32_t r = rounded_resolution_scale(resolution_scale);
    return {std::max(1u, divide_up(viewport.width, r)), std::max(1u, divide_up(viewport.height, r))};
}

Extent hierarchical_depth_extent(Extent viewport) { return {padded(viewport.width), padded(viewport.height)}; }

// Four bytes per 8 x 8 tile, widened before multiplying: 1920 x 1080 gives 240 * 135 * 4 = 129600.
uint64_t denoise_tile_list_bytes(Extent viewport) {
    const Extent tiles = groups(viewport, 8);
    return uint64_t{tiles.width} * tiles.height * 4;
}

Extent hierarchical_depth_groups(Extent viewport) { return groups(hierarchical_depth_extent(viewport), 16); }

Extent hierarchical_depth_additional_groups(Extent viewport) {
    return groups(hierarchical_depth_extent(viewport), 128);
}

Extent full_resolution_groups(Extent viewport) { return groups(viewport, 8); }

// The grid may hold more groups than asked for: one above the limit M gives M x 2 x 1.
std::array<uint32_t, 3> dispatch_grid(uint32_t workgroups) {
    if (workgroups == 0) return {0, 1, 1};
    const uint32_t x = std::min(workgroups, kMaxWorkgroupsPerDimension);
    const uint32_t rows = divide_up(workgroups, x);
    const uint32_t y = std::min(rows, kMaxWorkgroupsPerDimension);
    return {x, y, divide_up(rows, y)};
}

std::array<uint32_t, 3> ray_dispatch(uint32_t ray_count) { return dispatch_grid(divide_up(ray_count, kRaysPerWorkgroup)); }

}  // namespace velor_pbr::ssgi
