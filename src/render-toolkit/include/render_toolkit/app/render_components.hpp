#pragma once
// What the main world hands the renderer: mesh assets, the two material
// kinds (the plain standard material, and one whose texture layers are image
// assets), visibility, the world and display group of a drawn entity, lights
// placed by their transform, the view settings of a camera, the ambient
// light. The render plug-in extracts them every frame; images of the
// rendered cameras come back in the render world's RenderedViews.

#include <optional>
#include <string>
#include <unordered_map>

#include "render_toolkit/camera.hpp"
#include "render_toolkit/selection_highlight.hpp"
#include "render_toolkit/shader/pbr.hpp"
#include "velor_app/asset/handle.hpp"
#include "velor_app/ecs/entity.hpp"
#include "velor_app/material/boxed_material.hpp"
#include "velor_image/image.hpp"
#include "velor_pbr/outputs/id_depth.hpp"
#include "velor_pbr/outputs/point_cloud.hpp"
#include "velor_pbr/scene.hpp"

namespace render_toolkit::app {

using MeshAsset = velor_pbr::MeshData;
using ImageHandle = velor_app::asset::Handle<velor_image::ImageAsset>;

// The mesh an entity draws; its material is a MeshMaterial of StandardMaterial or TexturedMaterial.
struct Mesh3d {
    velor_app::asset::Handle<MeshAsset> handle;
};

// The standard material with its texture layers as image assets; the
// renderer-side texture fields of `material` are not read.
struct TexturedMaterial {
    StandardMaterial material;
    std::optional<ImageHandle> base_color_texture;
    std::optional<ImageHandle> metallic_roughness_texture;  // green: roughness, blue: metallic
    std::optional<ImageHandle> emissive_texture;
    std::optional<ImageHandle> normal_texture;
    // The detail normal map and its scale and strength; `material.detail` is not read.
    shader::Pbr extension;
};

// Points drawn as discs of their size in pixels over a camera's image, in
// the frame of the entity's Transform, seen by the cameras whose layers meet
// those of its RenderPlacement; `transform` is not read. Change `revision`
// with the points: the device copy follows revisions only.
using PointCloud = velor_pbr::outputs::PointCloud;

// Hidden entities are not drawn; entities without it are.
struct Visibility {
    bool visible = true;
};

// The world and display group of a drawn entity (world 0, group 0 without
// it); its layer is world x kLayersPerWorld + group, so a group of
// kLayersPerWorld x W or more reaches the second layer blocks of W worlds.
struct RenderPlacement {
    uint32_t world = 0;
    uint32_t group = 0;
};

// A light: its kind, colour, intensity and shadow parameters; position and
// the shining direction (its -Z) come from the entity's Transform.
struct Light3d {
    velor_pbr::Light light;
};

// How a camera renders; cameras without it take these defaults. The size is
// the camera's render target.
struct ViewSettings {
    uint32_t msaa = 1;
    float exposure = 1.0f;
    velor_pbr::ToneMapping tone_mapping = velor_pbr::ToneMapping::None;
    std::array<uint8_t, 3> clear_color{0, 0, 0};
    bool depth_prepass = false;
    bool order_independent_transparency = false;
    std::optional<velor_pbr::LayerMask> layers;
    std::optional<velor_pbr::DistanceFog> fog;
};

// Main world resource.
struct AmbientLight {
    velor_pbr::Ambient ambient;
};

// Main world resource: the side of the shadow maps of directional and spot
// lights, and of point lights. The frame's maps (one array) take the larger
// side its shadowed lights ask for, at most the renderer's own; without the
// resource, the renderer's own.
struct ShadowMapSizes {
    uint32_t directional = 1024;
    uint32_t point = 512;
};

// Render world: the view entity of a drawn camera (with ExtractedView3d, respawned every frame).
struct ExtractedCamera {
    velor_app::Entity camera;  // in the main world
};

// Render world resource: the latest image of every active camera, by its
// main-world entity, and the error of a frame the renderer refused. A
// batched depth or segmentation camera's image shows its products, which
// batch_products holds as drawn: the square target of every world's tile,
// distances along the view axis in metres (+inf where nothing is) and ids
// (0 where nothing is).
// A camera in a depth or segmentation mode (render_utils::OverrideCorePlugin)
// shows its products' display; override_products holds them as drawn, at its
// override pass's size.
struct RenderedViews {
    std::unordered_map<velor_app::Entity, velor_pbr::RenderedImage> images;
    std::unordered_map<velor_app::Entity, velor_pbr::outputs::IdDepthImage> batch_products;
    std::unordered_map<velor_app::Entity, velor_pbr::outputs::IdDepthImage> override_products;
    std::optional<std::string> error;
};

}  // namespace render_toolkit::app
