#include <gtest/gtest.h>

#include <cmath>

#include "headless_app.hpp"
#include "render_toolkit/driver/camera_input.hpp"
#include "render_toolkit/scene_selection.hpp"
#include "render_toolkit/selection_highlight.hpp"

namespace render_toolkit {
namespace {

using picking::PointerEvent;
using testing::HeadlessApp;
using velor_app::Entity;
using velor_app::asset::Assets;
using velor_app::asset::Handle;

// Two unit boxes at x = −2 and x = +2 seen by a camera at z = 10, each with
// its own material, selectable and highlightable as the viewer spawns them.
struct SceneApp : HeadlessApp {
    Entity camera, left, right;
    Handle<StandardMaterial> left_material, right_material;

    SceneApp() {
        app.add_plugin(std::make_unique<SceneSelectionPlugin>());
        app.add_plugin(std::make_unique<DefaultSelectionHighlightPlugin>());
        camera = spawn_camera();
        world().get_mut<Transform>(camera)->translation = Vec3{{0.0f, 0.0f, 10.0f}};
        world().remove<driver::PanOrbitCamera>(camera);  // nothing steers it here
        auto& materials = *world().resource_mut<Assets<StandardMaterial>>();
        left_material = materials.add(StandardMaterial{});
        right_material = materials.add(StandardMaterial{});
        const auto bvh = testing::box_bvh(0.5f);
        left = spawn_box(Vec3{{-2.0f, 0.0f, 0.0f}}, left_material, bvh);
        right = spawn_box(Vec3{{2.0f, 0.0f, 0.0f}}, right_material, bvh);
        cursor(400.0f, 20.0f);  // empty space
        frame();
    }
    Entity spawn_box(Vec3 at, Handle<StandardMaterial> material, std::shared_ptr<const picking::MeshBvh> bvh) {
        return world().spawn_with(Transform{at}, picking::PickMesh{std::move(bvh)}, ScenePickSelection{},
                                  Highlightable{}, MeshMaterial<StandardMaterial>{std::move(material)});
    }
    // The window pixel where a point in front of the camera appears.
    Vec2 pixel_of(Vec3 p) {
        const auto& proj = std::get<PerspectiveProjection>(*world().get<Projection>(camera));
        const float depth = 10.0f - p[2], t = std::tan(0.5f * proj.fov);
        return {400.0f + 400.0f * p[0] / (depth * t * proj.aspect_ratio), 300.0f - 300.0f * p[1] / (depth * t)};
    }
    void over(Entity e) {
        const Vec2 px = pixel_of(world().get<Transform>(e)->translation);
        cursor(px.x, px.y);
    }
    void click(std::optional<Entity> e, MouseButton button = MouseButton::Left) {
        if (e) over(*e); else cursor(400.0f, 20.0f);
        frame();  // hover first, as a real pointer arrives before it clicks
        buttons().press(button);
        frame();
        buttons().release(button);
        frame();
    }
    bool selected(Entity e) { return world().get<ScenePickSelection>(e)->is_selected; }
    void select(Entity e) { world().get_mut<ScenePickSelection>(e)->is_selected = true; }
    const Handle<StandardMaterial>& material(Entity e) { return world().get<MeshMaterial<StandardMaterial>>(e)->handle; }
    const Handle<StandardMaterial>& green() {
        return *world().resource<GlobalSelectionHighlight<StandardMaterial>>()->selected;
    }
};

TEST(Picking, TheCursorOverABoxHoversItAndEmptySpaceNothing) {
    SceneApp s;
    s.over(s.right);
    s.frame();
    EXPECT_EQ(*s.world().get<picking::PickingInteraction>(s.right), picking::PickingInteraction::Hovered);
    EXPECT_EQ(*s.world().get<picking::PickingInteraction>(s.left), picking::PickingInteraction::None);
    s.cursor(400.0f, 300.0f);
    s.frame();
    EXPECT_EQ(*s.world().get<picking::PickingInteraction>(s.right), picking::PickingInteraction::None);
    s.cursor(NAN, 300.0f);
    s.frame();
    const picking::HoverMap& map = *s.world().resource<picking::HoverMap>();
    ASSERT_EQ(map.entries.size(), 1u);
    EXPECT_FALSE(map.entries.front().hovered.has_value());
}

// A camera drawing into a pane of the window (as the editor's viewport does)
// sees the cursor in the pane's own pixels: a box shows, and is picked, at
// the pane's origin plus its place in the camera's image; the window outside
// the pane picks nothing.
TEST(Picking, ACameraDrawingIntoAPaneOfTheWindowPicksAtThePanesPlace) {
    SceneApp s;
    RenderTargetInfo& target = *s.world().get_mut<Camera>(s.camera)->target;
    target.viewport_physical_size = std::pair{400u, 300u};  // half the window, same aspect
    target.viewport_physical_origin = {300, 250};
    const Vec2 in_image = s.pixel_of(s.world().get<Transform>(s.right)->translation);
    const Vec2 in_pane{300.0f + 0.5f * in_image.x, 250.0f + 0.5f * in_image.y};
    s.cursor(in_pane.x, in_pane.y);
    s.frame();
    EXPECT_EQ(*s.world().get<picking::PickingInteraction>(s.right), picking::PickingInteraction::Hovered);
    s.cursor(in_image.x, in_image.y);  // where the whole window would show it: the left of the pane, empty
    s.frame();
    EXPECT_EQ(*s.world().get<picking::PickingInteraction>(s.right), picking::PickingInteraction::None);
    s.cursor(100.0f, 100.0f);  // outside the pane
    s.frame();
    EXPECT_FALSE(s.world().resource<picking::HoverMap>()->entries.front().hovered.has_value());
    s.cursor(in_pane.x, in_pane.y);
    s.frame();
    s.buttons().press(MouseButton::Left);
    s.frame();
    s.buttons().release(MouseButton::Left);
    s.frame();
    EXPECT_TRUE(s.selected(s.right));
}

// In the editor the scene shows in a viewport pane, an interface window that
// always wants the pointer: a click selects when that pane is hovered and
// owns the camera input, and not while a widget holds the pointer.
TEST(SceneSelection, InTheEditorAClickSelectsThroughTheViewportPaneThatTakesTheInput) {
    SceneApp s;
    s.world().insert_resource(driver::Editor{});
    s.world().insert_resource(UiContext{true, true, false, false, std::nullopt});
    const Entity pane = s.world().spawn_with(driver::ViewportCameraBinding{driver::ViewportCameraBinding::Direct{s.camera}},
                                             driver::ViewportState{}, driver::ViewActive{});
    s.click(s.right);  // the pane is neither hovered nor the input's owner
    EXPECT_FALSE(s.selected(s.right));
    s.world().insert(pane, driver::ViewHovered{});
    s.world().insert(pane, driver::ViewInputOwner{});
    s.click(s.right);
    EXPECT_TRUE(s.selected(s.right));
    s.world().insert_resource(UiContext{true, true, true, false, std::nullopt});  // a widget is dragged
    s.click(s.left);
    EXPECT_FALSE(s.selected(s.left));
    EXPECT_TRUE(s.selected(s.right));
}

TEST(SceneSelection, PlainClickOnAnotherObjectLeavesOnlyItSelected) {
    SceneApp s;
    s.select(s.left);
    s.click(s.right);
    EXPECT_FALSE(s.selected(s.left));
    EXPECT_TRUE(s.selected(s.right));
    s.click(s.right);  // clicking it again keeps it
    EXPECT_TRUE(s.selected(s.right));
}

TEST(SceneSelection, ShiftClickTogglesOnlyTheClickedObject) {
    SceneApp s;
    s.select(s.left);
    s.select(s.right);
    s.keys().press(KeyCode::ShiftLeft);
    s.click(s.left);
    EXPECT_FALSE(s.selected(s.left));
    EXPECT_TRUE(s.selected(s.right));
    s.click(s.left);
    EXPECT_TRUE(s.selected(s.left));
    s.click(std::nullopt);  // Shift-press on empty space deselects nothing
    EXPECT_TRUE(s.selected(s.left));
    EXPECT_TRUE(s.selected(s.right));
}

TEST(SceneSelection, EmptySpaceClearsWithTheLeftButtonOnly) {
    SceneApp s;
    s.select(s.left);
    s.click(std::nullopt, MouseButton::Right);
    EXPECT_TRUE(s.selected(s.left));
    s.click(s.right, MouseButton::Right);  // secondary clicks select nothing
    EXPECT_FALSE(s.selected(s.right));
    EXPECT_TRUE(s.selected(s.left));
    s.click(std::nullopt);
    EXPECT_FALSE(s.selected(s.left));

    s.select(s.left);
    s.world().resource_mut<SceneSelectionPluginSettings>()->deselect_on_empty_click = false;
    s.click(std::nullopt);
    EXPECT_TRUE(s.selected(s.left));
}

TEST(SceneSelection, PressWithoutClickAndNoDeselect) {
    SceneApp s;
    s.select(s.left);
    s.over(s.right);
    s.frame();
    s.buttons().press(MouseButton::Left);
    s.frame();
    s.over(s.left);  // released over the other box: no click
    s.frame();
    s.buttons().release(MouseButton::Left);
    s.frame();
    EXPECT_FALSE(s.selected(s.left));
    EXPECT_FALSE(s.selected(s.right));

    s.select(s.left);
    s.world().insert(s.right, NoDeselect{});
    s.click(s.right);
    EXPECT_TRUE(s.selected(s.left));
    EXPECT_TRUE(s.selected(s.right));
}

TEST(SceneSelection, NothingChangesWhileTheInterfaceWantsThePointer) {
    SceneApp s;
    s.select(s.left);
    s.world().insert_resource(UiContext{true, true, false, false, std::nullopt});
    s.click(s.right);
    EXPECT_TRUE(s.selected(s.left));
    EXPECT_FALSE(s.selected(s.right));
    s.world().remove_resource<UiContext>();
    s.frame();  // the swallowed events do not act late
    s.frame();
    EXPECT_TRUE(s.selected(s.left));
    EXPECT_FALSE(s.selected(s.right));
}

TEST(SceneSelection, SelectAndDeselectInOneFrameEndDeselected) {
    SceneApp s;
    const picking::Location at{s.window, Vec2{1.0f, 1.0f}};
    auto& deselects = *s.world().resource_mut<velor_app::Messages<PointerEvent<Deselect>>>();
    auto& selects = *s.world().resource_mut<velor_app::Messages<PointerEvent<Select>>>();
    deselects.write({picking::PointerId{}, at, s.left, Deselect{}});
    selects.write({picking::PointerId{}, at, s.left, Select{}});
    s.frame();
    EXPECT_FALSE(s.selected(s.left));
}

TEST(SceneSelection, RunConditionsFollowTheSettings) {
    velor_app::World world;
    world.insert_resource(SceneSelectionPluginSettings{false, true, true});
    EXPECT_FALSE(SceneSelectionPluginSettings::should_run(world));
    EXPECT_FALSE(SceneSelectionPluginSettings::multiselect_should_run(world));
    world.insert_resource(SceneSelectionPluginSettings{true, true, false});
    EXPECT_TRUE(SceneSelectionPluginSettings::should_run(world));
    EXPECT_FALSE(SceneSelectionPluginSettings::multiselect_should_run(world));
}

TEST(SceneSelection, EveryPointerCarriesAMultiselectFlag) {
    SceneApp s;
    const Entity touch = picking::spawn_pointer(s.world(), picking::PointerId{picking::PointerId::Kind::Touch, 3, {}});
    EXPECT_TRUE(s.world().has<PointerMultiselect>(touch));
    const size_t pointers = s.world().with<picking::PointerId, PointerMultiselect>().size();
    EXPECT_EQ(pointers, 2u);
}

TEST(SelectionHighlight, DefaultHighlightIsGreenForSelectedAndNothingForHoverAndPress) {
    SceneApp s;
    const StandardMaterial* green = s.world().resource<Assets<StandardMaterial>>()->get(s.green().id());
    ASSERT_NE(green, nullptr);
    EXPECT_EQ(green->base_color, (std::array<float, 4>{0.2f, 0.9f, 0.3f, 1.0f}));
    EXPECT_EQ(s.world().get<InitialHighlight<StandardMaterial>>(s.left)->handle, s.left_material);

    s.over(s.left);
    s.frame();
    EXPECT_EQ(s.material(s.left), s.left_material);
    s.buttons().press(MouseButton::Left);
    s.frame();
    EXPECT_EQ(*s.world().get<picking::PickingInteraction>(s.left), picking::PickingInteraction::Pressed);
    s.buttons().release(MouseButton::Left);
    s.frame();
    EXPECT_EQ(s.material(s.left), s.green());
    EXPECT_EQ(s.material(s.right), s.right_material);
    // The asset behind the own handle is untouched.
    const std::array<float, 4> own_color = StandardMaterial{}.base_color;
    EXPECT_EQ(s.world().resource<Assets<StandardMaterial>>()->get(s.left_material.id())->base_color, own_color);
}

TEST(SelectionHighlight, DeselectUnderThePointerKeepsTheHighlightUntilTheInteractionChanges) {
    SceneApp s;
    s.click(s.left);
    ASSERT_EQ(s.material(s.left), s.green());
    // Deselected while hovered, without a press (as the viewer's panels do).
    s.world().get_mut<ScenePickSelection>(s.left)->is_selected = false;
    s.frame();
    EXPECT_EQ(s.material(s.left), s.green());
    s.cursor(400.0f, 20.0f);
    s.frame();
    EXPECT_EQ(s.material(s.left), s.left_material);

    // A Shift-click's release changes the interaction (pressed to hovered)
    // in the frame of the deselection, so the own material is back at once.
    s.click(s.left);
    s.keys().press(KeyCode::ShiftLeft);
    s.buttons().press(MouseButton::Left);
    s.frame();
    s.buttons().release(MouseButton::Left);
    s.frame();
    EXPECT_FALSE(s.selected(s.left));
    EXPECT_EQ(s.material(s.left), s.left_material);
}

TEST(SelectionHighlight, PerEntityOverrideFallsBackFieldByField) {
    SceneApp s;
    auto& materials = *s.world().resource_mut<Assets<StandardMaterial>>();
    const Handle<StandardMaterial> hover = materials.add(StandardMaterial{});
    SelectionHighlight<StandardMaterial> own;
    own.hovered = hover;
    s.world().insert(s.left, own);
    s.over(s.left);
    s.frame();
    EXPECT_EQ(s.material(s.left), hover);
    s.select(s.left);
    s.frame();
    EXPECT_EQ(s.material(s.left), s.green());  // selected absent here: the global one

    s.world().resource_mut<GlobalSelectionHighlight<StandardMaterial>>()->selected.reset();
    s.select(s.right);
    s.frame();
    EXPECT_EQ(s.material(s.right), s.right_material);  // absent in both: the own material
}

TEST(SelectionHighlight, InitialRecordedAfterItsCommandAndReAddingTakesTheCurrentHandle) {
    SceneApp s;
    auto& materials = *s.world().resource_mut<Assets<StandardMaterial>>();
    const Handle<StandardMaterial> own = materials.add(StandardMaterial{});
    const Entity late = s.spawn_box(Vec3{{0.0f, 3.0f, 0.0f}}, own, testing::box_bvh(0.5f));
    EXPECT_FALSE(s.world().has<InitialHighlight<StandardMaterial>>(late));
    s.frame();
    EXPECT_EQ(s.world().get<InitialHighlight<StandardMaterial>>(late)->handle, own);

    s.click(s.left);
    s.world().remove<Highlightable>(s.left);
    s.world().insert(s.left, Highlightable{});
    s.frame();
    EXPECT_EQ(s.world().get<InitialHighlight<StandardMaterial>>(s.left)->handle, s.green());
}

TEST(SelectionHighlight, DisabledKeepsWhateverHandleEachEntityHas) {
    SceneApp s;
    s.world().resource_mut<SelectionHighlightPluginSettings>()->enabled = false;
    s.click(s.left);
    EXPECT_TRUE(s.selected(s.left));
    EXPECT_EQ(s.material(s.left), s.left_material);
}

}  // namespace
}  // namespace render_toolkit
