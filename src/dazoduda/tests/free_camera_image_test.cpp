// The viewer's free camera drawn by the render plug-in (lavapipe on CI;
// fails without a Vulkan device): the debug shapes the gizmo systems record,
// the display modes the toolbar switches to, and the view ranges the Scenes
// view sets, each seen in the camera's pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <optional>

#include "dazoduda/command.hpp"
#include "dazoduda/gizmos_settings.hpp"
#include "dazoduda/plugins.hpp"
#include "dazoduda/scene.hpp"
#include "dazoduda/ui/scene_tree.hpp"
#include "dazoduda/ui/scenes_view.hpp"
#include "dazoduda/ui/selection_state.hpp"
#include "dazoduda/visual/geom_visuals.hpp"
#include "dazoduda/visual/visibility_ranges.hpp"
#include "mjcf2kvr/compile.hpp"
#include "render_toolkit/app/render_plugin.hpp"
#include "render_toolkit/app/visibility_range.hpp"
#include "render_toolkit/light_tracking.hpp"
#include "render_toolkit/picking/picking.hpp"
#include "render_toolkit/render_utils/camera_mode_command.hpp"
#include "render_toolkit/scene/spawn_scene.hpp"
#include "render_toolkit/taa/temporal_anti_aliasing.hpp"
#include "render_toolkit/visual/visual_config.hpp"
#include "image_support.hpp"
#include "slab_variant.hpp"
#include "support.hpp"
#include "ui_support.hpp"
#include "velor_app/asset/plugin.hpp"
#include "velor_pbr/outputs/id_depth.hpp"
#include "velor_pbr/png_file.hpp"
#include "velorin/compile/compile_kvr.hpp"
#include "velorin/simulator/velorin.hpp"
#include "velorin_hl/model/view/geometry.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"

namespace {

using Pixel = std::array<uint8_t, 4>;
using korvane_math::Vec3;

// A fixed red box at 1 m over a grey floor.
constexpr std::string_view kBoxOverFloor = R"(<mujoco><worldbody>
    <geom type="plane" size="4 4 0.1" rgba="0.5 0.5 0.5 1"/>
    <geom type="box" pos="0 0 1" size="0.2 0.2 0.2" rgba="1 0 0 1"/>
    </worldbody></mujoco>)";

constexpr uint32_t kWidth = 160, kHeight = 120;
// The vertical opening angle in radians, about pi/4 or 45 degrees. project() and the camera set up
// in spawn() share these constants, so a change moves the image and the sampled pixels together.
constexpr float kFovy = 0.785398f;
constexpr float kEyeDistance = 8.0f;  // the free camera at (0, -8, 1), looking along +y with +z up

// Gives the pixel at which the free camera sees a world point, by the pinhole rule. The box centre
// (0, 0, 1) lands on (80, 60), the middle of the image; (0.6, 0, 0) lands on (91, 78). The point
// must lie in front of the eye, y > -8, and inside the view: nothing is clamped, and a negative
// result would wrap in uint32_t.
std::pair<uint32_t, uint32_t> project(const Vec3& p) {
    // scale is the number of pixels one metre covers at a depth of one metre: 60 / tan(22.5
    // degrees), about 144.9. It serves both axes, as pixels are square.
    const float depth = p.y() + kEyeDistance, scale = (kHeight / 2.0f) / std::tan(kFovy / 2);
    // Rows count downwards from the top, so height above the eye is subtracted.
    return {uint32_t(std::lround(kWidth / 2.0f + p.x() / depth * scale)),
            uint32_t(std::lround(kHeight / 2.0f - (p.z() - 1.0f) / depth * scale))};
}

// Takes a pixel as red if it is bright enough and has over twice as much red as green and as blue.
// A grey one fails at any brightness, since its channels are about equal; (90, 50, 20) fails too,
// as 90 is not above 100. The products are computed as int, so doubling a byte does not overflow.
bool red(const Pixel& px) { return px[0] > 80 && px[0] > 2 * px[1] && px[0] > 2 * px[2]; }

// The headless core group with the render plug-in, the scene spawned and
// its free camera turned into an image camera at the eye, lit by a sun.
struct FreeCameraImage {
    velor_app::App app{true};
    // The camera of the latest spawn. It is also the key under which the render plug-in files this
    // camera's image, so spawn() has to refresh it.
    velor_app::Entity free;

