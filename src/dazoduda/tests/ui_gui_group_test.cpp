// The GUI group in a viewer run without a window: the panels drawn in
// headless ImGui frames over the scene the viewer loaded.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "dazoduda/app.hpp"
#include "dazoduda/ui/file_browser.hpp"
#include "dazoduda/ui/scene_tree.hpp"
#include "dazoduda/ui/scenes_view.hpp"
#include "dazoduda/ui/toolbar.hpp"
#include "dazoduda/visual/system_camera.hpp"
#include "korvane_editor/add_panel.hpp"
#include "korvane_editor/file_explorer.hpp"
#include "korvane_editor/icons.hpp"
#include "korvane_editor/toolbar.hpp"
#include "render_toolkit/app/render_components.hpp"
#include "render_toolkit/input.hpp"
#include "render_toolkit/render_utils/camera_modes.hpp"
#include "render_toolkit/visual/visual_config.hpp"
#include "support/log_capture.hpp"
#include "ui_support.hpp"
#include "velor_app/render/components.hpp"
#include "velor_app/render/simple_env.hpp"
#include "velor_pbr/render_layers.hpp"
#include "velorin/simulator/velorin.hpp"
#include "velorin_core/data/kinematics.hpp"

namespace {

using velorin::simulator::Velorin;

// Adds the GUI group to the headless viewer, as a host's config_app may.
class GuiHost final : public dazoduda::app::AppDelegate {
public:
    // The group is built into a list of owned plug-ins, and each one is moved into the app in the
    // order the list gives.
    void config_app(velor_app::App& app) override {
        for (auto& plugin : dazoduda::plugins::MultibodyGuiPlugins{}.build()) app.add_plugin(std::move(plugin));
    }
    // The waiter returns at once without waiting for anything, so it adds no delay to the frames
    // the tests run by hand.
    std::optional<FrameWaiter> frame_waiter() override {
        return [](velor_app::App&) { return false; };
    }
    void setup(velor_app::World&) override {}
    void on_scene_spawned(dazoduda::app::SceneSpawnedContext&) override {}
    void on_update(velor_app::World&) override {}
    void on_panic(velor_app::World&) override {}
};

// A whole headless viewer with a loaded model, shared by the tests below. Members are destroyed in
// reverse order, so the app goes before the ImGui frames it was drawn in.
struct GuiViewer {
    dazoduda_test::UiFrames ui;
    std::unique_ptr<velor_app::App> app;

