#pragma once
// Sizes of a view's SSGI targets and dispatches, from its viewport: the
// traced (divided) size, the padded size of the depth pyramid, the tile
// list, the hierarchical-depth and full-resolution workgroup grids, and the
// CPU copy of the indirect dispatch arguments made from the ray and tile
// counts.

#include <array>
#include <cstdint>

namespace velor_pbr::ssgi {

struct Extent {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const Extent&) const = default;
};

inline constexpr uint32_t kHierarchicalDepthLevels = 7;
inline constexpr uint32_t kRaysPerWorkgroup = 64;
inline constexpr uint32_t kMaxWorkgroupsPerDimension = 65535;

// The traced pixels: the viewport divided by r, rounded up, at least 1.
Extent traced_extent(Extent viewport, uint32_t resolution_scale);

// The depth pyramid: each side at least 64, rounded up to a multiple of 64.
Extent hierarchical_depth_extent(Extent viewport);

// Bytes of the list of 8 x 8 tiles to filter: one word a tile.
uint64_t denoise_tile_list_bytes(Extent viewport);

// Workgroups of the two hierarchical-depth passes (16 and 128 pixels a
// group over the pyramid) and of the full-resolution 8 x 8 passes.
Extent hierarchical_depth_groups(Extent viewport);
Extent hierarchical_depth_additional_groups(Extent viewport);
Extent full_resolution_groups(Extent viewport);

// Workgroups for n items: (0, 1, 1) for none, else a grid of at most 65535 a side that holds n.
std::array<uint32_t, 3> dispatch_grid(uint32_t workgroups);
std::array<uint32_t, 3> ray_dispatch(uint32_t ray_count);

}  // namespace velor_pbr::ssgi