    FreeCameraImage() {
        dazoduda_test::add_drawn_viewer(app);
        app.world().init_resource<dazoduda::ui::scenes::KeyframeConfig>();
        spawn(dazoduda_test::loaded(kBoxOverFloor), {});
    }
    // The scene replaced, seen from the eye again.
    void spawn(velorin_core::model::Model model, const dazoduda::io::SceneLoadingSettings& settings) {
        velor_app::World& w = app.world();
        EXPECT_TRUE(dazoduda::command::spawn_scene_from_model(w, std::move(model), settings));
        const auto cameras = w.with<render_toolkit::render_utils::SystemCamera>();
        // One system camera after a second spawn as well: replacing the scene must not leave the
        // former free camera behind.
        EXPECT_EQ(cameras.size(), 1u);
        free = cameras.front();
        // The quarter turn about x takes -z to +y and +y to +z, which gives the view direction and
        // the up direction that project() assumes. Moving or turning the camera here without
        // changing project() would make the tests sample the wrong pixels.
        dazoduda_test::free_camera_as_image(
            w, free,
            render_toolkit::Transform{Vec3{{0.0f, -kEyeDistance, 1.0f}},
                                      korvane_math::Quat::from_axis_angle(Vec3{{1.0f, 0.0f, 0.0f}},
                                                                          std::numbers::pi_v<float> / 2)},
            kWidth, kHeight, kFovy);
        dazoduda_test::light_by_sun_only(w);
    }
    velor_app::World& world() { return app.world(); }

    // The camera's image after a frame, read back through a PNG file.
    velor_pbr::RenderedImage image() {
        // Each call runs a whole frame, so settings changed and commands queued beforehand have
        // their effect in the image returned, and two calls never return the same frame.
        app.update();
        const auto* views = app.render()->world().resource<render_toolkit::app::RenderedViews>();
        EXPECT_TRUE(views != nullptr && views->images.count(free));
        // EXPECT_TRUE lets the function go on after a failure, so the missing view is tested again
        // before images.at() is reached.
        if (views == nullptr || !views->images.count(free)) return {};
        // Named by the test: ctest runs the fixture's tests side by side.
        const std::string png = ::testing::TempDir() + "dazoduda_free_camera_" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png";
        EXPECT_TRUE(velor_pbr::write_png(png, views->images.at(free)));
        auto read = velor_pbr::read_png(png);
        // Removed before the read is checked, so no file stays behind when reading fails. The
        // error text on the next line is evaluated only in that case.
        std::filesystem::remove(png);
        EXPECT_TRUE(read) << read.error();
        return read ? std::move(*read) : velor_pbr::RenderedImage{};
    }
    Pixel at(const velor_pbr::RenderedImage& image, const Vec3& p) {
        const auto [x, y] = project(p);
        return image.pixel(x, y);
    }
};

// The points the tests sample. They project to (80, 60), (80, 73) and (91, 78); the box itself
// ends near row 64, so the two lower ones fall on the floor.
const Vec3 kBox{{0.0f, 0.0f, 1.0f}};
const Vec3 kFloorBehind{{0.0f, 3.0f, 0.0f}};  // the floor seen above the box's foot, farther off
const Vec3 kAxisX{{0.6f, 0.0f, 0.0f}};        // on the world's x axis arrow

TEST(FreeCameraImage, TheWorldAxesShowOverTheImageWhileTheGizmosViewDrawsThem) {
    FreeCameraImage scene;
    // Without this first look, a red pixel later could not be put down to the axes.
    EXPECT_FALSE(red(scene.at(scene.image(), kAxisX))) << "the floor there";
    scene.world().resource_mut<dazoduda::gizmos::GizmosSettings>()->draw_axes = true;
    EXPECT_TRUE(red(scene.at(scene.image(), kAxisX))) << "the x axis arrow";
    scene.world().resource_mut<dazoduda::gizmos::GizmosSettings>()->draw_axes = false;
    EXPECT_FALSE(red(scene.at(scene.image(), kAxisX))) << "gone the frame after";
}

