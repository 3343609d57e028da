// Images of the steered and picked scene through the forward renderer
// (needs a Vulkan device; lavapipe on CI).

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <map>
#include <set>
#include <numbers>

#include "gpu_fixture.hpp"
#include "headless_app.hpp"
#include "imgui_harness.hpp"
#include "render_toolkit/driver/pan_orbit_panel.hpp"
#include "render_toolkit/ui/imgui_pass.hpp"
#include "render_toolkit/ui/ui_pass.hpp"
#include "render_toolkit/window/glfw_window.hpp"
#include "render_toolkit/scene_selection.hpp"
#include "render_toolkit/selection_highlight.hpp"
#include "velor_gpu/device.hpp"
#include "velor_pbr/png_file.hpp"
#include "velor_pbr/renderer.hpp"

namespace render_toolkit {
namespace {

using testing::HeadlessApp;
using velor_app::Entity;
using velor_app::asset::Assets;
using velor_app::asset::Handle;

constexpr float kPi = std::numbers::pi_v<float>;

// Draws the world's boxes (Transform + MeshMaterial) through one camera.
class SceneRenderer {
public:
    // One box mesh is added here and shared by every instance. The renderer is held by reference,
    // so it must outlive this object.
    explicit SceneRenderer(velor_pbr::Renderer& renderer) : renderer_(renderer) {
        box_ = *renderer_.add_mesh(velor_pbr::box_mesh(0.5f, 0.5f, 0.5f));
    }
    // Builds a frame from the entities that have both a material and a transform, then draws it
    // through the given camera. The world must already hold the StandardMaterial assets, and the
    // camera a Transform and a Projection. A render error is recorded as a test failure and gives
    // an empty image, since a fatal ASSERT cannot be used in a function that returns a value.
    velor_pbr::RenderedImage render(velor_app::World& world, Entity camera) {
        velor_pbr::Frame frame;
        const auto& materials = *world.resource<Assets<StandardMaterial>>();
        for (const Entity e : world.with<MeshMaterial<StandardMaterial>, Transform>()) {
            const auto id = world.get<MeshMaterial<StandardMaterial>>(e)->handle.id();
            auto it = ids_.find(id);
            // A material is added to the renderer the first time its asset id is met and reused
            // after that. A box that gets a handle with a new id therefore changes colour, but an
            // edit to an asset whose id is already cached would not show. If two worlds give the
            // same id, the material cached first serves both.
            if (it == ids_.end()) it = ids_.emplace(id, *renderer_.add_material(*materials.get(id))).first;
            const Transform& t = *world.get<Transform>(e);
            frame.instances.push_back({box_, it->second, velor_pbr::compose(t.translation, t.rotation, t.scale)});
        }
        velor_pbr::Light sun;
        sun.direction = normalized(Vec3{{-0.3f, -1.0f, -0.5f}});
        sun.intensity = 20000.0f;
        frame.lights.push_back(sun);
        frame.ambient = {{1.0f, 1.0f, 1.0f}, 2000.0f};
        const Transform& t = *world.get<Transform>(camera);
        velor_pbr::View view;
        view.camera.position = t.translation;
        view.camera.rotation = t.rotation;
        // std::get throws if the projection holds another alternative, so the camera has to be a
        // perspective one.
        view.camera.fovy = std::get<PerspectiveProjection>(*world.get<Projection>(camera)).fov;
        // This exposure cancels the sun's intensity: 20000 / 20000 = 1, and the ambient 2000 comes
        // to 0.1.
        view.camera.exposure = 1.0f / 20000.0f;
        view.width = testing::kWidth;
        view.height = testing::kHeight;
        view.tone_mapping = velor_pbr::ToneMapping::None;
        auto images = renderer_.render(frame, std::span(&view, 1));
        EXPECT_TRUE(images) << images.error();
        return images ? std::move(images->front()) : velor_pbr::RenderedImage{};
    }

private:
    velor_pbr::Renderer& renderer_;
    velor_pbr::MeshId box_ = 0;
    std::map<velor_app::asset::AssetId<StandardMaterial>, velor_pbr::MaterialId> ids_;
};

class InteractionImages : public velor_pbr::testing::DeviceTest<velor_pbr::Renderer> {};

// An app with an orbit camera at radius 6 and two boxes, a reddish one at x = -1.2 and a bluish
// one at x = 1.2. One frame has already run when the constructor returns. The selection flag adds
// only the plugins; the boxes carry their picking and highlight components either way.
struct BoxScene : HeadlessApp {
    Entity camera;
    std::vector<Entity> boxes;
    explicit BoxScene(bool selection) {
        app.add_plugin(std::make_unique<driver::CameraInputPlugin>());
        app.add_plugin(std::make_unique<driver::PanOrbitCameraWrapperPlugin>());
        if (selection) {
            app.add_plugin(std::make_unique<SceneSelectionPlugin>());
            app.add_plugin(std::make_unique<DefaultSelectionHighlightPlugin>());
        }
        camera = spawn_camera(6.0f);
        auto& materials = world().init_resource<Assets<StandardMaterial>>();
        const auto bvh = testing::box_bvh(0.5f);
        const std::pair<Vec3, std::array<float, 4>> layout[] = {
            {Vec3{{-1.2f, 0.0f, 0.0f}}, {0.8f, 0.15f, 0.1f, 1.0f}}, {Vec3{{1.2f, 0.0f, 0.0f}}, {0.1f, 0.2f, 0.8f, 1.0f}}};
        // The order counts: boxes[0] is the left box and boxes[1] the right one, which the click
        // test selects.
        for (const auto& [at, colour] : layout) {
            StandardMaterial m;
            m.base_color = colour;
            boxes.push_back(world().spawn_with(Transform{at}, picking::PickMesh{bvh}, ScenePickSelection{},
                                               Highlightable{}, MeshMaterial<StandardMaterial>{materials.add(m)}));
        }
        // The cursor starts at the top centre, clear of the boxes around y = 300, so neither
        // begins hovered.
        cursor(400.0f, 20.0f);
        frame();
    }
};

TEST_F(InteractionImages, ALeftDragRendersAsTheCameraPlacedByTheOrbitRule) {
    BoxScene dragged(false);
    // The press and the jump from (400, 20) to (300, 200) fall in the same frame. The expected
    // angles leave that jump out, so orbiting must count only motion after the frame of the press.
    dragged.buttons().press(MouseButton::Left);
    dragged.cursor(300.0f, 200.0f);
    dragged.frame();
    dragged.cursor(380.0f, 245.0f);  // 80 right, 45 down
    dragged.frame();

    BoxScene placed(false);
    auto& controller = *placed.world().get_mut<driver::PanOrbitCamera>(placed.camera);
    // A drag across the full 800 pixel width is a whole turn and one down the full 600 pixel
    // height is half a turn. Here 80 pixels give -0.2 pi (-36 degrees) of yaw and 45 pixels give
    // 0.075 pi (13.5 degrees) of pitch.
    const float yaw = -80.0f / 800.0f * kPi * 2.0f, pitch = 45.0f / 600.0f * kPi;
    // The radius 6 matches the one BoxScene spawns its camera with. No frame runs after this, so
    // the placed transform is rendered exactly as written.
    driver::apply_orbit_transform(Vec3::zero(), controller.axis, *placed.world().get_mut<Transform>(placed.camera),
                                  *placed.world().get_mut<Projection>(placed.camera), yaw, pitch, 6.0f);

    SceneRenderer renderer(*renderer_);
    const velor_pbr::RenderedImage a = renderer.render(dragged.world(), dragged.camera);
    const velor_pbr::RenderedImage b = renderer.render(placed.world(), placed.camera);
    ASSERT_EQ(a.rgba.size(), b.rgba.size());
    int worst = 0;
    for (size_t i = 0; i < a.rgba.size(); ++i) worst = std::max(worst, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
    // One step out of 255 per channel is allowed for rounding, as the two cameras reach their pose
    // by different arithmetic.
    EXPECT_LE(worst, 1);
    // These are two separate scenes: the world of one is drawn with the camera entity of the
    // other. That works because both spawn the same entities in the same order, and both
    // temporaries live until the full expression ends.
    const velor_pbr::RenderedImage before = renderer.render(BoxScene(false).world(), BoxScene(false).camera);
    EXPECT_NE(before.rgba, a.rgba);  // the drag moved the view
}

TEST_F(InteractionImages, AClickedBoxTurnsGreenInTheNextFramesPngAndTheOtherStays) {
    BoxScene scene(true);
    SceneRenderer renderer(*renderer_);
    // Taken before the cursor reaches a box, so it shows both in their plain colours.
    const velor_pbr::RenderedImage before = renderer.render(scene.world(), scene.camera);
    // The right box's centre: x = 1.2 at depth 6 through a 45° vertical field of view.
    const float t = std::tan(0.5f * 0.785398f);
    // The half width of the view at depth 6 is 6 * 0.4142 * 1.3333 = 3.314, so x = 1.2 lands 400 *
    // 1.2 / 3.314 = 145 pixels right of the middle, at about 545.
    const float px = 400.0f + 400.0f * 1.2f / (6.0f * t * (800.0f / 600.0f));
    scene.cursor(px, 300.0f);
    // Move, press and release each get a frame of their own, so the box is already under the
    // cursor when the button goes down.
    scene.frame();
    scene.buttons().press(MouseButton::Left);
    scene.frame();
    scene.buttons().release(MouseButton::Left);
    scene.frame();
    ASSERT_TRUE(scene.world().get<ScenePickSelection>(scene.boxes[1])->is_selected);
    // The selection flag is set by now; the highlight is given one more frame to reach the
    // material.
    scene.frame();

    const std::string path = (std::filesystem::temp_directory_path() / "render_toolkit_selection.png").string();
    ASSERT_TRUE(velor_pbr::write_png(path, renderer.render(scene.world(), scene.camera)));
    const auto after = velor_pbr::read_png(path);
    ASSERT_TRUE(after) << after.error();
    // Removed before the pixel checks, so a failed colour check leaves no file behind.
    std::filesystem::remove(path);
    const auto centre = after->pixel(uint32_t(px), 300);
    // The box starts with blue 0.8 over green 0.2, so green can lead only if the highlight was
    // applied.
    EXPECT_GT(centre[1], centre[0]);
    EXPECT_GT(centre[1], centre[2]);
    // The left half holds the other box: unchanged byte for byte.
    for (uint32_t y = 0; y < 600; ++y) {
        // ASSERT stops at the first differing pixel instead of reporting up to 240000 of them.
        for (uint32_t x = 0; x < 400; ++x) ASSERT_EQ(after->pixel(x, y), before.pixel(x, y)) << x << "," << y;
    }
}

TEST_F(InteractionImages, ImGuiDrawListsBlendOverTheSceneAndLeaveTheRestAlone) {
    BoxScene scene(false);
    SceneRenderer renderer(*renderer_);
    const velor_pbr::RenderedImage background = renderer.render(scene.world(), scene.camera);
    testing::ImGuiHarness ui;
    auto pass = ui::ImGuiPass::create(*device_);
    ASSERT_TRUE(pass) << pass.error();
    // The camera pop-up at (0, 20) and two known rectangles on top.
    scene.no_cursor();
    scene.world().resource_mut<driver::CameraPanel>()->open = true;
    ui.frame([&] { ui::run_ui_pass(scene.app); }, /*bare=*/true);  // a new auto-sized window shows from its second frame
    ui.frame(
        [&] {
            ui::run_ui_pass(scene.app);
            // The foreground list is drawn over all windows, so the panel cannot cover the
            // rectangles.
            ImDrawList* top = ImGui::GetForegroundDrawList();
            top->AddRectFilled(ImVec2(700, 500), ImVec2(740, 540), IM_COL32(255, 0, 0, 255));
            top->AddRectFilled(ImVec2(740, 500), ImVec2(780, 540), IM_COL32(255, 255, 255, 128));
        },
        /*bare=*/true);
    ASSERT_TRUE(scene.world().resource<driver::CameraPanel>()->open);
    // ImGui's draw data is valid only until the next NewFrame, so no further UI frame may run
    // before the last render call below.
    const auto image = (*pass)->render(*ImGui::GetDrawData(), &background);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->pixel(720, 520), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    const auto under = background.pixel(760, 520), half = image->pixel(760, 520);
    // White at alpha 128 over the scene: a channel of 100 becomes (100 * 127 + 255 * 128) / 255 =
    // 177. The tolerance of 2 covers rounding in the blend.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(half[c], (int(under[c]) * 127 + 255 * 128) / 255, 2) << c;
    // The panel covers its corner; far from it and the rectangles the scene is untouched.
    ImGuiWindow* panel = ImGui::FindWindowByName(driver::kCameraPanelTitle);
    ASSERT_NE(panel, nullptr);
    // Five pixels in from the panel's corner is inside the window, whatever size it gave itself.
    EXPECT_NE(image->pixel(uint32_t(panel->Pos.x + 5), uint32_t(panel->Pos.y + 5)),
              background.pixel(uint32_t(panel->Pos.x + 5), uint32_t(panel->Pos.y + 5)));
    EXPECT_EQ(image->pixel(600, 300), background.pixel(600, 300));
    EXPECT_EQ(image->pixel(400, 590), background.pixel(400, 590));

    // The buffer fits its own size (10 * 10 * 4 = 400 bytes); it is refused because that size is
    // not the one the draw data was made for.
    velor_pbr::RenderedImage wrong{10, 10, std::vector<uint8_t>(400)};
    EXPECT_FALSE((*pass)->render(*ImGui::GetDrawData(), &wrong));
}

// Under Xvfb (a ctest entry runs it through xvfb-run); skipped without a display.
class WindowSmoke : public InteractionImages {};

TEST_F(WindowSmoke, AWindowWithTheCameraPanelShowsAFrameThatIsNotBlank) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
    testing::ImGuiHarness ui;
    velor_app::App app(false);
    app.add_plugin(std::make_unique<InputPlugin>());
    app.add_plugin(std::make_unique<driver::CameraInputPlugin>());
    app.add_plugin(std::make_unique<driver::PanOrbitCameraWrapperPlugin>());
    auto window = window::GlfwWindow::open(app, "render-toolkit smoke", testing::kWidth, testing::kHeight);
    ASSERT_TRUE(window) << window.error();
    ASSERT_EQ((*window)->width(), testing::kWidth);  // the scene renderer's size
    driver::PanOrbitCamera controller;
    controller.target_radius = 4.0f;
    const Entity camera = app.world().spawn_with(
        Camera{true, RenderTargetInfo{(*window)->width(), (*window)->height(), 1.0f, std::nullopt}}, WindowCamera{},
        Transform{}, Projection{PerspectiveProjection{0.8f, float((*window)->width()) / float((*window)->height())}},
        controller);
    auto& materials = app.world().init_resource<Assets<StandardMaterial>>();
    app.world().spawn_with(Transform{}, MeshMaterial<StandardMaterial>{materials.add(StandardMaterial{})});
    app.world().resource_mut<driver::CameraPanel>()->open = true;
    auto pass = ui::ImGuiPass::create(*device_);
    ASSERT_TRUE(pass) << pass.error();
    SceneRenderer renderer(*renderer_);
    // Each round polls, builds the UI, updates the app, then draws and presents. Compositing has
    // to follow ImGui::Render and come before the next round's NewFrame. Several rounds are needed
    // because the panel is not visible in its first frame.
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE((*window)->poll());
        ImGui::NewFrame();
        ui::run_ui_pass(app);
        ImGui::Render();
        app.update();
        const velor_pbr::RenderedImage scene = renderer.render(app.world(), camera);
        const auto composed = (*pass)->render(*ImGui::GetDrawData(), &scene);
        ASSERT_TRUE(composed) << composed.error();
        ASSERT_TRUE((*window)->present(*composed));
    }
    const auto shot = (*window)->screenshot();
    ASSERT_TRUE(shot) << shot.error();
    std::set<uint32_t> colours;
    for (size_t i = 0; i < shot->rgba.size(); i += 4) {
        // Packs red, green and blue into one key and leaves alpha out, so pixels that differ only
        // in alpha count as one colour. Pure red becomes 0xFF0000.
        colours.insert(uint32_t(shot->rgba[i]) << 16 | uint32_t(shot->rgba[i + 1]) << 8 | shot->rgba[i + 2]);
    }
    // A blank window would give a single colour.
    EXPECT_GT(colours.size(), 8u);  // background, panel, text and sliders
}

}  // namespace
}  // namespace render_toolkit

