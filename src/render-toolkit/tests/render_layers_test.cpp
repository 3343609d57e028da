// The cameras' render layers recomputed from the visible-group mask over
// spawned worlds.
#include "render_toolkit/render_utils/render_layers.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "render_toolkit/app/render_components.hpp"
#include "render_toolkit/render_utils/camera_modes.hpp"
#include "render_toolkit/scene/scene_data.hpp"
#include "render_toolkit/scene/spawn_scene.hpp"

namespace render_toolkit::render_utils {
namespace {

using Layers = std::vector<uint32_t>;

// Four worlds numbered 0 to 3, one system camera outside them and one scene camera that belongs to
// world 3.
struct FourWorlds {
    velor_app::World world;
    velor_app::Entity system;
    velor_app::Entity scene_camera;  // world 3's
    FourWorlds() {
        std::vector<velor_app::Entity> roots;
        for (uint32_t w = 0; w < 4; ++w) roots.push_back(world.spawn_with(scene::SceneMeta{w}));
        system = world.spawn_with(SystemCamera{}, app::ViewSettings{});
        scene_camera = world.spawn_with(scene::SceneCamera{0}, scene::SceneMember{roots[3]}, app::ViewSettings{});
    }
    // Gives an empty list both for a camera whose layers were never set and for one set to no
    // layers. Tests that must tell these apart look at the optional itself.
    Layers layers(velor_app::Entity camera) {
        const auto& layers = world.get<app::ViewSettings>(camera)->layers;
        return layers ? layers->layers() : Layers{};
    }
};

TEST(CameraRenderLayers, EachCameraSeesTheVisibleGroupsOfItsWorlds) {
    FourWorlds scene;
    // Groups 0 and 2; bit 9 lies past the group count and is ignored.
    update_cameras_render_layers(scene.world, 0b1000000101, 8);
    // World 3 with 8 groups starts at 3 * 8 = 24, so groups 0 and 2 give 24 and 26. The same pair
    // returns 4 * 8 = 32 higher, as 56 and 58.
    EXPECT_EQ(scene.layers(scene.scene_camera), (Layers{24, 26, 56, 58}));
    // Groups 0 and 2 of worlds 0 to 3 give 8w and 8w + 2, followed by 32 and 34 just past the last
    // world.
    EXPECT_EQ(scene.layers(scene.system), (Layers{0, 2, 8, 10, 16, 18, 24, 26, 32, 34}));
    update_cameras_render_layers(scene.world, 0, 8);
    EXPECT_EQ(scene.layers(scene.scene_camera), Layers{}) << "nothing shown";
    EXPECT_EQ(scene.layers(scene.system), Layers{});

    // Two system cameras: neither is updated; scene cameras still are.
    const velor_app::Entity second = scene.world.spawn_with(SystemCamera{}, app::ViewSettings{});
    update_cameras_render_layers(scene.world, 0b1, 8);
    EXPECT_FALSE(scene.world.get<app::ViewSettings>(second)->layers);
    // Still empty from the call with mask 0; an update with mask 1 would have filled it.
    EXPECT_EQ(scene.layers(scene.system), Layers{});
    EXPECT_EQ(scene.layers(scene.scene_camera), (Layers{24, 56}));
}

TEST(CameraRenderLayers, BeforeAnySceneTheSystemCameraSeesNothing) {
    velor_app::World world;
    const velor_app::Entity system = world.spawn_with(SystemCamera{}, app::ViewSettings{});
    update_cameras_render_layers(world, 0b111, 8);
    // The layers must be set and empty, not left unset, even though the mask shows three groups.
    ASSERT_TRUE(world.get<app::ViewSettings>(system)->layers);
    EXPECT_TRUE(world.get<app::ViewSettings>(system)->layers->empty());
}

}  // namespace
}  // namespace render_toolkit::render_utils
