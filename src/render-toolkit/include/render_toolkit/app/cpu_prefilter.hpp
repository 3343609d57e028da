#pragma once
// The panorama-to-cube prefilter of image-based lighting run on the CPU, pass
// by pass as the job's plan lists them (velor_image::panorama): the
// equirectangular panorama into a mip-mapped intermediate cube, then the
// diffuse (16 x 16) and specular (256 x 256, 5 levels) convolutions, each
// texel by the same per-texel program the GPU passes use. Faces are filtered
// on their own (clamped at their edges); rows of texels run on the pool.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "velor_pbr/scene.hpp"

namespace render_toolkit::app {

struct PrefilteredCubes {
    velor_pbr::CubeTextureData diffuse;
    velor_pbr::CubeTextureData specular;
};

// `rgba`: width x height RGBA floats, rows top first.
PrefilteredCubes prefilter_panorama(std::span<const float> rgba, uint32_t width, uint32_t height);

// Level 0 of a panorama as the GPU's texel loads read it: RGBA floats, sRGB
// colour channels decoded; none for block-compressed texels, which only the
// device decodes.
std::optional<std::vector<float>> panorama_texels(const velor_pbr::TextureData& panorama);

}  // namespace render_toolkit::app
