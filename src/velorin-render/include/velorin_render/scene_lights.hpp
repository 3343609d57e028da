#pragma once
// Scene-description lights and materials as the renderer's: the light placed
// by its parent's pose and aimed along its direction, the material's colours
// decoded and its texture-coordinate map set up.

#include <string_view>

#include "korvane_scene_descriptor/visuals/light.hpp"
#include "korvane_scene_descriptor/visuals/material.hpp"
#include "velor_pbr/scene.hpp"
#include "velor_utils/result.hpp"

namespace velorin_render {

inline constexpr std::string_view kLightRefused = "light {} refused: {}";
inline constexpr std::string_view kInvalidDirection = "invalid direction: {}";

struct ParentPose {
    velor_pbr::Quat rotation = velor_pbr::Quat::identity();
    velor_pbr::Vec3 translation = velor_pbr::Vec3::zero();
};

// A direction of length 1e-6 or less has no orientation and refuses the light
// with kInvalidDirection, except all zeros, which stands for (0, 0, -1).
// Rectangle lights become spot lights standing in for them.
velor_utils::Result<velor_pbr::Light> convert_light(const korvane_scene_descriptor::visuals::Light& light,
                                                    const ParentPose& parent, bool shadows);

// Textures are not taken over here: the caller binds them.
velor_pbr::Material convert_material(const korvane_scene_descriptor::visuals::Material& material);

// sRGB colour with alpha to linear colour with the same alpha.
std::array<float, 4> linear_color(const std::array<float, 4>& srgb);

}  // namespace velorin_render
