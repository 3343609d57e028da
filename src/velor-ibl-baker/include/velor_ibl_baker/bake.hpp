#pragma once
// Image-based lighting of one HDR panorama baked into a folder: a GGX
// specular cube map with its BRDF table, and a Lambertian diffuse cube map.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "velor_utils/result.hpp"

namespace velor_ibl_baker {

// (diffuse cube map, specular cube map), or the failure's text.
velor_utils::Result<std::pair<std::string, std::string>, std::string> bake_map_strict(
    const std::filesystem::path& input, const std::filesystem::path& output_dir, uint32_t sample_count);

}  // namespace velor_ibl_baker