namespace render_toolkit {
namespace {

TEST_F(WindowSmoke, TheWindowReportsItselfAndHonoursACloseRequest) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
    velor_app::App app(false);
    app.add_plugin(std::make_unique<InputPlugin>());
    auto window = window::GlfwWindow::open(app, "render-toolkit requests", 64, 48);
    ASSERT_TRUE(window) << window.error();
    const std::optional<velor_app::Entity> entity = primary_window_entity(app.world());
    ASSERT_TRUE(entity);
    ASSERT_TRUE((*window)->poll());
    EXPECT_EQ(app.world().get<NativeWindowInfo>(*entity)->title, "render-toolkit requests");
    app.world().get_mut<NativeWindowRequests>(*entity)->close = true;
    // poll carries out the request and answers false, the same result that ends the frame loop's
    // assertion in the smoke test above.
    EXPECT_FALSE((*window)->poll());
    EXPECT_FALSE(app.world().get<NativeWindowRequests>(*entity)->close);  // carried out once
}

}  // namespace
}  // namespace render_toolkit

namespace render_toolkit {
namespace {

// GLFW cannot synthesise a drop: the callback's conversion is run on an open
// window's app, with and without drop handling.
TEST_F(WindowSmoke, DroppedPathsBecomeDropMessagesOnlyWhereDropsAreHandled) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
    velor_app::App app(false);
    app.add_plugin(std::make_unique<InputPlugin>());
    auto window = window::GlfwWindow::open(app, "render-toolkit drops", 64, 48);
    ASSERT_TRUE(window) << window.error();
    // The literal is split after \xbc because a hex escape takes every hex digit that follows, and
    // the b and e of "ber" would be read into it.
    const char* paths[] = {"/tmp/a folder/robot.urdf", nullptr, "/tmp/\xc3\xbc" "ber.xml"};
    // Without a registered message type the paths are discarded, and the call must not create the
    // message resource itself.
    write_file_drops(app.world(), paths);
    EXPECT_FALSE(app.world().has_resource<velor_app::Messages<FileDragAndDrop>>()) << "no handling, no messages";

    app.add_message<FileDragAndDrop>();
    write_file_drops(app.world(), paths);
    // A poll runs between writing and reading, so the messages have to survive it.
    ASSERT_TRUE((*window)->poll());
    std::vector<FileDragAndDrop> read;
    velor_app::MessageCursor<FileDragAndDrop> cursor;
    cursor.read(*app.world().resource<velor_app::Messages<FileDragAndDrop>>(),
                [&](const FileDragAndDrop& drop) { read.push_back(drop); });
    ASSERT_EQ(read.size(), 2u) << "the null entry is skipped";
    EXPECT_EQ(read[0].kind, FileDragAndDrop::Kind::Dropped);
    EXPECT_EQ(read[0].path, std::filesystem::path("/tmp/a folder/robot.urdf"));
    EXPECT_EQ(read[1].path.filename().string(), "\xc3\xbc" "ber.xml") << "the bytes as given";
}

}  // namespace
}  // namespace render_toolkit
