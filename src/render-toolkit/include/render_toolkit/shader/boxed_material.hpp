#pragma once
// Type-erased materials of the renderer's standard material kinds: the plain
// one (velor_pbr::Material) and the one whose texture layers are image
// assets (app::TexturedMaterial). Both box as the same CommonMaterial, whose
// UV transform is the material's 2-D affine map u' = linear (u, v) + offset,
// edited in the box:
//
//     std::unique_ptr<CommonMaterial> box = std::make_unique<BoxedMaterialOf<app::TexturedMaterial>>(material);
//     box->color_mut() = {1.0f, 0.0f, 0.0f, 1.0f};
//     auto handle = add_boxed_material(world, std::move(box));
//     insert_boxed_material_handle(commands, entity, std::move(handle));

#include <array>

#include "render_toolkit/app/render_components.hpp"
#include "velor_app/material/boxed_material.hpp"
#include "velor_pbr/scene.hpp"

namespace render_toolkit::shader {

// The standard material's texture-coordinate map, referring into the material.
struct UvTransformRef {
    std::array<float, 4>& linear;  // column-major 2 x 2
    std::array<float, 2>& offset;
};

}  // namespace render_toolkit::shader

namespace velor_app::material {

template <>
struct CommonMaterialFields<velor_pbr::Material> {
    using Color = std::array<float, 4>;
    using AlphaMode = velor_pbr::AlphaMode;
    using UvTransform = render_toolkit::shader::UvTransformRef;
    static decltype(auto) color(auto& m) { return (m.base_color); }
    static decltype(auto) alpha_mode(auto& m) { return (m.alpha_mode); }
    static decltype(auto) roughness(auto& m) { return (m.perceptual_roughness); }
    static UvTransform uv_transform(velor_pbr::Material& m) { return {m.uv_linear, m.uv_offset}; }
};

template <>
struct CommonMaterialFields<render_toolkit::app::TexturedMaterial> {
    using Standard = CommonMaterialFields<velor_pbr::Material>;
    using Color = Standard::Color;
    using AlphaMode = Standard::AlphaMode;
    using UvTransform = Standard::UvTransform;
    static decltype(auto) color(auto& m) { return Standard::color(m.material); }
    static decltype(auto) alpha_mode(auto& m) { return Standard::alpha_mode(m.material); }
    static decltype(auto) roughness(auto& m) { return Standard::roughness(m.material); }
    static UvTransform uv_transform(render_toolkit::app::TexturedMaterial& m) {
        return Standard::uv_transform(m.material);
    }
};

}  // namespace velor_app::material

namespace render_toolkit::shader {

using velor_app::material::add_boxed_material;
using velor_app::material::BoxedHandleOf;
using velor_app::material::BoxedMaterial;
using velor_app::material::BoxedMaterialHandle;
using velor_app::material::BoxedMaterialOf;
using velor_app::material::insert_boxed_material_handle;
// What material creation hands out: either standard kind, editable in its box.
using CommonMaterial = velor_app::material::CommonOf<velor_pbr::Material>;

}  // namespace render_toolkit::shader
