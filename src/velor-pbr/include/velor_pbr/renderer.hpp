#pragma once
// The forward renderer: per view an optional depth prepass, shadow maps of
// the shadowed lights (shadow_plan), one lit pass of the standard material
// into an HDR target (MSAA 1 or 4, resolved), and tone mapping into an sRGB
// image that is read back. Reversed depth throughout, an infinite far plane,
// and y up through a negative-height viewport.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "velor_gpu/device.hpp"
#include "velor_gpu/external_memory.hpp"
#include "velor_gpu/resources.hpp"
#include "velor_pbr/outputs/batch_color.hpp"
#include "velor_pbr/scene.hpp"
#include "velor_utils/result.hpp"

namespace velor_pbr {

inline constexpr std::string_view kMeshIndexOutOfRange = "mesh index {} is out of its {} vertices";
inline constexpr std::string_view kMeshEmpty = "mesh has no triangles";
inline constexpr std::string_view kTextureSize = "texture of {}x{} with {} levels needs {} bytes, got {}";
inline constexpr std::string_view kUnknownTexture = "material names unknown texture {}";
inline constexpr std::string_view kCubeTextureSize = "cube texture of {} with {} levels needs {} floats, got {}";
inline constexpr std::string_view kBadPanorama =
    "environment panorama of {}x{} must hold {} bytes of level-0 texels within 1..{} a side";
inline constexpr std::string_view kNotACube = "environment map {} is not a cube texture";
inline constexpr std::string_view kSkyboxNotACube = "skybox {} is not a cube texture";
inline constexpr std::string_view kTooManyProbes = "{} light probes in one frame; at most {}";
inline constexpr std::string_view kNotA2d = "material texture {} is a cube texture";
inline constexpr std::string_view kUnknownMesh = "instance names unknown mesh {}";
inline constexpr std::string_view kUnknownMaterial = "instance names unknown material {}";
inline constexpr std::string_view kBadSampleCount = "msaa must be 1 or 4, got {}";
inline constexpr std::string_view kBadViewSize = "view size {}x{} is not within 1..{}";
inline constexpr std::string_view kBadCamera = "camera fovy {} must lie in (0, pi) and near {} above 0";
inline constexpr std::string_view kBadGroup = "instance display group {} is not below {}";
inline constexpr std::string_view kTooManyLights =
    "{} lights reach one instance; the {} from its first are drawn";
// Logged once; views then render without screen-space light.
inline constexpr std::string_view kScreenSpaceLightUnsupported =
    "ScreenSpaceGiPlugin not loaded. GPU lacks support: max_storage_textures_per_shader_stage is {}, less than {}";
inline constexpr std::string_view kAmbientOcclusionUnsupported =
    "ScreenSpaceAmbientOcclusionExtPlugin not loaded. GPU lacks support: max_storage_textures_per_shader_stage is "
    "{}, less than {}";

// The image-based light's cubes made from one panorama.
struct PrefilteredEnvironment {
    TextureId diffuse = 0;   // 16 x 16, one level
    TextureId specular = 0;  // 256 x 256, five levels (perceptual roughness 0, 0.25, ... 1)
};

// A view's finished image and its depth, as the view overlays draw on them.
inline constexpr VkFormat kViewImageFormat = VK_FORMAT_R8G8B8A8_SRGB;
inline constexpr VkFormat kViewDepthFormat = VK_FORMAT_D32_SFLOAT;

// Draws laid into a view's finished image after tone mapping, before it is
// read back, tested against the depth of the view's surfaces (not writing
// it): point clouds.
class ViewOverlay {
public:
    struct Pass {
        VkCommandBuffer commands = VK_NULL_HANDLE;
        const View& view;
        Mat4 clip_from_world;  // the projection the view's surfaces were drawn with
    };
    virtual ~ViewOverlay() = default;
    // Whether view k of the render call draws anything over its image.
    virtual bool draws(size_t view) const = 0;
    // Records view k's draws inside a rendering of kViewImageFormat over
    // kViewDepthFormat, its viewport set.
    virtual void record(size_t view, const Pass& pass) = 0;
};

struct RendererOptions {
    uint32_t shadow_map_size = 2048;  // every layer of the shadow-map array; the most a frame may ask for
    // The screen-space light chain's depth pyramid in r16float, as on devices
    // that cannot store r32float from compute shaders (chosen by the device otherwise).
    bool half_float_depth_pyramid = false;
};

class Renderer {
public:
    static constexpr uint32_t kMaxLights = 32;