TEST(FreeCameraImage, TheDisplayModesShowDepthAndSegmentationAndColourAgain) {
    using render_toolkit::render_utils::SwitchCameraRenderModeCmd;
    namespace modes = render_toolkit::render_utils;
    FreeCameraImage scene;
    ASSERT_TRUE(red(scene.at(scene.image(), kBox)));

    // The mode is queued as a command; the frame run by image() applies it and draws with it.
    SwitchCameraRenderModeCmd{modes::kResolvePlain, modes::kModeDepth}.queue(scene.world());
    const velor_pbr::RenderedImage depth = scene.image();
    const Pixel box = scene.at(depth, kBox), floor = scene.at(depth, kFloorBehind);
    EXPECT_GT(floor[0], 0) << "the floor has a depth";
    // The box's front face is 7.8 m from the eye along the view and the sampled floor point 11 m,
    // so the box must come out brighter.
    EXPECT_GT(box[0], floor[0]) << "nearer is brighter";
    // Depth goes into the red channel alone in this mode.
    EXPECT_EQ(box[1], 0);
    // The floor ends at y = 4, near row 72, and the box starts near row 56, so row 2 shows neither
    // of them.
    EXPECT_EQ(depth.pixel(kWidth / 2, 2), (Pixel{0, 0, 0, 255})) << "the sky has none";

    // Each geometry one flat colour of its index: the floor 0, the box 1.
    SwitchCameraRenderModeCmd{modes::kResolveColorful, modes::kModeSegmentation}.queue(scene.world());
    const velor_pbr::RenderedImage ids = scene.image();
    using velor_pbr::outputs::segmentation_color;
    using velor_pbr::outputs::SegmentationKey;
    // The colour is looked up by geometry index plus one: 1 for the floor, 2 for the box.
    EXPECT_EQ(scene.at(ids, kFloorBehind), segmentation_color(1, SegmentationKey::Colourful));
    EXPECT_EQ(scene.at(ids, kBox), segmentation_color(2, SegmentationKey::Colourful));
    // This point lies about two pixels right of and above the box's centre. Exact equality at both
    // places shows that no shading is mixed into the colour.
    EXPECT_EQ(scene.at(ids, kBox + Vec3{{0.1f, 0.0f, 0.1f}}), segmentation_color(2, SegmentationKey::Colourful));

    SwitchCameraRenderModeCmd{modes::kResolvePlain, modes::kModeColor}.queue(scene.world());
    EXPECT_TRUE(red(scene.at(scene.image(), kBox)));
}

TEST(FreeCameraImage, TheScenesViewsEndViewTakesTheBoxOutBeyondItAndTheFloorStays) {
    FreeCameraImage scene;
    velor_app::World& world = scene.world();
    // The spawn gives the box a range and the floor, a plane, none.
    size_t ranged = 0;
    for (const auto e : world.with<render_toolkit::app::VisibilityRange>()) {
        const auto& range = *world.get<render_toolkit::app::VisibilityRange>(e);
        const auto& config = *world.resource<render_toolkit::visual::VisualConfig>();
        EXPECT_EQ(range.end_margin[1], config.end_view.end);
        ++ranged;
    }
    // Only the box is counted. A range on the floor as well would make the later check on the
    // unchanged floor pixel fail, since that point is 11 m away.
    EXPECT_EQ(ranged, 1u);
    const Pixel floor_before = scene.at(scene.image(), kFloorBehind);
    EXPECT_TRUE(red(scene.at(scene.image(), kBox)));

    dazoduda_test::UiFrames ui;
    // The UI helper redraws the panel through this callback for locating as well as for clicking,
    // so the widgets act on the same world that the images are taken from.
    const auto scenes = [&] { dazoduda::ui::scenes::draw_scenes(world); };
    const auto slider = ui.locate(dazoduda_test::UiFrames::panel_id({"End View", "##view"}), scenes);
    ASSERT_TRUE(slider);
    // The click at the slider's left end sets the view's configuration and rewrites the range the
    // box already carries, so the next image shows the change without a new spawn.
    ui.click(slider->x, slider->y, scenes);  // its lower bound: 4..5
    EXPECT_EQ(world.resource<render_toolkit::visual::VisualConfig>()->end_view.end, 5.0f);
    const velor_pbr::RenderedImage near_only = scene.image();
    EXPECT_FALSE(red(scene.at(near_only, kBox))) << "8 m off, beyond 5";
    // Compared exactly: the floor has no range, so moving the end view leaves its pixel as it was.
    EXPECT_EQ(scene.at(near_only, kFloorBehind), floor_before);

    ui.click(slider->x + 200.0f, slider->y, scenes);
    // Only a lower limit is checked, as the exact value depends on the slider's width. Beyond 9 m
    // is enough for the box at 8 m to be drawn again.
    EXPECT_GT(world.resource<render_toolkit::visual::VisualConfig>()->end_view.end, 9.0f);
    EXPECT_TRUE(red(scene.at(scene.image(), kBox)));
}

