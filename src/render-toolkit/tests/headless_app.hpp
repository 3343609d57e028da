#pragma once
// A headless application with a 800x600 primary window, the input resources
// and one steerable window camera; tests press keys, move the cursor and run
// frames as the window layer would.

#include <memory>

#include "render_toolkit/driver/pan_orbit.hpp"
#include "render_toolkit/picking/mesh_bvh.hpp"
#include "render_toolkit/picking/picking.hpp"
#include "velor_app/app.hpp"
#include "velor_pbr/primitives.hpp"

namespace render_toolkit::testing {

inline constexpr uint32_t kWidth = 800;
inline constexpr uint32_t kHeight = 600;

struct HeadlessApp {
    velor_app::App app{false};
    velor_app::Entity window;

    HeadlessApp() {
        app.add_plugin(std::make_unique<InputPlugin>());
        window = app.world().spawn_with(Window{kWidth, kHeight, 1.0f, std::nullopt, Vec2{400.0f, 300.0f}},
                                        PrimaryWindow{});
    }
    velor_app::World& world() { return app.world(); }
    Keys& keys() { return *world().resource_mut<Keys>(); }
    MouseButtons& buttons() { return *world().resource_mut<MouseButtons>(); }
    void cursor(float x, float y) { world().get_mut<Window>(window)->cursor_physical = Vec2{x, y}; }
    void no_cursor() { world().get_mut<Window>(window)->cursor_physical.reset(); }
    void wheel(float y) { world().resource_mut<velor_app::Messages<MouseWheel>>()->write({0.0f, y}); }
    void frame() { app.update(); }

    // A window camera at the origin looking along −Z, with a snapping controller.
    velor_app::Entity spawn_camera(float radius = 5.0f) {
        driver::PanOrbitCamera controller;
        controller.smoothness = 0.0f;
        controller.target_radius = radius;
        return world().spawn_with(
            Camera{true, RenderTargetInfo{kWidth, kHeight, 1.0f, std::nullopt}}, WindowCamera{}, Transform{},
            Projection{PerspectiveProjection{0.785398f, float(kWidth) / float(kHeight), 0.1f, 100.0f}},
            std::move(controller));
    }
};

inline std::shared_ptr<const picking::MeshBvh> box_bvh(float half) {
    const velor_pbr::MeshData mesh = velor_pbr::box_mesh(half, half, half);
    std::vector<Vec3> positions;
    for (const auto& v : mesh.vertices) positions.push_back(Vec3{{v.position[0], v.position[1], v.position[2]}});
    return std::make_shared<const picking::MeshBvh>(picking::MeshBvh::build(positions, mesh.indices));
}

}  // namespace render_toolkit::testing
