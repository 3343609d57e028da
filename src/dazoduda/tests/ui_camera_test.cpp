/*
 * Checks how cameras are listed, labelled and bound for a viewport, and how display modes are
 * named and switched. The camera cases build a small world of scenes with window cameras, pass it
 * to the selector functions, then change the world and ask again, so each answer has to follow the
 * entities as they are at that moment. The display mode cases work on plain status values and need
 * no world.
 */
#include <gtest/gtest.h>

#include "dazoduda/scene.hpp"
#include "dazoduda/ui/camera.hpp"
#include "dazoduda/ui/display_mode.hpp"
#include "dazoduda/visual/camera/viewport.hpp"
#include "dazoduda/visual/system_camera.hpp"
#include "render_toolkit/camera.hpp"
#include "render_toolkit/render_utils/camera_modes.hpp"

namespace dazoduda::ui::camera {
namespace {

using korvane_editor::viewport::ViewportCameraBinding;
using velor_app::Entity;

struct Scenes {
    velor_app::World world;
    std::vector<Entity> scenes;
    std::vector<std::vector<Entity>> cameras;
    // Each entity is kept twice, in the scene's own list and in cameras[w][k], because the scene
    // component is moved into the world and the tests still need to name its cameras.
    explicit Scenes(size_t worlds, size_t per_world = 3) {
        for (size_t w = 0; w < worlds; ++w) {
            scene::SceneVisualization vis;
            vis.instance = w;
            cameras.emplace_back();
            for (size_t k = 0; k < per_world; ++k) {
                cameras.back().push_back(world.spawn_with(render_toolkit::WindowCamera{}));
                vis.cameras.push_back(cameras.back().back());
            }
            scenes.push_back(world.spawn_with(std::move(vis)));
        }
    }
    std::vector<std::string> labels() {
        std::vector<std::string> out;
        for (const auto& e : available_cameras(world, scenes)) out.push_back(e.label);
        return out;
    }
};

TEST(CameraSelector, LabelsByWorldCountAndLiveCameras) {
    Scenes one(1);
    EXPECT_EQ(one.labels(), (std::vector<std::string>{"Scene Camera 1", "Scene Camera 2", "Scene Camera 3"}));
    // The dead entity stays in the scene's list, so the number in a label is the place in that
    // list: with the second of three gone, 1 and 3 remain and 3 does not become 2.
    one.world.despawn(one.cameras[0][1]);
    EXPECT_EQ(one.labels(), (std::vector<std::string>{"Scene Camera 1", "Scene Camera 3"}));
    // The system camera is listed ahead of the scene cameras, so entry 0 is the new one and entry
    // 1 is the first window camera.
    const Entity free = one.world.spawn_with(render_toolkit::render_utils::SystemCamera{});
    const auto entries = available_cameras(one.world, one.scenes);
    ASSERT_EQ(entries[0].label, "Free");
    EXPECT_TRUE(entries[0].image_output);
    EXPECT_FALSE(entries[1].image_output);
    EXPECT_EQ(current_label(entries, free), "Free");
    EXPECT_EQ(current_label(entries, std::nullopt), "Select Camera");

    // With more than one scene a label gets its world as a prefix, and the camera number starts
    // again at 1 in each world.
    Scenes two(2, 1);
    EXPECT_EQ(two.labels(), (std::vector<std::string>{"World 0 / Scene Camera 1", "World 1 / Scene Camera 1"}));
}

// A named camera is listed by its name; a window camera a viewport shows
// names that viewport, until the viewport shows another camera.
TEST(CameraSelector, NamedCamerasAndTheViewportAWindowCameraIsShownIn) {
    Scenes one(1, 2);
    one.world.insert(one.cameras[0][0], visual::CameraName{"front"});
    EXPECT_EQ(one.labels(), (std::vector<std::string>{"front", "Scene Camera 2"}));
    const Entity view = one.world.spawn_with(ViewportCameraBinding{ViewportCameraBinding::Direct{one.cameras[0][1]}});
    one.world.insert(one.cameras[0][1], visual::camera::viewport::WindowCameraOwnership{view, std::nullopt});
    const auto entries = available_cameras(one.world, one.scenes);
    EXPECT_FALSE(entries[0].bound_view);
    EXPECT_EQ(entries[1].bound_view, std::optional<Entity>(view));
    // Only the binding changes here. The ownership component still points at the viewport, so it
    // is not enough by itself for bound_view to be set.
    one.world.get_mut<ViewportCameraBinding>(view)->value = ViewportCameraBinding::Unbound{};
    EXPECT_FALSE(available_cameras(one.world, one.scenes)[1].bound_view);
}

TEST(CameraSelector, FreeAndIndexedBindingsResolveOnceThenSettle) {
    Scenes s(2, 2);
    const Entity free = s.world.spawn_with(render_toolkit::render_utils::SystemCamera{});
    ViewportCameraBinding binding{ViewportCameraBinding::Free{}};
    // A value comes back only when the binding has to be replaced. Resolving the result again
    // gives nothing, so a repeated caller stops writing after the first time.
    auto resolved = resolved_binding(binding, s.world, s.scenes);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->camera(), free);
    EXPECT_FALSE(resolved_binding(*resolved, s.world, s.scenes)) << "settled";

    ViewportCameraBinding indexed{ViewportCameraBinding::Indexed{1, 1, std::nullopt}};
    // Indices count from zero: 1 and 1 pick the second camera of the second scene, while the 2
    // below is past the end and resolves to nothing.
    EXPECT_EQ(resolved_binding(indexed, s.world, s.scenes)->camera(), s.cameras[1][1]);
    EXPECT_FALSE(
        resolved_binding(ViewportCameraBinding{ViewportCameraBinding::Indexed{2, 0, std::nullopt}}, s.world, s.scenes));
    EXPECT_FALSE(resolved_binding(ViewportCameraBinding{ViewportCameraBinding::Direct{free}}, s.world, s.scenes));

    s.world.spawn_with(render_toolkit::render_utils::SystemCamera{});  // two: no system camera
    EXPECT_FALSE(resolved_binding(binding, s.world, s.scenes));
}

}  // namespace
}  // namespace dazoduda::ui::camera

namespace dazoduda::ui::camera {
namespace {

TEST(DisplayMode, NamesFromTheStatusAndNoSwitchToTheCurrentMode) {
    using render_toolkit::render_utils::CameraRenderModeStatus;
    EXPECT_EQ(display_mode_label(nullptr), "Display Mode: Default");
    const CameraRenderModeStatus colorful{render_toolkit::render_utils::kResolveColorful, 1};
    EXPECT_EQ(display_mode_name(&colorful), "Segmentation Colorful");
    // The name depends on both fields: the same key with 2 in place of 1 matches no listed mode
    // and gets the general text.
    const CameraRenderModeStatus odd{render_toolkit::render_utils::kResolveColorful, 2};
    EXPECT_EQ(display_mode_name(&odd), "Display Mode");

    // A null status counts as the default mode, which is choice 0, so choosing 0 asks for no
    // switch.
    EXPECT_FALSE(display_mode_switch(0, nullptr)) << "Default again";
    EXPECT_FALSE(display_mode_switch(1, &colorful));
    const auto depth = display_mode_switch(3, &colorful);
    ASSERT_TRUE(depth);
    EXPECT_EQ(depth->mode, render_toolkit::render_utils::kModeDepth);
    // A switch carries the resolve key along with the mode, so leaving the colorful mode also
    // replaces its key.
    EXPECT_EQ(depth->resolve_key, render_toolkit::render_utils::kResolvePlain);
}

}  // namespace
}  // namespace dazoduda::ui::camera
