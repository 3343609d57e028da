/*
 * Shows a scene in a window with an orbit camera, picking and selection highlights until the app
 * ends. It checks the scene's indices, builds the app from plug-ins, turns meshes and materials
 * into shared assets, spawns entities that refer to them and then hands control to the app's loop.
 * Debug spheres travel through the Gizmos resource: a UI pass system projects them by hand, draws
 * them over the frame and empties the list.
 */
#include "render_toolkit/window/viewer.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <chrono>
#include <cmath>

#include "render_toolkit/driver/camera_aids.hpp"
#include "render_toolkit/gizmos.hpp"
#include "render_toolkit/picking/picking.hpp"
#include "render_toolkit/scene_selection.hpp"
#include "render_toolkit/selection_highlight.hpp"
#include "render_toolkit/app/render_components.hpp"
#include "render_toolkit/app/render_plugin.hpp"
#include "render_toolkit/ui/ui_pass.hpp"
#include "render_toolkit/window/window_plugin.hpp"
#include "velor_app/asset/assets.hpp"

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
    // The camera must hold a perspective projection, as std::get throws for another kind.
    const float fov = std::get<PerspectiveProjection>(*world.get<Projection>(camera)).fov;
    // The focal length in pixels. A height of 800 and a fov of 0.785398 give 400 / 0.4142, about
    // 966, so a sphere of radius 0.5 at depth 5 is drawn with a radius of about 97 pixels.
    const float focal = 0.5f * float(height) / std::tan(0.5f * fov);
    // The conjugate is the inverse only for a unit quaternion, so the camera's rotation must be
    // normalized.
    const Quat inverse{-eye.rotation.x, -eye.rotation.y, -eye.rotation.z, eye.rotation.w};
    for (const WireSphere& sphere : gizmos->spheres) {
        const Vec3 p = rotate(inverse, sphere.center - eye.translation);
        // The camera looks along -Z, so visible points have a negative z. The small margin also
        // keeps the divisions by depth below away from zero.
        if (p[2] >= -1e-3f) continue;  // behind the camera
        const float depth = -p[2];
        // The y term is subtracted because screen y grows downwards while camera y grows upwards.
        const ImVec2 centre(0.5f * float(width) + focal * p[0] / depth, 0.5f * float(height) - focal * p[1] / depth);
        const ImU32 colour = ImGui::ColorConvertFloat4ToU32(
            ImVec4(sphere.srgba[0], sphere.srgba[1], sphere.srgba[2], sphere.srgba[3]));
        ImGui::GetForegroundDrawList()->AddCircle(centre, focal * sphere.radius / depth, colour, int(sphere.segments));
    }
}

// The rotation that turns -Z (a light's shining direction) to `direction`.
Quat shining_along(Vec3 direction) {
    // The cross product gives the axis and the sine, the dot product the cosine. For a direction
    // of (0, -1, 0) the axis is (-1, 0, 0) with sine 1 and cosine 0, a quarter turn.
    const Vec3 from{{0.0f, 0.0f, -1.0f}};
    const Vec3 to = normalized(direction);
    const Vec3 axis = korvane_math::cross(from, to);
    const float sine = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    const float cosine = from[0] * to[0] + from[1] * to[1] + from[2] * to[2];
    // Parallel vectors give no axis to divide by. The same direction needs no turn; the opposite
    // one takes a half turn about an axis perpendicular to -Z.
    if (sine < 1e-6f) return cosine > 0.0f ? Quat::identity() : Quat::from_axis_angle(Vec3::unit(0), 3.14159265f);
    return Quat::from_axis_angle(Vec3{{axis[0] / sine, axis[1] / sine, axis[2] / sine}}, std::atan2(sine, cosine));
}

}  // namespace

