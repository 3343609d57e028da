/*
 * Exercises the editor plug-in through a harness that owns an app and its world. A test constructs
 * the harness, usually calls finalize to turn the layout into a workspace, and then calls frame to
 * run editor passes. Results are read back from world resources, from the workspace's tile and
 * entity maps, or from ImGui's own state. Until finalize has run, the GUI exists without a
 * workspace, and some tests depend on exactly that stage. Fatal errors are caught by fatal_text,
 * so the message itself is compared.
 */
#include <gtest/gtest.h>

#include "editor_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/fatal_text.hpp"

namespace korvane_editor {
namespace {

using testing::EditorHarness;
using velorin_test::fatal_text;
using view::ViewerLayout;

TEST(EditorPlugin, BuildInstallsRegistriesAndTheViewport) {
    EditorHarness editor;
    velor_app::World& w = editor.world();
    EXPECT_TRUE(w.resource<view::ViewRegistry>()->contains("builtin::viewport"));
    // Reading front() also pins the order: the viewport has to be the first entry of the add
    // panel.
    EXPECT_EQ(w.resource<add_panel::AddPanelRegistry>()->items.front().label, "Viewport");
    EXPECT_NE(w.resource<inspector::InspectorControls>(), nullptr);
    EXPECT_NE(w.resource<workspace::ViewerCommands>(), nullptr);
    EXPECT_NE(w.resource<style::EditorStyle>(), nullptr);
    EXPECT_FALSE(w.resource<EditorDebugOptions>()->debug_view_ids);
    const Editor& e = *w.resource<Editor>();
    // An assert, because the next line reaches through gui.
    ASSERT_TRUE(e.gui);
    EXPECT_FALSE(e.gui->workspace);
    EXPECT_EQ(e.play_state, PlayState::Editor);
    EXPECT_FALSE(e.paused);
    // The window settings are a separate resource from the play state, so this checks that the two
    // agree right after the build.
    EXPECT_EQ(*w.resource<velor_app::WindowUpdateSettings>(), update_settings_for(PlayState::Editor));
}

TEST(EditorPlugin, ThePlayStateAndTheSimulationsControlShareOneEditorResource) {
    // The playback plug-in's Editor is the one the GUI lives in: the plug-in
    // keeps a GUI-less Editor's playback and window settings consistent.
    velor_app::App app(false);
    // The control plug-in goes in first, so the editor plug-in meets an app where playback is
    // already set up. One Editor must then carry both the GUI and the Playing state.
    app.add_plugin(std::make_unique<EditorControlPlugin>(false));
    app.add_plugin(std::make_unique<KorvaneEditorPlugin>(ViewerLayout::tabs({}), style::EditorStyle{},
                                                         PlayState::Playing, true, false));
    const Editor& e = *app.world().resource<Editor>();
    EXPECT_TRUE(e.gui);
    EXPECT_EQ(e.play_state, PlayState::Playing);
    EXPECT_EQ(*app.world().resource<velor_app::WindowUpdateSettings>(), update_settings_for(PlayState::Playing));
}

TEST(EditorPlugin, LayoutWithAnUnregisteredIdentityStopsFinalize) {
    EditorHarness editor(testing::leaf_with_title("X", view::ViewIdentity::borrowed("nobody::x")));
    // Constructing the harness with the unknown identity succeeds; the lookup that fails belongs
    // to finalize.
    EXPECT_EQ(fatal_text([&] { editor.finalize(); }), "every default ViewerLayout ViewIdentity should be registered");
}

TEST(EditorPlugin, FinalizeBuildsTheWorkspaceAndStopsWithoutGui) {
    EditorHarness editor(ViewerLayout::horizontal({testing::viewport_leaf(), testing::log_leaf()}));
    editor.finalize();
    ASSERT_TRUE(editor.gui().workspace);
    // Two leaves give two tiles; the horizontal container around them is not counted.
    EXPECT_EQ(editor.ws().state.view_tiles.size(), 2u);
    // Only the GUI is removed and the Editor resource stays, so both messages below are about the
    // absent GUI.
    editor.world().resource_mut<Editor>()->gui.reset();
    EXPECT_EQ(fatal_text([&] { editor.finalize(); }), "missing EditorGui during finalize");
    // main_gui is called directly here, so the test has to open and close the ImGui frame itself.
    ImGui::NewFrame();
    EXPECT_EQ(fatal_text([&] { main_gui(editor.world()); }), "missing gui");
    ImGui::EndFrame();
}

TEST(EditorPlugin, CommandsQueuedBeforeTheWorkspaceAreDroppedWithAWarningEach) {
    velor_log_test::LogCapture log{std::string(kEditorLogTarget)};
    EditorHarness editor;
    auto& commands = *editor.world().resource_mut<workspace::ViewerCommands>();
    // Three commands in one pass must give three warnings, which tells one warning per command
    // from one per frame.
    for (int i = 0; i < 3; ++i) commands.show_at(testing::log_leaf(), {workspace::ViewPlacement::CurrentTabs{}});
    // No finalize came before this pass, so the commands meet a GUI that has no workspace.
    editor.frame();
    EXPECT_TRUE(editor.world().resource<workspace::ViewerCommands>()->commands.empty());
    ASSERT_TRUE(log.active());
    EXPECT_EQ(log.messages(), std::vector<std::string>(3, std::string(kCommandWithoutWorkspace)));
    EXPECT_TRUE(editor.world().resource<Editor>()->gui.has_value());
}

TEST(EditorPlugin, ResetLayoutReplacesTheWorkspaceOrKeepsItOnFailure) {
    const ViewerLayout v = testing::viewport_leaf();
    EditorHarness editor(v);
    editor.finalize();
    // The entity is copied out because a successful reset replaces the map it is read from, and
    // the old handle is still needed for the alive checks.
    const velor_app::Entity old = *editor.ws().state.entities.at(v.declaration()->id);
    // Failing layout: the old workspace and its entities stay.
    editor.gui().layout =
        ViewerLayout::tabs({testing::leaf_with_title("X", view::ViewIdentity::borrowed("nobody::x"))});
    // The same kind of unknown identity that is fatal in finalize only makes reset_layout return
    // false.
    ASSERT_FALSE(editor.gui().reset_layout(editor.world()));
    EXPECT_TRUE(editor.world().alive(old));
    EXPECT_TRUE(editor.ws().state.view_tiles.count(v.declaration()->id));
    // A good one replaces it and despawns the old entities.
    ViewerLayout next = testing::log_leaf();
    // The option travels with the layout: a successful reset has to publish it as the world's
    // ViewerLayoutOptions.
    next.options.arrange_free_camera_viewport = true;
    editor.gui().layout = next;
    ASSERT_TRUE(editor.gui().reset_layout(editor.world()));
    EXPECT_FALSE(editor.world().alive(old));
    EXPECT_TRUE(editor.ws().state.view_tiles.count(next.declaration()->id));
    EXPECT_TRUE(editor.world().resource<view::ViewerLayoutOptions>()->arrange_free_camera_viewport);
}

TEST(EditorPlugin, TheStyleIsAppliedOnTheFirstPassOnly) {
    EditorHarness editor;
    ImGui::StyleColorsLight();
    // Spoils the style beforehand, so the 8 seen after the first pass can only come from that
    // pass.
    ImGui::GetStyle().ItemSpacing = ImVec2(1.0f, 1.0f);
    editor.frame();
    EXPECT_EQ(ImGui::GetStyle().ItemSpacing.x, 8.0f);
    // Spoiled again after the first pass: this time the 1 must survive, so style changes made
    // while running are not overwritten.
    ImGui::GetStyle().ItemSpacing = ImVec2(1.0f, 1.0f);
    editor.frame();
    EXPECT_EQ(ImGui::GetStyle().ItemSpacing.x, 1.0f);
}

// A view taller than its pane: the panel frame's scroll area scrolls it vertically only.
struct TallView final : view::View {
    static constexpr std::string_view kIdentity = "test::tall";
    static constexpr std::string_view kTitle = "Tall";
    // Static, so the test can read what the last draw measured without holding the view instance
    // that the editor draws.
    static inline float scroll_max_y = 0.0f, scroll_max_x = 0.0f;
    static inline ImVec2 first_line;
    void on_register(velor_app::App&) override {}
    void draw(const Rect&, view::ViewDrawContext&) override {
        // Taken before any text is submitted, so it is the top-left corner of the contents.
        first_line = ImGui::GetCursorScreenPos();
        for (int i = 0; i < 100; ++i) ImGui::Text("line %d of a long text that is wider than nothing", i);
        scroll_max_y = ImGui::GetScrollMaxY();
        scroll_max_x = ImGui::GetScrollMaxX();
    }
};

TEST(EditorPlugin, DefaultPanelFrameScrollsTallContentsVerticallyInsideTheMargin) {
    EditorHarness editor;
    // Registration has to precede finalize, which stops on a layout identity that is not
    // registered.
    view::register_view<TallView>(editor.app);
    editor.gui().layout = view::new_view<TallView>();
    editor.finalize();
    // ImGui derives the scroll range from the content size of the previous frame, so the first
    // draw cannot report it yet and a second one is needed.
    editor.frame();
    editor.frame();
    EXPECT_GT(TallView::scroll_max_y, 0.0f);
    EXPECT_EQ(TallView::scroll_max_x, 0.0f);
    // Contents start at the pane's corner (0, 28) plus the panel margin of 8.
    EXPECT_FLOAT_EQ(TallView::first_line.x, 8.0f);
    EXPECT_FLOAT_EQ(TallView::first_line.y, 36.0f);
}

TEST(EditorPlugin, NoPrimaryWindowDrawsNothing) {
    const ViewerLayout log = testing::log_leaf();
    EditorHarness editor(log);
    editor.finalize();
    // Despawned after finalize, so the workspace is complete and the window is the only thing
    // lacking.
    editor.world().despawn(editor.window);
    editor.frame();
    // ViewActive on the view's entity serves as the sign that the view was drawn.
    EXPECT_FALSE(editor.world().has<view::ViewActive>(*editor.ws().state.entities.at(log.declaration()->id)));
}

TEST(EditorPlugin, PaneOfAViewWithoutEntityIsDroppedAndTheFrameGoesOn) {
    const ViewerLayout log = testing::log_leaf(), other = testing::log_leaf("Other");
    EditorHarness editor(ViewerLayout::horizontal({log, other}));
    editor.finalize();
    // Removes only the map entry, leaving a tile whose view has no entity.
    editor.ws().state.entities.erase(log.declaration()->id);
    editor.frame();
    // The pane stays (no live entity: the retain pass drops it) and the other view still draws.
    EXPECT_TRUE(editor.world().has<view::ViewActive>(*editor.ws().state.entities.at(other.declaration()->id)));
    EXPECT_FALSE(editor.ws().state.view_tiles.count(log.declaration()->id));
}

}  // namespace
}  // namespace korvane_editor
