#pragma once
// The forward renderer as a plug-in of the application framework.
//
//     auto plugin = render_toolkit::app::RenderPlugin::create();   // fails naming a missing Vulkan device
//     app.add_plugin(std::move(*plugin));                          // app built with a render world
//     ... spawn cameras (Camera, Transform, Projection, optional ViewSettings and
//     ... EnvironmentMapLight) and
//     ... drawn entities (Mesh3d, MeshMaterial<StandardMaterial or TexturedMaterial>, Transform,
//     ... optional Visibility and RenderPlacement), lights (Light3d, Transform),
//     ... point clouds (PointCloud, Transform, optional Visibility and RenderPlacement) ...
//     app.update();
//     app.render()->world().resource<RenderedViews>()->images.at(camera);
//
// Every frame the extract step copies the main world's drawn entities,
// lights, cameras and ambient light into the render world, with the meshes,
// materials and images the renderer does not hold yet (or that changed);
// the render set then uploads those and draws every active perspective
// camera offscreen into RenderedViews. Images reach materials once they have
// loaded; until then, and when an image cannot be drawn, the layer is left
// out. A camera's EnvironmentMapLight lights its view once both cube images
// have loaded (views of different lights are drawn in separate runs). A mesh
// or material the renderer refuses is logged once and not drawn until it
// changes. Point clouds are drawn into the image of every camera that sees
// their layers, after the scene and behind what stands in front of them;
// the device copy of a cloud follows its revision. Orthographic cameras and
// cameras of no size are not drawn. The
// plug-in is the render world's RenderBackend and records its jobs at once:
// the uniform-colour environment light's cubes, and the panorama prefilter
// passes on the device once its panorama has loaded (on the CPU,
// cpu_prefilter, where the device cannot run them). Cameras' images
// are captured on request (image_capture). The system camera's image also
// carries the frame's Gizmos (gizmo_overlay), or shows its depth or
// segmentation product when its mode asks (override_display), as does an
// ordinary camera with an active override pass (render_utils::override_core),
// whose products RenderedViews also keeps as drawn; an entity's
// VisibilityRange keeps it out of cameras beyond it.

#include <memory>
#include <string_view>

#include "render_toolkit/app/render_components.hpp"
#include "velor_app/app.hpp"
#include "velor_pbr/renderer.hpp"
#include "velor_utils/result.hpp"

namespace render_toolkit::app {

inline constexpr std::string_view kNoRenderWorld = "the render plug-in needs an app with a render world";
inline constexpr std::string_view kImageNotDrawn = "image {} is not drawn: {}";
inline constexpr std::string_view kMeshNotDrawn = "mesh is not drawn: {}";
inline constexpr std::string_view kMaterialNotDrawn = "material is not drawn: {}";
inline constexpr std::string_view kFrameRefused = "frame refused: {}";
inline constexpr std::string_view kPanoramaRefused = "environment panorama not prefiltered: {}";
inline constexpr std::string_view kPrefilterOnCpu = "environment panorama prefiltered on the CPU: {}";
inline constexpr std::string_view kFlatSkybox = "skybox image {} is not drawn: it is not a cube";
inline constexpr std::string_view kPointCloudsNotDrawn = "point clouds are not drawn: {}";

struct GpuContext;

class RenderPlugin final : public velor_app::Plugin {
public:
    static velor_utils::Result<std::unique_ptr<RenderPlugin>> create(const velor_pbr::RendererOptions& options = {});
    ~RenderPlugin() override;

    std::string_view name() const override { return "render_toolkit::app::RenderPlugin"; }
    void build(velor_app::App& app) override;

private:
    explicit RenderPlugin(std::shared_ptr<GpuContext> context);
    std::shared_ptr<GpuContext> context_;
};

}  // namespace render_toolkit::app