velor_utils::Result<void> run_viewer(const ViewerScene& scene, const ViewerOptions& options) {
    // Checked before anything is created, because the spawning below indexes the handle and tree
    // vectors without a check.
    for (size_t i = 0; i < scene.objects.size(); ++i) {
        const auto& o = scene.objects[i];
        if (o.mesh >= scene.meshes.size() || o.material >= scene.materials.size()) {
            return velor_utils::error(fmt::format(fmt::runtime(kBadObject), i, o.mesh, o.material));
        }
    }
    auto renderer = app::RenderPlugin::create();
    if (!renderer) return velor_utils::error(renderer.error());
    velor_app::App application;
    application.add_plugin(std::make_unique<WindowPlugin>(
        WindowSettings{options.title, options.width, options.height, true, false, options.frames, options.screenshot}));
    application.add_plugin(std::move(*renderer));
    application.add_plugin(std::make_unique<driver::CameraInputPlugin>());
    application.add_plugin(std::make_unique<driver::PanOrbitCameraWrapperPlugin>());
    application.add_plugin(std::make_unique<driver::MouseWheelFovPlugin>());
    application.add_plugin(std::make_unique<driver::AutoFocusPlugin>());
    application.add_plugin(std::make_unique<SceneSelectionPlugin>());
    application.add_plugin(std::make_unique<DefaultSelectionHighlightPlugin>());

    velor_app::World& world = application.world();
    // Dereferenced unchecked, so the plug-ins added above must already have made this resource.
    // The materials are different: init_resource sees to it that theirs exists.
    auto& meshes = *world.resource_mut<Assets<app::MeshAsset>>();
    auto& materials = world.init_resource<Assets<StandardMaterial>>();
    std::vector<velor_app::asset::Handle<app::MeshAsset>> mesh_handles;
    std::vector<std::shared_ptr<const picking::MeshBvh>> trees;
    // Handles and pick trees are pushed in step, so one mesh index fits both vectors, and objects
    // with the same mesh share one asset and one tree.
    for (const velor_pbr::MeshData& mesh : scene.meshes) {
        mesh_handles.push_back(meshes.add(mesh));
        std::vector<Vec3> positions;
        for (const auto& v : mesh.vertices) positions.push_back(Vec3{{v.position[0], v.position[1], v.position[2]}});
        trees.push_back(std::make_shared<const picking::MeshBvh>(picking::MeshBvh::build(positions, mesh.indices)));
    }
    std::vector<velor_app::asset::Handle<StandardMaterial>> handles;
    for (const auto& m : scene.materials) handles.push_back(materials.add(m));
    for (const auto& o : scene.objects) {
        world.spawn_with(o.transform, app::Mesh3d{mesh_handles[o.mesh]}, picking::PickMesh{trees[o.mesh]},
                         ScenePickSelection{}, Highlightable{}, MeshMaterial<StandardMaterial>{handles[o.material]});
    }
    for (const velor_pbr::Light& light : scene.lights) {
        world.spawn_with(app::Light3d{light}, Transform{light.position, shining_along(light.direction)});
    }
    world.insert_resource(app::AmbientLight{scene.ambient});
    driver::PanOrbitCamera controller;
    // The current and the target focus start equal, while radius and pitch are given as targets
    // only.
    controller.focus = controller.target_focus = scene.focus;
    controller.target_radius = scene.radius;
    controller.target_pitch = 0.4f;
    app::ViewSettings view;
    view.exposure = scene.exposure;
    view.clear_color = {40, 44, 52};
    // The entity is kept because the gizmo system below reads its Transform and Projection without
    // null checks; it must live as long as the app runs.
    const Entity camera = world.spawn_with(
        Camera{true, RenderTargetInfo{options.width, options.height, 1.0f, std::nullopt}}, WindowCamera{},
        Transform{}, Projection{PerspectiveProjection{0.785398f, float(options.width) / float(options.height), 0.05f, 50.0f}},
        controller, view);
    application.add_system(velor_app::schedules::kUpdate, velor_app::kDefaultSet, "interaction_demo::camera_panel_key",
                           [](velor_app::SystemContext& c) {
                               const Keys* keys = c.world.resource<Keys>();
                               auto* panel = c.world.resource_mut<driver::CameraPanel>();
                               // The key only opens the panel; pressing it again does not close
                               // it.
                               if (keys != nullptr && panel != nullptr && keys->just_pressed(KeyCode::C)) panel->open = true;
                           });
    application.add_system(ui::kUiPassSchedule, velor_app::kDefaultSet, "interaction_demo::draw_gizmos",
                           [camera, options](velor_app::SystemContext& c) {
                               draw_gizmos(c.world, camera, options.width, options.height);
                               // Cleared after drawing, else the spheres of earlier updates would
                               // pile up in the list and stay on screen.
                               if (Gizmos* gizmos = c.world.resource_mut<Gizmos>()) gizmos->clear();
                           });
    const velor_app::AppExit exit = application.run();
    // A failed exit without a reason still yields a readable error through the fallback text.
    if (!exit.success()) return velor_utils::error(exit.reason.empty() ? std::string(kViewerFailed) : exit.reason);
    return {};
}

}  // namespace render_toolkit::window
