#pragma once
// The tracers' blue-noise image under the toolkit's names.

#include "velor_pbr/ssgi/blue_noise.hpp"

namespace render_toolkit::ssgi {

using velor_pbr::ssgi::blue_noise_image;
using velor_pbr::ssgi::kBlueNoiseSide;
using velor_pbr::ssgi::void_and_cluster_ranks;

}  // namespace render_toolkit::ssgi