TEST(VisibilityRanges, SpawnedPartsTakeTheNearAndEndRangesExceptPlanesAndOverTheCameraLimit) {
    using render_toolkit::app::VisibilityRange;
    using Margin = std::array<float, 2>;
    render_toolkit::visual::VisualConfig config;
    config.end_view = {9.0f, 10.0f};
    config.near_range = {true, {0.05f, 0.1f}};
    // The second argument tells whether the part is a plane; planes get no range, as the last call
    // of this group shows.
    auto range = dazoduda::visual::spawn_visibility_range(config, false);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->start_margin, (Margin{0.05f, 0.1f}));
    EXPECT_EQ(range->end_margin, (Margin{9.0f, 10.0f}));
    EXPECT_FALSE(range->use_aabb);
    config.near_range.enabled = false;
    // With the near range off, both start values are 0.01, so there is no band over which the part
    // fades in.
    EXPECT_EQ(dazoduda::visual::spawn_visibility_range(config, false)->start_margin, (Margin{0.01f, 0.01f}));
    EXPECT_FALSE(dazoduda::visual::spawn_visibility_range(config, true)) << "a plane";

    // Over the scene-camera limit no part gets one; the Scenes view then has none to rewrite.
    FreeCameraImage scene;
    velor_app::World& world = scene.world();
    // The fixture's own spawn has already given the box a range. It is taken off so that the two
    // inserts below start from none.
    for (const auto e : world.with<VisibilityRange>()) world.remove<VisibilityRange>(e);
    // Loaded from the same text as the fixture's scene, so its geometry indices match the parts
    // already spawned.
    const velorin_core::model::Model model = dazoduda_test::loaded(kBoxOverFloor);
    dazoduda::visual::insert_visibility_ranges(world, model, true);
    EXPECT_TRUE(world.with<VisibilityRange>().empty());
    dazoduda::visual::insert_visibility_ranges(world, model, false);
    // One range again: the box gets it and the floor is left out as a plane.
    EXPECT_EQ(world.with<VisibilityRange>().size(), 1u);

    // The view sliders' rewrite: an unset start view starts at 0.01.
    config.start_view.reset();
    config.end_view = {4.0f, 5.0f};
    dazoduda::visual::set_visibility_ranges(world, config);
    // near_range is still disabled from above, so the 0.01 here comes with neither a start view
    // nor a near range set.
    const VisibilityRange& set = *world.get<VisibilityRange>(world.with<VisibilityRange>().front());
    EXPECT_EQ(set.start_margin, (Margin{0.01f, 0.01f}));
    EXPECT_EQ(set.end_margin, (Margin{4.0f, 5.0f}));
    config.start_view = render_toolkit::visual::ViewRange{0.0f, 0.5f};
    dazoduda::visual::set_visibility_ranges(world, config);
    EXPECT_EQ(world.get<VisibilityRange>(world.with<VisibilityRange>().front())->start_margin, (Margin{0.0f, 0.5f}));
}

TEST(FreeCameraImage, ASceneTreeSelectionTurnsTheGeometrysPartsToTheHighlightColourAndBack) {
    namespace tree = dazoduda::ui::scene_tree;
    using Event = tree::SceneTreeSelectionEvent;
    FreeCameraImage scene;
    ASSERT_TRUE(red(scene.at(scene.image(), kBox)));
    velor_app::World& w = scene.world();
    w.init_resource<dazoduda::ui::selection_info::SelectionState>();
    w.insert_resource(velor_app::Messages<Event>{});
    // Writes one event and sets the cursor on the last message, so that each sync reads just this
    // event and not the ones sent before it.
    auto send = [&](Event event) {
        w.resource_mut<velor_app::Messages<Event>>()->write(event);
        tree::SceneTreeSyncCursor cursor{w.resource<velor_app::Messages<Event>>()->end() - 1};
        tree::sync_scene_tree_selection(w, cursor);
    };
    // The highlight material's linear (0.2, 0.9, 0.3): green over red and blue.
    auto highlighted = [](const Pixel& px) { return px[1] > 80 && px[1] > px[0] + 40 && px[1] > px[2] + 40; };
    send({Event::Kind::Selected, tree::SceneTreeItem::geom(1)});  // the box (the floor is 0)
    // One frame is drawn and dropped before the one that is checked, which gives the colour change
    // time to replace the former image.
    scene.image();
    const Pixel selected = scene.at(scene.image(), kBox);
    // The channels are cast to int because a uint8_t would be printed as a character.
    EXPECT_TRUE(highlighted(selected)) << int(selected[0]) << " " << int(selected[1]) << " " << int(selected[2]);
    EXPECT_FALSE(highlighted(scene.at(scene.image(), kFloorBehind))) << "the floor keeps its own";
    send({Event::Kind::Deselected, tree::SceneTreeItem::geom(1)});
    scene.image();
    EXPECT_TRUE(red(scene.at(scene.image(), kBox)));
}