    GuiViewer() {
        dazoduda::app::AppSettings settings;
        settings.headless = true;
        settings.setup_scene = {std::filesystem::path(VELORIN_MODELS_DIR "/boxes_capsules.kvr.json"), false};
        app = dazoduda::DazodUda{std::move(settings), std::make_unique<GuiHost>()}.build();
        // The scene control shortcuts read this resource, so it has to be there before a panel is
        // drawn. The tests press and release keys on it directly.
        app->world().init_resource<render_toolkit::Keys>();
        // The file is read on the asset tasks; frames run until it is spawned.
        for (int frame = 0; frame < 10000 && sim().instances().empty(); ++frame) {
            // The pause lets the loading task make progress. After 10000 rounds, at least ten
            // seconds of sleep, the loop ends without an error of its own, so a test that depends
            // on the scene should assert that it is there.
            app->update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    velor_app::World& world() { return app->world(); }
    Velorin& sim() { return *world().resource_mut<Velorin>(); }
    // The returned closure refers to the viewer, the view and the identity text without owning
    // them, so all three must outlive it. The draw context is built anew in each call.
    std::function<void()> view(korvane_editor::view::View& v, std::string_view identity) {
        return [this, &v, identity] {
            korvane_editor::view::ViewDrawContext context{korvane_editor::view::ViewIdentity::borrowed(identity),
                                                          korvane_editor::view::ViewId::from_raw(1),
                                                          {},
                                                          {},
                                                          world()};
            v.draw({0, 0, 700, 850}, context);
        };
    }
};

TEST(GuiGroupRun, SceneTreeListsTheLoadedBodiesAndResetRestoresEveryWorld) {
    GuiViewer viewer;
    ASSERT_EQ(viewer.sim().instances().size(), 1u);
    std::vector<std::string> labels;
    for (const auto& item : viewer.world().resource<korvane_editor::add_panel::AddPanelRegistry>()->items) {
        labels.push_back(item.label);
    }
    // The labels are compared in registration order, so adding, renaming or moving a panel in the
    // GUI group means changing this list too.
    EXPECT_EQ(labels, (std::vector<std::string>{"Viewport", "Selection", "Scenes", "Joint", "Actuator", "Sensors",
                                                "Dof", "Gizmos", "Simulation Flags", "Statistics", "Metrics",
                                                "Contacts", "Files", "Scene Hierarchy", "Log"}));

    dazoduda::ui::scene_tree::SceneTreeInspector tree;
    const std::string text = viewer.ui.frame(viewer.view(tree, tree.kIdentity));
    for (const char* body : {"🔹 box0", "🔹 box1", "🔹 capsule0", "🔹 capsule1"}) {
        // The view draws converted icon text, so the expected label goes through the same
        // conversion first. The raw emoji might not be found in the drawn text.
        EXPECT_NE(text.find(korvane_editor::icons::drawable_text(body)), std::string::npos) << body << "\n" << text;
    }

    // The value is looked up through the simulator on each call and not kept by reference, so the
    // last check reads whatever data the reset left in place.
    auto pos = [&] { return viewer.sim().instances()[0].data.get<velorin_core::data::DofKinematics>().pos[23]; };
    const float initial = pos();
    // A shift of 5 is far larger than the tolerance of the float comparison, so the final check
    // cannot pass unless the reset really ran.
    viewer.sim().instances_mut()[0].data.get_mut<velorin_core::data::DofKinematics>().pos[23] = initial + 5.0f;
    dazoduda::ui::toolbar::SceneControlButtons controls;
    // The capture has to exist before the click, since it holds only messages logged during its
    // life, and only for the named target.
    velor_log_test::LogCapture log{"dazoduda::keyframe"};
    // The point near the top left hits the first of the control buttons, which is the reset. No
    // app update follows, so the state must be restored within the click's own frames.
    viewer.ui.click(20.0f, 20.0f, [&] { controls.draw(viewer.world()); });
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Resetting all scenes"}));
    EXPECT_FLOAT_EQ(pos(), initial);
}

TEST(GuiGroupRun, FilesViewListsAFolderAndKeepsItWhenAFolderCannotBeRead) {
    GuiViewer viewer;
    const auto dir = std::filesystem::temp_directory_path() / "dazoduda-files-view";
    // The folder has a fixed name in the temporary directory, so leftovers of a run that stopped
    // early are removed first. Otherwise they would appear as extra rows.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "sub");
    std::ofstream(dir / "scene.kvr.json") << "{}";
    auto* explorer = viewer.world().resource_mut<korvane_editor::file_explorer::FileExplorer>();
    ASSERT_NE(explorer, nullptr);
    explorer->root = dir;
    // The listing is kept between frames and read again only when this flag is set. Drawing the
    // view clears it, which is checked below.
    explorer->dirty = true;
    dazoduda::ui::file_browser::Files files;
    std::string text = viewer.ui.frame(viewer.view(files, files.kIdentity));
    EXPECT_NE(text.find(".."), std::string::npos);
    EXPECT_NE(text.find("scene.kvr.json"), std::string::npos) << text;
    EXPECT_NE(text.find("sub"), std::string::npos) << text;
    EXPECT_FALSE(explorer->dirty);

    // Rows: "..", the root folder, then its entries in order; a file clicked is selected and loaded.
    std::filesystem::remove_all(dir / "sub");
    // The folder on disk has changed, so the flag is raised again. With the subfolder gone, the
    // scene file becomes the third row.
    explorer->dirty = true;
    viewer.ui.frame(viewer.view(files, files.kIdentity));
    // One row is a frame height plus the item gap. The click goes 2.5 pitches below the padding,
    // past two full rows and into the middle of the third: at a pitch of 23 that is 57.5.
    const float pitch = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.y;
    viewer.ui.click(100.0f, ImGui::GetStyle().WindowPadding.y + 2.5f * pitch, viewer.view(files, files.kIdentity));
    EXPECT_EQ(explorer->selected, std::optional<std::filesystem::path>(dir / "scene.kvr.json"));

    // ".." climbs to the parent; at the file system's root it stays there.
    explorer->root = "/";
    explorer->dirty = true;
    viewer.ui.frame(viewer.view(files, files.kIdentity));
    // A height of 17 falls within the first row, the one that climbs. The parent of the root is
    // the root itself, so the path must come out unchanged.
    viewer.ui.click(100.0f, 17.0f, viewer.view(files, files.kIdentity));
    EXPECT_EQ(explorer->root, std::filesystem::path("/"));

    // The pointer held in explorer must not be used from here on, since the resource it refers to
    // is gone. The view has to notice this and draw a message instead.
    viewer.world().remove_resource<korvane_editor::file_explorer::FileExplorer>();
    text = viewer.ui.frame(viewer.view(files, files.kIdentity));
    EXPECT_NE(text.find("File explorer unavailable"), std::string::npos);
    std::filesystem::remove_all(dir);
}

TEST(SceneControls, LeftControlShortcutsOncePerPress) {
    GuiViewer viewer;
    dazoduda::ui::toolbar::SceneControlButtons controls;
    velor_log_test::LogCapture log{"dazoduda::keyframe"};
    // Only panel frames are drawn in this test and the app is never updated, so the test itself
    // must call clear_edges to mark where one input frame ends and the next begins.
    auto& keys = *viewer.world().resource_mut<render_toolkit::Keys>();
    auto draw = [&] { viewer.ui.frame([&] { controls.draw(viewer.world()); }); };
    keys.press(render_toolkit::KeyCode::ControlRight);
    keys.press(render_toolkit::KeyCode::E);
    draw();
    EXPECT_TRUE(log.messages().empty()) << "right Control";
    keys.release(render_toolkit::KeyCode::E);
    keys.release(render_toolkit::KeyCode::ControlRight);
    // The releases are cleared together with the presses, so the next chord starts with no edges
    // left over from the right Control attempt.
    keys.clear_edges();
    keys.press(render_toolkit::KeyCode::ControlLeft);
    keys.press(render_toolkit::KeyCode::E);
    draw();
    // After this the keys are still down but no longer newly pressed. A second draw that logged
    // again would show that the shortcut reads the held state and not the press.
    keys.clear_edges();
    draw();  // still held
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Resetting all scenes"}));
    // A quick chord: Control and E down and up again before the frame reads them.
    keys.release(render_toolkit::KeyCode::E);
    keys.release(render_toolkit::KeyCode::ControlLeft);
    // Both keys are up and their edges cleared, so the presses below count as new ones.
    keys.clear_edges();
    keys.press(render_toolkit::KeyCode::ControlLeft);
    keys.press(render_toolkit::KeyCode::E);
    keys.release(render_toolkit::KeyCode::E);
    keys.release(render_toolkit::KeyCode::ControlLeft);
    // Neither key is down any more when this frame is drawn; only the edges tell that the chord
    // happened. The count of 2 is the earlier reset plus this one.
    draw();
    EXPECT_EQ(log.messages().size(), 2u) << "a chord within one frame";
    keys.clear_edges();
    // Control goes down again and stays down for the reload chord, since the quick chord above
    // ended by releasing it.
    keys.press(render_toolkit::KeyCode::ControlLeft);

    // Reloading logs to another target than resetting, so it needs a capture of its own, set up
    // before the key is pressed.
    velor_log_test::LogCapture reload{"dazoduda::command"};
    keys.press(render_toolkit::KeyCode::R);
    draw();
    // Fatal, because the checks below index the first message and would read past the end of an
    // empty list.
    ASSERT_FALSE(reload.messages().empty());
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the message begins with this text.
    EXPECT_EQ(reload.messages()[0].rfind("Reloading model file: ", 0), 0u) << reload.messages()[0];
    EXPECT_NE(reload.messages()[0].find("boxes_capsules.kvr.json"), std::string::npos);
}

TEST(ScenesView, EffectLabelsAndTheKeyframeOfTheFrameBeforeTheCombo) {
    EXPECT_EQ(dazoduda::ui::scenes::ssgi_resolution_text(3), "None");
    EXPECT_EQ(dazoduda::ui::scenes::ssgi_resolution_text(4), "1:4");
    GuiViewer viewer;
    render_toolkit::visual::VisualConfig config;
    config.oit_enabled = true;
    config.ssgi_enabled = true;
    // The value 3 is written as None by ssgi_resolution_text, while the row label at the same
    // value reads 1:3. Both strings are therefore expected in the frame.
    config.ssgi_settings.resolution_scale = 3;
    viewer.world().insert_resource(config);
    auto& keyframes = *viewer.world().resource_mut<dazoduda::ui::scenes::KeyframeConfig>();
    // The selection is an index into these names, so 0 makes the combo show home.
    keyframes.keyframe_names = {"home", "up"};
    keyframes.selected = 0;
    std::vector<uint64_t> loaded;
    // The observer records each event's keyframe number, so the tests can tell both that the
    // button fired and which selection it used.
    viewer.world().add_observer<dazoduda::ui::scenes::LoadKeyframeEvent>(
        [&](velor_app::World&, const dazoduda::ui::scenes::LoadKeyframeEvent& e, auto) {
            loaded.push_back(e.keyframe);
        });
    dazoduda::ui::scenes::Scenes scenes;
    const std::string text = viewer.ui.frame(viewer.view(scenes, scenes.kIdentity));
    for (const char* label : {"OIT: On", "SSAO: Off", "SSGI Resolution 1:3", "None", "SSGI Rays", "SSR Denoise Offset",
                              "Load key", "home"}) {
        EXPECT_NE(text.find(label), std::string::npos) << label << "\n" << text;
    }
    EXPECT_TRUE(loaded.empty()) << "no click";
    // With the effects and the spawned scene's lights gone, the button is the view's first row.
    viewer.world().remove_resource<render_toolkit::visual::VisualConfig>();
    // Each removal takes away rows that would be drawn above the keyframe button, so that the
    // fixed click point reaches it.
    viewer.world().remove_resource<velor_app::render::SimpleEnvConfig>();
    viewer.world().remove_resource<render_toolkit::app::AmbientLight>();
    for (const auto light : viewer.world().with<dazoduda::visual::CameraHeadLight>()) viewer.world().despawn(light);
    for (const auto light : viewer.world().with<velor_app::render::EnvironmentMapLight>()) {
        // Only the component is removed here and the entity stays alive, unlike the head lights,
        // which are despawned.
        viewer.world().remove<velor_app::render::EnvironmentMapLight>(light);
    }
    keyframes.selected = 1;
    // The event must carry index 1, the selection as it stood when the frame began, and loading
    // must not change that selection.
    viewer.ui.click(20.0f, 15.0f, viewer.view(scenes, scenes.kIdentity));
    EXPECT_EQ(loaded, (std::vector<uint64_t>{1}));
    EXPECT_EQ(keyframes.selected, 1u);
}

}  // namespace

namespace {

TEST(ScenesView, AmbientIsStoredLinearWithAlphaOneAndUnchangedMarksNothing) {
    // Each channel is rounded to 8 bits before it is made linear: 0.5 times 255 is 127.5, which
    // becomes 128, so the expected value starts from 128/255 and not from 0.5. Alpha has no input
    // and comes out as 1.
    const auto linear = dazoduda::ui::scenes::ambient_from_srgb8({1.0f, 0.5f, 0.0f});
    EXPECT_FLOAT_EQ(linear[0], 1.0f);
    EXPECT_NEAR(linear[1], dazoduda::ui::scenes::srgb_to_linear(128.0f / 255.0f), 1e-6f) << "8-bit rounding";
    EXPECT_FLOAT_EQ(linear[2], 0.0f);
    EXPECT_EQ(linear[3], 1.0f);
    EXPECT_NEAR(dazoduda::ui::scenes::linear_to_srgb(dazoduda::ui::scenes::srgb_to_linear(0.3f)), 0.3f, 1e-5f);

    dazoduda_test::UiFrames ui;
    velor_app::World world;
    world.init_resource<dazoduda::ui::scenes::KeyframeConfig>();
    // The alpha of 0.5 is a marker. The color edit stores alpha 1, so finding 0.5 after the frame
    // proves that the color was not written back.
    world.insert_resource(velor_app::render::SimpleEnvConfig{{0.1f, 0.1f, 0.1f, 0.5f}, 100.0f, true});
    world.insert_resource(velor_app::render::SimpleEnvModified{velor_app::render::ModifiedFlag(false)});
    // Three lights share an intensity the panel did not set, so a frame that pushed its own value
    // to them without an edit would show in the loop below.
    for (int i = 0; i < 3; ++i) world.spawn_with(velor_app::render::EnvironmentMapLight{{}, {}, 7.0f});
    // The drawing function is called directly on a bare world, so it must cope without the effects
    // and the scene resources that a full viewer has.
    std::string text = ui.frame([&] { dazoduda::ui::scenes::draw_scenes(world); });
    EXPECT_NE(text.find("Ambient"), std::string::npos) << text;
    EXPECT_FALSE(world.resource<velor_app::render::SimpleEnvModified>()->flag.raised());
    EXPECT_EQ(world.resource<velor_app::render::SimpleEnvConfig>()->color[3], 0.5f) << "untouched";
    for (const auto e : world.with<velor_app::render::EnvironmentMapLight>()) {
        EXPECT_EQ(world.get<velor_app::render::EnvironmentMapLight>(e)->intensity, 7.0f);
    }
    // Turning the environment off changes which rows are drawn: the next frame shows the intensity
    // row of the other form.
    world.resource_mut<velor_app::render::SimpleEnvConfig>()->enabled = false;
    text = ui.frame([&] { dazoduda::ui::scenes::draw_scenes(world); });
    EXPECT_NE(text.find("Env Map Intensity"), std::string::npos) << "the plain form";
}

}  // namespace

namespace {

// What the loaded scene shows: the group toggles of the Scenes view hide and
// show the geometry of a group from the viewer's camera.
TEST(GuiGroupRun, AGeometryGroupToggledOffLeavesItsMeshesUndrawnByTheFreeCamera) {
    GuiViewer viewer;
    velor_app::World& world = viewer.world();
    const auto cameras = world.with<render_toolkit::render_utils::SystemCamera>();
    ASSERT_EQ(cameras.size(), 1u);
    // The meshes of group 0 the free camera's layers meet.
    auto drawn = [&] {
        // A camera without layers counts as meeting every mesh, which is why an empty optional
        // passes the test below. Otherwise the camera's layers must overlap those given to the
        // mesh for its world and group.
        const auto& layers = world.get<render_toolkit::app::ViewSettings>(cameras.front())->layers;
        size_t count = 0;
        for (const auto e : world.with<render_toolkit::app::Mesh3d, render_toolkit::app::RenderPlacement>()) {
            const auto& placement = *world.get<render_toolkit::app::RenderPlacement>(e);
            if (placement.group == 0 &&
                (!layers || layers->intersects(velor_pbr::render_layers_for_mesh(placement.world, 0)))) {
                ++count;
            }
        }
        return count;
    };
    const size_t shown = drawn();
    // The test needs at least one mesh visible at the start. With none, the later count of 0 would
    // pass without showing anything.
    ASSERT_GT(shown, 0u);
    dazoduda::ui::scenes::Scenes scenes;
    const auto body = viewer.view(scenes, scenes.kIdentity);
    const auto toggle = viewer.ui.locate(dazoduda_test::UiFrames::panel_id({"Group 0"}), body);
    ASSERT_TRUE(toggle);
    viewer.ui.click(toggle->x, toggle->y, body);
    // Each group has one bit, with group 0 lowest. Clearing it leaves 0b110, groups 1 and 2 still
    // on.
    EXPECT_EQ(world.resource<render_toolkit::visual::VisualConfig>()->geometry_group_mask, 0b110u);
    // No app update runs between the click and this count, so the camera's layers must already
    // have changed while the panel was drawn.
    EXPECT_EQ(drawn(), 0u);
    viewer.ui.click(toggle->x, toggle->y, body);
    EXPECT_EQ(drawn(), shown);
}

}  // namespace

namespace {

// The loaded scene's head light follows the free camera; its row in the
// Scenes view sets the light the render plug-in draws with.
TEST(GuiGroupRun, TheHeadLightRowSetsTheSpawnedHeadLight) {
    GuiViewer viewer;
    velor_app::World& world = viewer.world();
    // Both components are asked for, so other lights in the scene are not counted. Exactly one
    // head light is expected for the one loaded scene.
    const auto lights = world.with<render_toolkit::app::Light3d, dazoduda::visual::CameraHeadLight>();
    ASSERT_EQ(lights.size(), 1u);
    // The light has to start above zero, or the value of 0 after the click would prove nothing.
    ASSERT_GT(world.get<render_toolkit::app::Light3d>(lights.front())->light.intensity, 0.0f);
    dazoduda::ui::scenes::Scenes scenes;
    const auto body = viewer.view(scenes, scenes.kIdentity);
    EXPECT_NE(viewer.ui.frame(body).find("Head Light"), std::string::npos);
    const auto slider = viewer.ui.locate(dazoduda_test::UiFrames::panel_id({"##head_light"}), body);
    ASSERT_TRUE(slider);
    // The click sets the slider to the value under the located point, which is expected to be 0.
    // The light component itself is read right after, so the row must write to it while drawing
    // and not wait for an app update.
    viewer.ui.click(slider->x, slider->y, body);
    EXPECT_EQ(world.get<render_toolkit::app::Light3d>(lights.front())->light.intensity, 0.0f);
}

}  // namespace
