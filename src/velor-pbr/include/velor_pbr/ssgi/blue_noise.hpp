#pragma once
// The tracers' blue-noise image: four independent void-and-cluster
// patterns, one a channel, on a 64 x 64 torus. Each pattern ranks every
// pixel; a rank r becomes the value r x 255 / 4096, so every channel spreads
// evenly over 0 to 254 around a mean of 127.

#include <cstdint>
#include <vector>

#include "velor_pbr/scene.hpp"

namespace velor_pbr::ssgi {

inline constexpr uint32_t kBlueNoiseSide = 64;

// The order in which a void-and-cluster pass fills a side x side torus,
// pixel by pixel row after row: a permutation of 0 .. side² - 1. The seed
// places the initial points.
std::vector<uint32_t> void_and_cluster_ranks(uint32_t side, uint32_t seed);

// The 64 x 64 RGBA image, channels from four seeds.
velor_pbr::RenderedImage blue_noise_image();

}  // namespace velor_pbr::ssgi
