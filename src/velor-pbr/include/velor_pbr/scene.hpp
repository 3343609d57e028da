#pragma once
// What the forward renderer draws, in plain values: meshes, textures and
// materials registered once, then per frame the instances, lights and views.
// Positions are in the scene's frame (z up); colours are linear RGB unless
// named sRGB; light intensities are physical (lux for directional lights,
// lumens for point and spot lights) and scaled by the view's exposure.

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "velor_pbr/render_layers.hpp"
#include "velor_pbr/ssgi/ssgi_settings.hpp"
#include "velor_pbr/transform.hpp"

namespace velor_pbr {

struct Vertex {
    std::array<float, 3> position;
    std::array<float, 3> normal;
    std::array<float, 2> uv;
    // Direction of increasing u, and in w the handedness of the bitangent
    // (direction of increasing v) = w x (normal x tangent).
    std::array<float, 4> tangent{1.0f, 0.0f, 0.0f, 1.0f};
};

struct MeshData {
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;  // triangles, counter-clockwise seen from outside
    bool has_tangents = false;      // false: the renderer derives them from the texture coordinates
};

// Per-vertex tangents from the triangles' texture-coordinate gradients,
// orthogonalised against the normals; vertices without a usable gradient get
// any tangent perpendicular to their normal.
void compute_tangents(MeshData& mesh);

// The mesh as a mirroring transform must be given it: triangles turned over,
// tangent handedness flipped. Every pass culls and shades by the winding the
// raster sees, so a mirrored instance drawn from this shows the same faces,
// lit alike, as the unmirrored one drawn from the mesh itself.
MeshData turned_over(MeshData mesh);

// BC3: blocks of 4x4 texels, 16 bytes each, rows of blocks top first.
enum class TextureFormat { Rgba8Srgb, Rgba8Linear, Rgba32Float, Bc3Srgb, Bc3Linear };

struct TextureData {
    uint32_t width = 0;
    uint32_t height = 0;
    TextureFormat format = TextureFormat::Rgba8Srgb;
    // Every mip level in turn (level l is max(width >> l, 1) by max(height >> l, 1)), rows top
    // first, tightly packed: 4 or 16 bytes a pixel, or 16 bytes a BC3 block.
    std::vector<uint8_t> pixels;
    uint32_t mip_levels = 1;
};

// A cube map of linear RGBA floats: for each mip level (size >> level), the
// faces +X, -X, +Y (Up), -Y, +Z (Front), -Z in turn, rows top first. The
// scene's +Z is the cube's +Y and the scene's -Y its +Z.
struct CubeTextureData {
    uint32_t size = 0;
    uint32_t mip_levels = 1;
    std::vector<float> pixels;
};

// Blend: the surface over what lies behind by its alpha. Multiply: what lies
// behind scaled by the surface's colour, as much as its alpha says.
enum class AlphaMode { Opaque, Mask, Blend, Multiply };

using MeshId = uint32_t;
using TextureId = uint32_t;
using MaterialId = uint32_t;

struct Material {
    std::array<float, 4> base_color{1.0f, 1.0f, 1.0f, 1.0f};  // linear
    std::array<float, 4> emissive{0.0f, 0.0f, 0.0f, 0.0f};     // linear, physical
    float metallic = 0.0f;
    float perceptual_roughness = 0.5f;
    float reflectance = 0.5f;
    // Tints the reflectance of the non-metallic part (linear).
    std::array<float, 3> specular_tint{1.0f, 1.0f, 1.0f};
    // A thin surface that lets light through, drawn after the opaque ones:
    // specular transmission shows what lies behind it, tinted by the base
    // colour, less the share the interface of index of refraction `ior`
    // reflects at the viewing angle; diffuse transmission lets light that
    // falls on its back side through, scattered. Both take their share of
    // the diffuse reflection.
    float specular_transmission = 0.0f;
    float diffuse_transmission = 0.0f;
    float ior = 1.5f;
    float alpha_cutoff = 0.5f;
    AlphaMode alpha_mode = AlphaMode::Opaque;
    bool unlit = false;
    bool double_sided = false;
    bool cast_shadows = true;
    float depth_bias = 0.0f;  // added to the depth in the device's units; positive draws nearer
    // The lighting pass of a deferred view lights the opaque surfaces whose
    // material asks for its id, 1; it leaves those of another id to a pass of
    // their own, so that they show the background there. Forward views light
    // every surface.
    uint8_t lighting_pass_id = 1;
    // u' = uv_linear * (u, v) + uv_offset, uv_linear column-major 2x2.
    std::array<float, 4> uv_linear{1.0f, 0.0f, 0.0f, 1.0f};
    std::array<float, 2> uv_offset{0.0f, 0.0f};
    std::optional<TextureId> base_color_texture;
    std::optional<TextureId> metallic_roughness_texture;  // green: roughness, blue: metallic
    std::optional<TextureId> emissive_texture;
    std::optional<TextureId> normal_texture;  // tangent space, linear, xyz = 2 * rgb - 1
    bool flip_normal_green = false;           // for maps whose green points along -v
    // A second, tiled normal map whose bumps are blended onto the normal map's
    // (reoriented normal mapping); read only with normal_texture. detail: the
    // UV scale over the normal map's (x, y), the detail strength (z), w unused.
    std::optional<TextureId> detail_normal_texture;
    std::array<float, 4> detail{1.0f, 1.0f, 1.0f, 0.0f};
};

struct Instance {
    MeshId mesh = 0;
    MaterialId material = 0;
    // In its world, before the world's render offset; a mirroring one draws a turned_over mesh.
    Mat4 transform = Mat4::identity();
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
    // Point and spot lights: the radius of the sphere that emits, which widens
    // highlights and the penumbrae of shadows; 0 is a point.
    float radius = 0.0f;
    float outer_angle = 0.785398f;  // radians, spot lights
    float inner_angle = 0.785398f;
    bool shadows = false;
    float shadow_depth_bias = 0.02f;  // world units towards the light
    float shadow_normal_bias = 1.8f;  // shadow texels along the surface normal, at grazing light
    float shadow_near = 0.1f;         // point and spot lights
    std::optional<uint32_t> world;  // whose render offset moves it; none: placed as given
    LayerMask layers;               // the instances it lights; empty: every instance
};

enum class ToneMapping { None, AcesFitted };

// A cube drawn behind everything a view shows, along each pixel's direction;
// its axes and rotation as an environment light's, its texels (linear) times
// `brightness`, scaled by the view's exposure.
struct Skybox {
    TextureId cube = 0;
    float brightness = 1000.0f;
    Quat rotation = Quat::identity();
};

// Visibility-bitmask ambient occlusion of a deferred view: slices per pixel,
// samples on each side of a slice (counts below 1 count as 1), the sampling
// radius and the assumed thickness of surfaces, both in scene units.
struct AmbientOcclusion {
    uint32_t slice_count = 3;
    uint32_t samples_per_slice_side = 3;
    float radius = 0.7285f;
    float thickness = 0.25f;
};

struct Camera {
    Vec3 position = Vec3::zero();
    Quat rotation = Quat::identity();  // looks along its -Z, +Y up
    float fovy = 0.785398f;            // radians
    float near = 0.01f;
    // Meshes whose bounding spheres lie wholly beyond it along the view axis
    // are not drawn; the depth of what is drawn stays that of an infinite far plane.
    float far = std::numeric_limits<float>::infinity();
    float exposure = 1.0f;            // multiplies every light and the ambient term
    std::optional<LayerMask> layers;  // the instances it sees; none: every instance
};

// Distance fog over a view's surfaces: none nearer than `start`, all of
// `color` (sRGB, its alpha the fog's strength) from `end` on, linear between.
struct DistanceFog {
    std::array<float, 4> color{1.0f, 1.0f, 1.0f, 1.0f};
    float start = 0.0f;
    float end = 100.0f;
};

// Temporal anti-aliasing of a single-sampled view: the projection jittered by
// `frame` (temporal_jitter) and the image blended with the view's history
// (see `View::history_slot`). `reset` drops it.
struct TemporalAntiAliasing {
    uint32_t frame = 0;
    bool reset = false;
};

struct View {
    Camera camera;
    uint32_t width = 64;
    uint32_t height = 48;
    uint32_t msaa = 1;  // 1 or 4
    bool depth_prepass = false;
    // Added to the level of detail of every material texture sample: -1 samples one mip level finer.
    float mip_bias = 0.0f;
    // Opaque surfaces through a G-buffer and one lighting pass (MSAA views render forward).
    bool deferred = false;
    std::optional<AmbientOcclusion> ambient_occlusion;  // deferred views only
    // Single-sampled views; a forward one draws a motion-vector prepass for it.
    std::optional<TemporalAntiAliasing> temporal_anti_aliasing;
    // Screen-space reflections and one bounce of diffuse light, from the
    // previous frame's lit image of the view (kept in its history slot, as the
    // temporal history): deferred views only, clamped as the render world's
    // copy is.
    std::optional<ssgi::ScreenSpaceGlobalIllumination> screen_space_gi;
    // Where the view keeps its histories between renders (temporal
    // anti-aliasing, the screen-space chain). Without a slot, its position in
    // the render call, and the temporal history carries over from the render
    // call just before. A view drawn in a different call each frame names its
    // slot (one per camera), and its temporal history then carries over from
    // the previous `frame` of its anti-aliasing, whatever call drew that.
    std::optional<uint32_t> history_slot;
    // Blended materials by weighted blended transparency instead of sorted blending.
    bool order_independent_transparency = false;
    ToneMapping tone_mapping = ToneMapping::AcesFitted;
    std::array<uint8_t, 3> clear_color{0, 0, 0};  // sRGB, shown where nothing is drawn
    std::optional<Skybox> skybox;                 // shown there instead of the clear colour
    std::optional<DistanceFog> fog;               // over the surfaces, not the background
};

struct Ambient {
    std::array<float, 3> color{1.0f, 1.0f, 1.0f};
    float brightness = 0.0f;
};

// Image-based light: irradiance for the diffuse part, a prefiltered
// radiance map (mip level = perceptual roughness x (levels - 1)) for the specular part.
struct EnvironmentLight {
    TextureId diffuse_map = 0;   // cube
    TextureId specular_map = 0;  // cube
    float intensity = 1.0f;      // scaled by the view's exposure
    Quat rotation = Quat::identity();
};

// An image-based light for the instances inside its box: the box centred on
// `position` with sides `size` (scene axes, edges included), for `world`'s
// instances in its frame (moved by its render offset) or, without one, in
// every world's frame (a scene's probe, which each world shows at its own offset).
struct LightProbe {
    EnvironmentLight light;
    Vec3 position = Vec3::zero();
    Vec3 size{{1.0f, 1.0f, 1.0f}};
    std::optional<uint32_t> world;
};

inline constexpr uint32_t kMaxLightProbes = 4;

struct Frame {
    std::vector<Instance> instances;
    std::vector<Light> lights;
    std::vector<Vec3> world_offsets;  // per world, added to its instances and lights; missing: zero
    Ambient ambient;
    std::optional<EnvironmentLight> environment;
    // An instance whose origin lies in a probe's box is lit by the smallest such
    // probe in place of `environment`; at most kMaxLightProbes, the rest refused.
    std::vector<LightProbe> probes;
    // The side of every shadow-map layer the frame asks for, at most the renderer's option (which
    // it is without a request); a side of 0 counts as 1.
    std::optional<uint32_t> shadow_map_size;
};

// One rendered view: sRGB bytes, rows top first, four bytes a pixel.
struct RenderedImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
    // A depth or segmentation capture's own values beside their display in
    // rgba, one a pixel, rows top first: linear depth along the view axis
    // (+inf where nothing is drawn), or segmentation ids (0 where nothing is).
    std::vector<float> depth{};
    std::vector<uint32_t> ids{};

    std::array<uint8_t, 4> pixel(uint32_t x, uint32_t y) const;
};

}  // namespace velor_pbr
