#pragma once
// The forward renderer: per view an optional depth prepass, a shadow map for
// the first shadowed directional light, one lit pass of the standard material
// into an HDR target (MSAA 1 or 4, resolved), and tone mapping into an sRGB
// image that is read back. Reversed depth throughout, an infinite far plane,
// and y up through a negative-height viewport.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "velor_gpu/device.hpp"
#include "velor_pbr/scene.hpp"
#include "velor_utils/result.hpp"

namespace velor_pbr {

inline constexpr std::string_view kMeshIndexOutOfRange = "mesh index {} is out of its {} vertices";
inline constexpr std::string_view kMeshEmpty = "mesh has no triangles";
inline constexpr std::string_view kTextureSize = "texture of {}x{} needs {} bytes, got {}";
inline constexpr std::string_view kUnknownTexture = "material names unknown texture {}";
inline constexpr std::string_view kUnknownMesh = "instance names unknown mesh {}";
inline constexpr std::string_view kUnknownMaterial = "instance names unknown material {}";
inline constexpr std::string_view kBadSampleCount = "msaa must be 1 or 4, got {}";
inline constexpr std::string_view kBadViewSize = "view size {}x{} is not within 1..{}";
inline constexpr std::string_view kBadGroup = "instance display group {} is not below {}";
inline constexpr std::string_view kTooManyLights = "{} lights in a view; the first {} are drawn";

struct RendererOptions {
    uint32_t shadow_map_size = 2048;
    float shadow_depth_bias = 0.002f;   // in shadow-map depth
    float shadow_normal_bias = 0.02f;   // world units, at grazing light
};

class Renderer {
public:
    static constexpr uint32_t kMaxLights = 32;

    static velor_utils::Result<std::unique_ptr<Renderer>> create(velor_gpu::Device& device,
                                                                 const RendererOptions& options = {});
    ~Renderer();

    velor_utils::Result<MeshId> add_mesh(const MeshData& mesh);
    velor_utils::Result<TextureId> add_texture(const TextureData& texture);
    velor_utils::Result<MaterialId> add_material(const Material& material);
    velor_utils::Result<void> set_material(MaterialId id, const Material& material);

    // One image per view, in view order. Bad instances or views refuse the
    // whole frame and draw nothing.
    velor_utils::Result<std::vector<RenderedImage>> render(const Frame& frame, std::span<const View> views);

    struct State;

private:
    explicit Renderer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace velor_pbr
