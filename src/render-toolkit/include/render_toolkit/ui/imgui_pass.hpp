#pragma once
// Dear ImGui's draw lists through our own small pass on velor-gpu, offscreen:
// the font atlas and user textures are sampled through ImTextureID (our
// texture index), each command clipped by its rectangle, blended over a
// background image or transparent black, and read back as RGBA bytes.

#include <imgui.h>

#include <array>
#include <memory>
#include <vector>

#include "velor_gpu/caches.hpp"
#include "velor_gpu/device.hpp"
#include "velor_gpu/resources.hpp"
#include "velor_pbr/scene.hpp"
#include "velor_utils/result.hpp"

namespace render_toolkit::ui {

inline constexpr std::string_view kBadBackground = "background is {}x{}, the display {}x{}";
inline constexpr std::string_view kBadDisplay = "display size {}x{} is not within 1..{}";
inline constexpr std::string_view kUnknownTexture = "draw command names unknown texture {}";

class ImGuiPass {
public:
    // Uploads the current context's font atlas (its TexID becomes texture 0)
    // and tells the context that draw lists may exceed 16-bit vertex offsets.
    static velor_utils::Result<std::unique_ptr<ImGuiPass>> create(velor_gpu::Device& device);
    ~ImGuiPass();
    ImGuiPass(const ImGuiPass&) = delete;
    ImGuiPass& operator=(const ImGuiPass&) = delete;

    // A sampled RGBA image (in shader-read layout) for ImGui::Image; kept
    // alive by the caller while used.
    ImTextureID register_texture(const velor_gpu::Image& image);

    // A texture the pass holds with `image`'s RGBA pixels; given the id of
    // one it made before, that texture takes the new pixels (its size may
    // change) and keeps its id.
    ImTextureID set_texture(const velor_pbr::RenderedImage& image, ImTextureID replace = nullptr);

    // Uploads the current context's font atlas again (after it was rebuilt),
    // under the id the atlas had.
    void upload_font_atlas();

    // The draw data over `background` (its size must be the display size) or
    // over transparent black; refused for a bad size or unknown texture,
    // drawing nothing.
    velor_utils::Result<velor_pbr::RenderedImage> render(const ImDrawData& draw_data,
                                                         const velor_pbr::RenderedImage* background = nullptr);
    // The draw data over an opaque sRGB colour.
    velor_utils::Result<velor_pbr::RenderedImage> render(const ImDrawData& draw_data, std::array<uint8_t, 3> fill);

    struct State;

private:
    explicit ImGuiPass(std::unique_ptr<State> state);
    velor_utils::Result<velor_pbr::RenderedImage> draw(const ImDrawData& draw_data,
                                                       const velor_pbr::RenderedImage* background,
                                                       std::array<float, 4> clear);
    // Points a registered texture's descriptor at `image` (nothing reads it meanwhile: every frame is waited for).
    void point_texture(ImTextureID id, const velor_gpu::Image& image);
    std::unique_ptr<State> state_;
};

}  // namespace render_toolkit::ui
