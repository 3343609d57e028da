#pragma once
// What the forward renderer draws, in plain values: meshes, textures and
// materials registered once, then per frame the instances, lights and views.
// Positions are in the scene's frame (z up); colours are linear RGB unless
// named sRGB; light intensities are physical (lux for directional lights,
// lumens for point and spot lights) and scaled by the view's exposure.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "velor_pbr/render_layers.hpp"
#include "velor_pbr/transform.hpp"

namespace velor_pbr {

struct Vertex {
    std::array<float, 3> position;
    std::array<float, 3> normal;
    std::array<float, 2> uv;
};

struct MeshData {
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;  // triangles, counter-clockwise seen from outside
};

enum class TextureFormat { Rgba8Srgb, Rgba8Linear, Rgba32Float };

struct TextureData {
    uint32_t width = 0;
    uint32_t height = 0;
    TextureFormat format = TextureFormat::Rgba8Srgb;
    std::vector<uint8_t> pixels;  // rows top first, tightly packed (4 or 16 bytes a pixel)
};

enum class AlphaMode { Opaque, Mask, Blend };

using MeshId = uint32_t;
using TextureId = uint32_t;
using MaterialId = uint32_t;

struct Material {
    std::array<float, 4> base_color{1.0f, 1.0f, 1.0f, 1.0f};  // linear
    std::array<float, 4> emissive{0.0f, 0.0f, 0.0f, 0.0f};     // linear, physical
    float metallic = 0.0f;
    float perceptual_roughness = 0.5f;
    float reflectance = 0.5f;
    float alpha_cutoff = 0.5f;
    AlphaMode alpha_mode = AlphaMode::Opaque;
    bool unlit = false;
    bool double_sided = false;
    bool cast_shadows = true;
    // u' = uv_linear * (u, v) + uv_offset, uv_linear column-major 2x2.
    std::array<float, 4> uv_linear{1.0f, 0.0f, 0.0f, 1.0f};
    std::array<float, 2> uv_offset{0.0f, 0.0f};
    std::optional<TextureId> base_color_texture;
    std::optional<TextureId> metallic_roughness_texture;  // green: roughness, blue: metallic
    std::optional<TextureId> emissive_texture;
};

struct Instance {
    MeshId mesh = 0;
    MaterialId material = 0;
    Mat4 transform = Mat4::identity();  // in its world, before the world's render offset
    uint32_t world = 0;
    uint32_t group = 0;  // display group, below kLayersPerWorld
};

enum class LightKind { Directional, Point, Spot };

struct Light {
    LightKind kind = LightKind::Directional;
    std::array<float, 3> color{1.0f, 1.0f, 1.0f};  // linear
    float intensity = 100000.0f;                   // lux (directional) or lumens
    Vec3 position = Vec3::zero();                  // in its world
    Vec3 direction{{0.0f, 0.0f, -1.0f}};           // the way it shines, unit
    float range = 20.0f;
    float outer_angle = 0.785398f;  // radians, spot lights
    float inner_angle = 0.785398f;
    bool shadows = false;
    std::optional<uint32_t> world;  // whose render offset moves it; none: placed as given
    LayerMask layers;               // the instances it lights; empty: every instance
};

enum class ToneMapping { None, Reinhard, ReinhardLuminance, AcesFitted };

struct Camera {
    Vec3 position = Vec3::zero();
    Quat rotation = Quat::identity();  // looks along its -Z, +Y up
    float fovy = 0.785398f;            // radians
    float near = 0.01f;
    float exposure = 1.0f;            // multiplies every light and the ambient term
    std::optional<LayerMask> layers;  // the instances it sees; none: every instance
};

struct View {
    Camera camera;
    uint32_t width = 64;
    uint32_t height = 48;
    uint32_t msaa = 1;  // 1 or 4
    bool depth_prepass = false;
    ToneMapping tone_mapping = ToneMapping::AcesFitted;
    std::array<uint8_t, 3> clear_color{0, 0, 0};  // sRGB, shown where nothing is drawn
};

struct Ambient {
    std::array<float, 3> color{1.0f, 1.0f, 1.0f};
    float brightness = 0.0f;
};

struct Frame {
    std::vector<Instance> instances;
    std::vector<Light> lights;
    std::vector<Vec3> world_offsets;  // per world, added to its instances and lights; missing: zero
    Ambient ambient;
};

// One rendered view: sRGB bytes, rows top first, four bytes a pixel.
struct RenderedImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;

    std::array<uint8_t, 4> pixel(uint32_t x, uint32_t y) const;
};

}  // namespace velor_pbr
