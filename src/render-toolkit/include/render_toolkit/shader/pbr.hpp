#pragma once
// The standard material's extension by a detail normal map: a second, tiled
// normal map whose bumps the renderer blends onto the main normal map's by
// reoriented normal mapping (velor_pbr::Material::detail_normal_texture).
// Without a main normal map the detail map is not read.

#include <array>
#include <optional>

#include "velor_app/asset/handle.hpp"
#include "velor_image/image.hpp"

namespace render_toolkit::shader {

struct Pbr {
    // x, y: the detail map's UV scale over the normal map's; z: detail strength; w not read.
    std::array<float, 4> detail{1.0f, 1.0f, 1.0f, 0.0f};
    std::optional<velor_app::asset::Handle<velor_image::ImageAsset>> detail_normal_map_texture;
};

}  // namespace render_toolkit::shader
