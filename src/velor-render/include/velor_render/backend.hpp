#pragma once
// The seam between the render service and whatever draws its scene: the
// service keeps its scene in plain values (scene::RenderScenes); a backend
// turns one camera of it into an image. The forward renderer's backend
// (pbr_backend) is the one in use.

#include <cstdint>
#include <memory>

#include "render_toolkit/ui/imgui_pass.hpp"
#include "velor_gpu/external_memory.hpp"
#include "velor_pbr/scene.hpp"
#include "velor_render/capture.hpp"
#include "velor_render/gizmos.hpp"
#include "velor_render/lidar.hpp"
#include "velor_render/scene.hpp"
#include "velor_utils/result.hpp"

namespace velor_render::backend {

inline constexpr std::string_view kNoExport = "this renderer exports no GPU buffers";

struct DrawState {
    const scene::RenderScenes* scenes = nullptr;
    uint32_t visible_groups = 7;
    uint32_t width = 640;
    uint32_t height = 480;
    // This frame's gizmo lines, drawn over the scene.
    const std::vector<gizmos::GizmoLine>* gizmo_lines = nullptr;
    float line_width = 2.0f;
    // The lidar clouds to draw, and their revision (the device copies follow it).
    const lidar::RenderLidarPoints* lidar = nullptr;
};

class SceneRenderer {
public:
    virtual ~SceneRenderer() = default;
    // The model of a fresh spawn: its meshes and materials registered, drawn with the launch's settings.
    virtual velor_utils::Result<void> spawn(const velorin_core::model::Model& model,
                                            const scene::RenderSettings& settings) = 0;
    // One camera (system or scene camera) of the current scene.
    virtual velor_utils::Result<velor_pbr::RenderedImage> render(const DrawState& state,
                                                                 const capture::CaptureTarget& camera) = 0;
    // The user-interface pass of the current ImGui context, on the renderer's device (a windowed service's panels).
    virtual velor_utils::Result<std::unique_ptr<render_toolkit::ui::ImGuiPass>> create_ui_pass() = 0;

    // Exported flat batch buffers of the current scene, one per model camera
    // (batched camera), each holding that camera's view of every world in
    // the tiles of one square target; made anew at every call.
    virtual velor_utils::Result<std::vector<velor_gpu::ExportedBuffer>> build_export(const DrawState&) {
        return velor_utils::error(std::string(kNoExport));
    }
    // Renders every world through model camera c into export buffer c.
    virtual velor_utils::Result<void> write_export(const DrawState&, uint64_t) {
        return velor_utils::error(std::string(kNoExport));
    }
};

// The forward renderer on the process's GPU device; fails without a device.
// external_memory: a device that can export buffers (the service's export).
velor_utils::Result<std::unique_ptr<SceneRenderer>> create_pbr_renderer(bool external_memory = false);

}  // namespace velor_render::backend
