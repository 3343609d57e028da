#pragma once
// Sizes of a view's SSGI targets and dispatches under the toolkit's names.

#include "velor_pbr/ssgi/ssgi_sizes.hpp"

namespace render_toolkit::ssgi {

using velor_pbr::ssgi::denoise_tile_list_bytes;
using velor_pbr::ssgi::dispatch_grid;
using velor_pbr::ssgi::Extent;
using velor_pbr::ssgi::full_resolution_groups;
using velor_pbr::ssgi::hierarchical_depth_additional_groups;
using velor_pbr::ssgi::hierarchical_depth_extent;
using velor_pbr::ssgi::hierarchical_depth_groups;
using velor_pbr::ssgi::kHierarchicalDepthLevels;
using velor_pbr::ssgi::kMaxWorkgroupsPerDimension;
using velor_pbr::ssgi::kRaysPerWorkgroup;
using velor_pbr::ssgi::ray_dispatch;
using velor_pbr::ssgi::traced_extent;

}  // namespace render_toolkit::ssgi