    static velor_utils::Result<std::unique_ptr<Renderer>> create(velor_gpu::Device& device,
                                                                 const RendererOptions& options = {});
    ~Renderer();

    velor_utils::Result<MeshId> add_mesh(const MeshData& mesh);
    velor_utils::Result<TextureId> add_texture(const TextureData& texture);
    velor_utils::Result<TextureId> add_cube_texture(const CubeTextureData& texture);
    // The diffuse and specular cubes of an equirectangular panorama (level 0
    // of a texture of any format, sRGB texels decoded; rows top first, the top
    // row straight up), made by the prefilter passes on the device. The passes
    // are recorded into the commands of the next frame's first view, so the
    // cubes are complete once that frame has run. Refuses a side beyond the
    // device's limit, too few bytes and a device that cannot run the passes.
    velor_utils::Result<PrefilteredEnvironment> prefilter_environment(const TextureData& panorama);
    // The simple environment light's cubes, every texel of each the linear
    // `color` (diffuse 32 x 32, specular 64 x 64 with five levels), filled by
    // render passes on the device, recorded like the prefilter passes into the
    // next frame's first view. Refuses a device that cannot run them.
    velor_utils::Result<PrefilteredEnvironment> fill_uniform_environment(const std::array<float, 4>& color);
    // New contents for a two-dimensional texture under the same id: every
    // material that samples it sees the new pixels from the next frame.
    velor_utils::Result<void> replace_texture(TextureId id, const TextureData& texture);
    velor_utils::Result<MaterialId> add_material(const Material& material);
    velor_utils::Result<void> set_material(MaterialId id, const Material& material);

    // One image per view, in view order, with the overlay's draws laid in.
    // Bad instances or views refuse the whole frame and draw nothing.
    velor_utils::Result<std::vector<RenderedImage>> render(const Frame& frame, std::span<const View> views,
                                                           ViewOverlay* overlay = nullptr);
    // cameras[k] into tile k of one square batch target in one pass, drawing
    // the instances of world k without its render offset (outputs::BatchColor):
    // the instances folded into shared ones, each drawn once a tile from the
    // batch view and mesh tables. Lights as in render, without shadow maps,
    // tone-mapped by the request's operator; tiles past the cameras stay
    // transparent black. With copy_to, the flat buffer is also copied on the
    // device into that exported buffer of the layout's bytes. With write_to
    // (a storage buffer of at least the layout's bytes), the flat buffer is
    // written there on the device and the host keeps no copy (data empty).
    // Refuses what render refuses, a mode other than Rgb, Rgba or RgbDepth,
    // a bad grid, more cameras than tiles, an export of another size and a
    // smaller destination, drawing nothing.
    velor_utils::Result<outputs::BatchColor> render_batch(const Frame& frame, std::span<const Camera> cameras,
                                                          const outputs::BatchColorRequest& request,
                                                          const velor_gpu::ExportBuffer* copy_to = nullptr,
                                                          const velor_gpu::Buffer* write_to = nullptr);

    // The depth pyramid the screen-space light chain built in the last render
    // for the view of history slot `slot` (a view's position in the call
    // unless it names a slot), level by level (rows of the padded size
    // shifted right by the level); empty when it built none.
    std::vector<std::vector<float>> screen_space_depth_pyramid(uint32_t slot);

    struct State;

private:
    explicit Renderer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace velor_pbr