// Each world's spawn switches reach the spawn: world 0 without its scene camera, world 1 with it.
TEST(SceneSpawnSwitches, EachWorldKeepsItsOwnCameraSwitch) {
    velor_app::App app{true};
    ASSERT_TRUE(dazoduda_test::add_drawn_viewer(app));
    velor_app::World& w = app.world();
    dazoduda::io::SceneLoadingSettings settings;
    settings.instances.resize(2);
    // World 1 keeps the default, so the test also shows that a camera is spawned unless it is
    // switched off.
    settings.instances[0].spawn_cameras = false;
    ASSERT_TRUE(dazoduda::command::spawn_scene_from_model(
        w, dazoduda_test::loaded(R"(<mujoco><worldbody><camera name="c" pos="0 0 3"/>
            <geom type="box" size="0.1 0.1 0.1"/></worldbody></mujoco>)"), settings));
    std::vector<uint32_t> worlds;
    for (const velor_app::Entity e : w.with<render_toolkit::scene::SceneCamera, render_toolkit::scene::SceneMember>()) {
        // From the camera to its scene's root, whose meta data holds the world index.
        worlds.push_back(w.get<render_toolkit::scene::SceneMeta>(w.get<render_toolkit::scene::SceneMember>(e)->root)->world);
    }
    EXPECT_EQ(worlds, (std::vector<uint32_t>{1}));
}


// Two worlds over one infinite floor: only the worlds whose `extra` is on draw
// it, each in its second layer block, and of those the free camera sees world
// 0's alone (its own drawn once under the worlds side by side).
TEST(SceneSpawnExtras, TheInfiniteFloorIsDrawnOnlyWhereTheWorldAsksAndTheFreeCameraSeesWorldZerosOnly) {
    constexpr std::string_view kBoxOverInfiniteFloor = R"(<mujoco><worldbody>
        <geom type="plane" size="0 0 0.1" rgba="0.5 0.5 0.5 1"/>
        <geom type="box" pos="0 0 1" size="0.2 0.2 0.2" rgba="1 0 0 1"/>
        </worldbody></mujoco>)";
    struct Case {
        bool extra0, extra1;
        bool floor_seen;
    };
    // One sampled floor pixel from each case: with world 0's floor visible and with it left out.
    // They are compared after the loop, so both cases have to run.
    std::optional<Pixel> floor, none;
    for (const Case c : {Case{true, false, true}, Case{false, true, false}}) {
        SCOPED_TRACE(testing::Message() << "extra " << c.extra0 << " " << c.extra1);
        FreeCameraImage scene;
        velor_app::World& w = scene.world();
        dazoduda::io::SceneLoadingSettings settings;
        settings.instances.resize(2);
        // Three metres along x puts the second box near column 134 of 160, still inside the image
        // and clear of the first.
        settings.instances[1].offset = {3.0f, 0.0f, 0.0f};
        settings.instances[0].extra = c.extra0;
        settings.instances[1].extra = c.extra1;
        scene.spawn(dazoduda_test::loaded(kBoxOverInfiniteFloor), settings);

        // Each world's floor: its geometry root holds a drawn part only with `extra`.
        std::vector<std::optional<render_toolkit::app::RenderPlacement>> floors(2);
        for (const velor_app::Entity e : w.with<dazoduda::scene::SceneVisualization>()) {
            const auto& vis = *w.get<dazoduda::scene::SceneVisualization>(e);
            // The geometry's root entity exists in both worlds; the missing VisualChildren is what
            // marks a floor that was not drawn, and its slot in floors stays empty.
            const auto* parts = w.get<dazoduda::ui::scene_tree::VisualChildren>(vis.geoms.at(0));
            if (parts != nullptr) floors.at(vis.instance) = *w.get<render_toolkit::app::RenderPlacement>(parts->entities.at(0));
        }
        const std::optional<render_toolkit::app::RenderPlacement>& shown = c.extra0 ? floors[0] : floors[1];
        EXPECT_FALSE(c.extra0 ? floors[1] : floors[0]);
        ASSERT_TRUE(shown);
        // The same value is expected whichever world owns the floor, so the group gives the block
        // and does not tell the worlds apart.
        EXPECT_EQ(shown->group, 2 * velor_pbr::kLayersPerWorld) << "the second layer block of two worlds";

        // The left-out floor has no visual to change.
        const uint64_t left_out = c.extra0 ? 1 : 0;
        // The payload is a list of worlds, a table of geometry indices and the states for them:
        // here one world, geometry 0 and a Fixed state.
        auto refused = dazoduda::visual::geom::apply_geom_visual_states(
            w, {{left_out}, {0}, {{velorin_hl::model::geometry::selection::Fixed{}, {}}}});
        ASSERT_FALSE(refused);
        // The text between the two parts differs from run to run or case to case, so only the
        // start and the reason are compared.
        EXPECT_TRUE(refused.error().starts_with("geom root ") &&
                    refused.error().find(" has no spawn context: ") != std::string::npos)
            << refused.error();

        const velor_pbr::RenderedImage image = scene.image();
        // Both boxes are visible in both cases: the switch takes away the floor and leaves the
        // rest of the world alone.
        EXPECT_TRUE(red(scene.at(image, kBox)));
        EXPECT_TRUE(red(scene.at(image, Vec3{{3.0f, 0.0f, 1.0f}}))) << "world 1's box";
        (c.floor_seen ? floor : none) = scene.at(image, kFloorBehind);
    }
    ASSERT_TRUE(floor && none);
    int difference = 0;
    // The differences of red, green and blue are added up and alpha is left out. A sum above 30 is
    // more than rounding could cause.
    for (int k = 0; k < 3; ++k) difference += std::abs(int((*floor)[k]) - int((*none)[k]));
    EXPECT_GT(difference, 30) << "the floor over the clear colour";
}

// The red box over the floor with a variant set for the box: one slab mesh of
// half extents 0.8, 0.1, 0.1.
// With `as_mesh` the box is a mesh geometry of a box mesh that names the set.
velorin_core::model::Model box_with_a_slab_variant(bool as_mesh = false) {
    namespace kd = korvane_scene_descriptor;
    auto world = mjcf2kvr::load_mjcf_str(std::string(kBoxOverFloor));
    // The function returns a value, and gtest's ASSERT macros work only in void functions, so a
    // failure to load is thrown instead.
    if (!world) throw std::runtime_error("the box over the floor did not load");
    // The set joins the scene description before it is compiled, since the geometry refers to it
    // by name.
    velor_render::test_support::add_slab_variant_set(*world);
    // The same half extents as the primitive box, so with as_mesh the box mesh and the slab can
    // still be told apart by where red shows.
    world->assets.meshes.emplace("box", velor_render::test_support::box_mesh_asset("box", 0.2f, 0.2f, 0.2f));
    for (auto& geom : world->hierarchy.geoms) {
        // Leaves the floor without a variant set.
        if (geom.shape != kd::multibody::geom::ShapeType::Box) continue;
        geom.mesh_variant_set = "vs";
        if (as_mesh) {
            geom.shape = kd::multibody::geom::ShapeType::Mesh;
            geom.mesh = "box";
        }
    }
    auto compiled = velorin::compile::compile_kvr(std::move(*world), "");
    if (!compiled) throw std::runtime_error("the box with a slab did not compile");
    return std::move(*compiled);
}

// A world's shape override of the box reaches its drawn parts: a larger
// sphere, the slab of its variant set, and the box again in its first slots.
TEST(GeomVisualStates, AWorldsShapeOverrideRespawnsTheGeometrysPartsAndSwitchingBackReusesItsSlots) {
    namespace geometry = velorin_hl::model::geometry;
    using dazoduda::visual::geom::GeomRenderRecipes;
    FreeCameraImage scene;
    scene.spawn(box_with_a_slab_variant(), {});
    velor_app::World& w = scene.world();
    auto& sim = *w.resource_mut<velorin::simulator::Velorin>();
    const auto viewer = velorin_hl::model::view::SceneTreeViewer::create(*sim.model());
    ASSERT_TRUE(viewer);
    const geometry::GeometryView box(*viewer, 1);
    // Three points that tell the shapes apart. x = 0.4 lies inside the 0.5 sphere and the 0.8 slab
    // but outside the 0.2 box; x = 0.65 lies in the slab alone; 0.16 above the centre lies in the
    // sphere and the box but over the slab, which is only 0.1 high.
    const Vec3 kBeside{{0.4f, 0.0f, 1.0f}}, kFar{{0.65f, 0.0f, 1.0f}}, kAbove{{0.0f, 0.0f, 1.16f}};
    struct Step {
        geometry::ShapeSelection shape;
        geometry::Size size;
        bool beside, far, above;
    };
    // The cuboid comes last on purpose: it is the shape the geometry started with, and the slot
    // checks after the loop depend on returning to it.
    const Step steps[] = {
        {geometry::selection::Primitive{geometry::PrimitiveKind::Sphere}, {0.5f, 0.0f, 0.0f}, true, false, true},
        {geometry::selection::Mesh{0}, {0.2f, 0.2f, 0.2f}, true, true, false},
        {geometry::selection::Primitive{geometry::PrimitiveKind::Cuboid}, {0.2f, 0.2f, 0.2f}, false, false, true},
    };
    const velor_pbr::RenderedImage before = scene.image();
    EXPECT_TRUE(red(scene.at(before, kBox)));
    EXPECT_FALSE(red(scene.at(before, kBeside)));
    // Slots are looked up by geometry index and shape text. This one is noted before any switch,
    // for comparison at the end.
    const uint64_t first_slot = w.resource<GeomRenderRecipes>()->slots.at({1, "Primitive(Cuboid)"});
    for (const Step& step : steps) {
        SCOPED_TRACE(dazoduda::visual::geom::shape_text(step.shape));
        // Only the simulation data of world 0 is changed here; the frame run by image() carries
        // the override over to the drawn parts.
        ASSERT_TRUE(box.set_shape_override(sim.instances_mut()[0].data, step.shape, step.size));
        // The free camera's anti-aliasing history would hold the previous shape's edge for some frames.
        w.get_mut<render_toolkit::taa::TemporalAntiAliasing>(scene.free)->reset = true;
        const velor_pbr::RenderedImage image = scene.image();
        EXPECT_TRUE(red(scene.at(image, kBox)));
        EXPECT_EQ(red(scene.at(image, kBeside)), step.beside);
        EXPECT_EQ(red(scene.at(image, kFar)), step.far);
        EXPECT_EQ(red(scene.at(image, kAbove)), step.above);
    }
    const GeomRenderRecipes& recipes = *w.resource<GeomRenderRecipes>();
    EXPECT_EQ(recipes.slots.at({1, "Primitive(Cuboid)"}), first_slot) << "the box's first slots again";
    EXPECT_EQ(recipes.slots.size(), 4u) << "floor, box, sphere, slab";
    // The counter moved from 2 to 4 for the sphere and the slab; going back to the box took no new
    // slot.
    EXPECT_EQ(recipes.next_slot, 4u);
}

// Payloads the viewer refuses, each before any entity changes.
TEST(GeomVisualStates, ABadPayloadIsRefusedWithItsReasonAndChangesNothing) {
    namespace geometry = velorin_hl::model::geometry;
    using dazoduda::visual::geom::GeomVisualsPayload;
    using dazoduda::visual::geom::GeomVisualState;
    FreeCameraImage scene;
    dazoduda::io::SceneLoadingSettings three;
    three.instances.resize(3);
    scene.spawn(box_with_a_slab_variant(), three);
    velor_app::World& w = scene.world();
    const GeomVisualState sphere{geometry::selection::Primitive{geometry::PrimitiveKind::Sphere}, {0.3f, 0.0f, 0.0f}};
    // The set holds a single mesh, index 0, so index 3 names none.
    const GeomVisualState variant3{geometry::selection::Mesh{3}, {}};
    struct Case {
        GeomVisualsPayload payload;
        std::string error;
    };
    // Ranges exclude their end: with three worlds, index 3 is out, and with two geometries, index
    // 2 is out. Equal world indices are refused like descending ones. Repeated table entries still
    // count, so two worlds with {0, 1, 1} need 6 states and 5 are too few.
    const Case cases[] = {
        {{{2, 1}, {1}, {sphere, sphere}}, "geom visual payload world indices must be strictly ascending"},
        {{{1, 1}, {1}, {sphere, sphere}}, "geom visual payload world indices must be strictly ascending"},
        {{{0, 3}, {1}, {sphere, sphere}}, "geom visual payload lists world 3 outside renderer range 0..3"},
        {{{0, 1}, {0, 1, 1}, {sphere, sphere, sphere, sphere, sphere}},
         "geom visual payload has 5 states, expected 2 listed worlds x 3 table entries"},
        {{{0}, {1}, {variant3}}, "geom 1 has no render visual for shape Mesh(3)"},
        {{{0}, {0}, {sphere}}, "geom 0 has no render visual for shape Primitive(Sphere)"},
        {{{0}, {2}, {sphere}}, "geom visual state references geom 2 outside model range 0..2 for world 0"},
    };
    const auto drawn_parts = [&] { return w.with<render_toolkit::scene::SceneGeometry, render_toolkit::app::Mesh3d>(); };
    const std::vector<velor_app::Entity> parts = drawn_parts();
    for (const Case& c : cases) {
        auto applied = dazoduda::visual::geom::apply_geom_visual_states(w, c.payload);
        ASSERT_FALSE(applied);
        EXPECT_EQ(applied.error(), c.error);
    }
    // Compared by entity: a respawned part would be a different one. The payload listing worlds 0
    // and 3 shows that a valid entry is not applied when another is refused.
    EXPECT_EQ(drawn_parts(), parts);
    // Still the two slots of the floor and the box, so a refused payload uses up none.
    EXPECT_EQ(w.resource<dazoduda::visual::geom::GeomRenderRecipes>()->next_slot, 2u);
    // A good one changes world 1 only.
    ASSERT_TRUE(dazoduda::visual::geom::apply_geom_visual_states(w, {{1}, {1}, {sphere}}));
    EXPECT_EQ(w.resource<dazoduda::visual::geom::GeomRenderRecipes>()->next_slot, 3u);
}

// Worlds that take one shape in one pass pick through one ray-cast tree of its mesh.
TEST(GeomVisualStates, TheWorldsRespawnedInOnePassShareTheirMeshsPickingTree) {
    namespace geometry = velorin_hl::model::geometry;
    FreeCameraImage scene;
    dazoduda::io::SceneLoadingSettings three;
    three.instances.resize(3);
    scene.spawn(box_with_a_slab_variant(), three);
    velor_app::World& w = scene.world();
    const dazoduda::visual::geom::GeomVisualState slab{geometry::selection::Mesh{0}, {}};
    ASSERT_TRUE(dazoduda::visual::geom::apply_geom_visual_states(w, {{0, 2}, {1}, {slab, slab}}));
    std::vector<std::shared_ptr<const render_toolkit::picking::MeshBvh>> trees(3);
    for (const velor_app::Entity e : w.with<dazoduda::scene::SceneVisualization>()) {
        const auto& vis = *w.get<dazoduda::scene::SceneVisualization>(e);
        const auto& parts = w.get<dazoduda::ui::scene_tree::VisualChildren>(vis.geoms.at(1))->entities;
        ASSERT_EQ(parts.size(), 1u);
        const auto* pick = w.get<render_toolkit::picking::PickMesh>(parts[0]);
        ASSERT_TRUE(pick != nullptr && pick->bvh != nullptr) << "world " << vis.instance;
        trees.at(vis.instance) = pick->bvh;
    }
    // Comparing shared pointers compares addresses, so this asks for the very same tree and not
    // for two equal ones.
    EXPECT_EQ(trees[0], trees[2]) << "one tree for the slab of both worlds";
    // Six faces of two triangles each, as the slab is a box-shaped mesh.
    EXPECT_EQ(trees[0]->triangle_count(), 12u);
    EXPECT_NE(trees[1], trees[0]) << "world 1 still shows the box";
}

// A mesh geometry of a variant set starts as the set's first mesh, as it collides.
TEST(GeomVisualStates, AMeshGeometryOfAVariantSetIsSpawnedAsTheSetsFirstMesh) {
    FreeCameraImage scene;
    scene.spawn(box_with_a_slab_variant(true), {});
    const velor_pbr::RenderedImage image = scene.image();
    // x = 0.65 is inside the slab's 0.8 and outside the box mesh's 0.2, while the point 0.16 above
    // the centre is inside the box mesh only. Together they rule out the mesh that the geometry
    // names.
    EXPECT_TRUE(red(scene.at(image, Vec3{{0.65f, 0.0f, 1.0f}}))) << "the slab, not the box mesh";
    EXPECT_FALSE(red(scene.at(image, Vec3{{0.0f, 0.0f, 1.16f}})));
}

}  // namespace
