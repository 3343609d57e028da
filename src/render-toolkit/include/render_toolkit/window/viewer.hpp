#pragma once
// An interactive window on a scene of meshes: left drag orbits, right drag
// pans (W/A/S/D/E/Q fly meanwhile, Shift faster), the wheel zooms, Ctrl with
// the wheel changes the field of view, a click selects (Shift adds), F
// focuses the selection and C opens the camera settings.

#include <optional>
#include <string>
#include <vector>

#include "render_toolkit/camera.hpp"
#include "velor_pbr/scene.hpp"
#include "velor_utils/result.hpp"

namespace render_toolkit::window {

struct ViewerScene {
    struct Object {
        uint32_t mesh = 0;      // index into meshes
        uint32_t material = 0;  // index into materials
        Transform transform;
    };
    std::vector<velor_pbr::MeshData> meshes;
    std::vector<velor_pbr::Material> materials;
    std::vector<Object> objects;
    std::vector<velor_pbr::Light> lights;
    velor_pbr::Ambient ambient;
    float exposure = 1.0f;
    Vec3 focus = Vec3::zero();
    float radius = 5.0f;
};

struct ViewerOptions {
    std::string title = "velorin";
    uint32_t width = 1280;
    uint32_t height = 720;
    std::optional<uint32_t> frames;          // stop after this many frames
    std::optional<std::string> screenshot;   // PNG of the window at the end
};

inline constexpr std::string_view kViewerFailed = "the window loop failed (see the log)";

// Runs the window loop (window_plugin.hpp) on the scene with the render
// plug-in until the window closes (or the frame count is reached). Fails
// when no window or device opens, or the scene names a mesh or material it lacks.
velor_utils::Result<void> run_viewer(const ViewerScene& scene, const ViewerOptions& options);

}  // namespace render_toolkit::window
