#include "render_toolkit/window/viewer.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <chrono>
#include <cmath>
#include <map>

#include "render_toolkit/driver/camera_aids.hpp"
#include "render_toolkit/gizmos.hpp"
#include "render_toolkit/picking/picking.hpp"
#include "render_toolkit/scene_selection.hpp"
#include "render_toolkit/selection_highlight.hpp"
#include "render_toolkit/ui/context_lock.hpp"
#include "render_toolkit/ui/imgui_pass.hpp"
#include "render_toolkit/ui/ui_pass.hpp"
#include "render_toolkit/window/glfw_window.hpp"
#include "velor_gpu/device.hpp"
#include "velor_pbr/png_file.hpp"
#include "velor_pbr/renderer.hpp"

namespace render_toolkit::window {

namespace {

using velor_app::Entity;
using velor_app::asset::Assets;

constexpr std::string_view kBadObject = "object {} names mesh {} or material {} that the scene lacks";

// The frame's debug spheres as circles on the foreground draw list (they
// come from the app's update, so each shows in the following UI frame).
void draw_gizmos(const velor_app::World& world, Entity camera, uint32_t width, uint32_t height) {
    const Gizmos* gizmos = world.resource<Gizmos>();
    if (gizmos == nullptr) return;
    const Transform& eye = *world.get<Transform>(camera);
    const float fov = std::get<PerspectiveProjection>(*world.get<Projection>(camera)).fov;
    const float focal = 0.5f * float(height) / std::tan(0.5f * fov);
    const Quat inverse{-eye.rotation.x, -eye.rotation.y, -eye.rotation.z, eye.rotation.w};
    for (const WireSphere& sphere : gizmos->spheres) {
        const Vec3 p = rotate(inverse, sphere.center - eye.translation);
        if (p[2] >= -1e-3f) continue;  // behind the camera
        const float depth = -p[2];
        const ImVec2 centre(0.5f * float(width) + focal * p[0] / depth, 0.5f * float(height) - focal * p[1] / depth);
        const ImU32 colour = ImGui::ColorConvertFloat4ToU32(
            ImVec4(sphere.srgba[0], sphere.srgba[1], sphere.srgba[2], sphere.srgba[3]));
        ImGui::GetForegroundDrawList()->AddCircle(centre, focal * sphere.radius / depth, colour, int(sphere.segments));
    }
}

struct ImGuiContextScope {
    ImGuiContextScope() : context(ui::create_context()) {}
    ~ImGuiContextScope() { ui::destroy_context(context); }
    ImGuiContext* context;
};

}  // namespace

velor_utils::Result<void> run_viewer(const ViewerScene& scene, const ViewerOptions& options) {
    for (size_t i = 0; i < scene.objects.size(); ++i) {
        const auto& o = scene.objects[i];
        if (o.mesh >= scene.meshes.size() || o.material >= scene.materials.size()) {
            return velor_utils::error(fmt::format(fmt::runtime(kBadObject), i, o.mesh, o.material));
        }
    }
    ImGuiContextScope imgui;
    auto device = velor_gpu::Device::create();
    if (!device) return velor_utils::error(device.error());
    auto renderer = velor_pbr::Renderer::create(**device);
    if (!renderer) return velor_utils::error(renderer.error());

    velor_app::App app(false);
    app.add_plugin(std::make_unique<InputPlugin>());
    app.add_plugin(std::make_unique<ui::UiContextPlugin>());
    app.add_plugin(std::make_unique<driver::CameraInputPlugin>());
    app.add_plugin(std::make_unique<driver::PanOrbitCameraWrapperPlugin>());
    app.add_plugin(std::make_unique<driver::MouseWheelFovPlugin>());
    app.add_plugin(std::make_unique<driver::AutoFocusPlugin>());
    app.add_plugin(std::make_unique<SceneSelectionPlugin>());
    app.add_plugin(std::make_unique<DefaultSelectionHighlightPlugin>());
    // The window's ImGui backend and the font atlas belong to this viewer's context.
    auto window = [&] {
        const ui::ContextLock lock(imgui.context);
        return GlfwWindow::open(app, options.title, options.width, options.height);
    }();
    if (!window) return velor_utils::error(window.error());
    auto pass = [&] {
        const ui::ContextLock lock(imgui.context);
        return ui::ImGuiPass::create(**device);
    }();
    if (!pass) return velor_utils::error(pass.error());

    std::vector<velor_pbr::MeshId> mesh_ids;
    std::vector<std::shared_ptr<const picking::MeshBvh>> trees;
    for (const velor_pbr::MeshData& mesh : scene.meshes) {
        auto id = (*renderer)->add_mesh(mesh);
        if (!id) return velor_utils::error(id.error());
        mesh_ids.push_back(*id);
        std::vector<Vec3> positions;
        for (const auto& v : mesh.vertices) positions.push_back(Vec3{{v.position[0], v.position[1], v.position[2]}});
        trees.push_back(std::make_shared<const picking::MeshBvh>(picking::MeshBvh::build(positions, mesh.indices)));
    }
    velor_app::World& world = app.world();
    auto& materials = world.init_resource<Assets<StandardMaterial>>();
    std::vector<velor_app::asset::Handle<StandardMaterial>> handles;
    for (const auto& m : scene.materials) handles.push_back(materials.add(m));
    std::vector<std::pair<Entity, velor_pbr::MeshId>> objects;
    for (const auto& o : scene.objects) {
        const Entity e = world.spawn_with(o.transform, picking::PickMesh{trees[o.mesh]}, ScenePickSelection{},
                                          Highlightable{}, MeshMaterial<StandardMaterial>{handles[o.material]});
        objects.emplace_back(e, mesh_ids[o.mesh]);
    }
    driver::PanOrbitCamera controller;
    controller.focus = controller.target_focus = scene.focus;
    controller.target_radius = scene.radius;
    controller.target_pitch = 0.4f;
    const uint32_t width = (*window)->width(), height = (*window)->height();
    const Entity camera = world.spawn_with(
        Camera{true, RenderTargetInfo{width, height, 1.0f, std::nullopt}}, WindowCamera{}, Transform{},
        Projection{PerspectiveProjection{0.785398f, float(width) / float(height), 0.05f, 50.0f}}, controller);

    std::map<velor_app::asset::AssetId<StandardMaterial>, velor_pbr::MaterialId> material_ids;
    velor_pbr::RenderedImage shown;
    for (uint32_t frame = 0; !options.frames || frame < *options.frames; ++frame) {
        if (!(*window)->poll()) break;
        if (const Keys* keys = world.resource<Keys>(); keys && keys->just_pressed(KeyCode::C)) {
            world.resource_mut<driver::CameraPanel>()->open = true;
        }
        const ImDrawData* ui_draw = nullptr;
        {
            const ui::ContextLock lock(imgui.context);
            ImGui::NewFrame();
            ui::run_ui_pass(app);
            draw_gizmos(world, camera, width, height);
            world.resource_mut<Gizmos>()->clear();
            ImGui::Render();
            app.update();
            ui_draw = ImGui::GetDrawData();
        }

        velor_pbr::Frame draw;
        draw.lights = scene.lights;
        draw.ambient = scene.ambient;
        for (const auto& [entity, mesh] : objects) {
            const auto id = world.get<MeshMaterial<StandardMaterial>>(entity)->handle.id();
            auto it = material_ids.find(id);
            if (it == material_ids.end()) {
                auto added = (*renderer)->add_material(*materials.get(id));
                if (!added) return velor_utils::error(added.error());
                it = material_ids.emplace(id, *added).first;
            }
            const Transform& t = *world.get<Transform>(entity);
            draw.instances.push_back({mesh, it->second, velor_pbr::compose(t.translation, t.rotation, t.scale)});
        }
        const Transform& eye = *world.get<Transform>(camera);
        velor_pbr::View view;
        view.camera.position = eye.translation;
        view.camera.rotation = eye.rotation;
        view.camera.fovy = std::get<PerspectiveProjection>(*world.get<Projection>(camera)).fov;
        view.camera.exposure = scene.exposure;
        view.width = width;
        view.height = height;
        view.clear_color = {40, 44, 52};
        auto images = (*renderer)->render(draw, std::span(&view, 1));
        if (!images) return velor_utils::error(images.error());
        auto composed = (*pass)->render(*ui_draw, &images->front());
        if (!composed) return velor_utils::error(composed.error());
        shown = std::move(*composed);
        if (auto presented = (*window)->present(shown); !presented) return presented;
    }
    if (options.screenshot) {
        auto shot = (*window)->screenshot();
        if (!shot) return velor_utils::error(shot.error());
        if (auto written = velor_pbr::write_png(*options.screenshot, *shot); !written) return written;
    }
    return {};
}

}  // namespace render_toolkit::window
