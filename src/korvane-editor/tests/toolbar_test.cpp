/*
 * Tests the editor toolbar on two levels: the registry on a bare App, and the drawn strip in an
 * EditorHarness fed with simulated mouse and keys. The registry test reads back the groups that
 * registration built. The strip tests share a fixture whose observers append pause and step events
 * to `raised`, so a test can check the editor's state as well as the order of events. Input is set
 * up first, then a frame is drawn, and the state is read afterwards.
 */
#include <gtest/gtest.h>

#include "editor_fixture.hpp"
#include "korvane_editor/event.hpp"
#include "korvane_editor/log/log_panel.hpp"
#include "korvane_editor/log/log_plugin.hpp"
#include "korvane_editor/toolbar.hpp"
#include "velor_utils/fatal.hpp"

namespace korvane_editor::toolbar {
namespace {

using render_toolkit::KeyCode;

// Id and group are template arguments, so each pair is a type of its own, as registration by type
// needs. The texts are named arrays because a string literal cannot be a template argument.
template <const char* Id, const char* Group>
struct TestItem final : EditorToolbarItem {
    std::string_view id() const override { return Id; }
    std::string_view group() const override { return Group; }
    void draw(velor_app::World&) override {}
};
constexpr char kA[] = "a", kB[] = "b", kC[] = "c", kG1[] = "g1", kG2[] = "g2", kOther[] = "other";

TEST(EditorToolbarRegistry, GroupsKeepTheOrderOfTheirFirstItemAndIdsAreUnique) {
    velor_app::App app(false);
    register_editor_toolbar_item<TestItem<kA, kG1>>(app);
    register_editor_toolbar_item<TestItem<kB, kG2>>(app);
    register_editor_toolbar_item<TestItem<kC, kG1>>(app);
    const EditorToolbarRegistry& registry = *app.world().resource<EditorToolbarRegistry>();
    ASSERT_EQ(registry.groups.size(), 2u);
    EXPECT_EQ(registry.groups[0].group, "g1");
    ASSERT_EQ(registry.groups[0].items.size(), 2u);
    EXPECT_EQ(registry.groups[0].items[1]->id(), "c");
    EXPECT_EQ(registry.groups[1].items[0]->id(), "b");
    EXPECT_TRUE(registry.contains("b"));
    EXPECT_FALSE(registry.contains("B"));
    try {
        // The id is the same but the group, and so the type, is another: the id alone must cause
        // the refusal. The size check after the catch shows that no `other` group was left behind.
        register_editor_toolbar_item<TestItem<kA, kOther>>(app);
        FAIL() << "a second `a` was accepted";
    } catch (const velor_utils::FatalError& e) {
        EXPECT_STREQ(e.what(), "failed to register Editor toolbar item: Editor toolbar item `a` is registered");
    }
    EXPECT_EQ(app.world().resource<EditorToolbarRegistry>()->groups.size(), 2u);
    EXPECT_EQ(strip_width(style::EditorStyle{}), 56.0f);
}

// An editor with the strip shown, the keyboard state and a log view.
struct ToolbarTest : ::testing::Test {
    testing::EditorHarness editor{view::ViewerLayout::tabs({view::new_view<log::LogPanel>()}),
                                  ImVec2(800.0f, 600.0f), true};
    std::vector<std::string> raised;
    void SetUp() override {
        log::build_log_plugin(editor.app, 100, false, nullptr);
        editor.world().insert_resource(render_toolkit::Keys{});
        editor.world().add_observer<event::StepNextFrame>(
            [this](velor_app::World& w, const auto&, auto) {
                // The label depends on the pause state at the moment of the event, so `step`
                // proves that the pause was already in force.
                raised.push_back(w.resource<Editor>()->paused ? "step" : "step unpaused");
            });
        editor.world().add_observer<event::PauseStateChanged>(
            [this](velor_app::World&, const auto& e, auto) { raised.push_back(e.paused ? "paused" : "running"); });
        editor.finalize();
        editor.frame();
    }
    const Editor& state() { return *editor.world().resource<Editor>(); }
    // One frame with `key` going down in it.
    void frame_with_key(KeyCode key, float x = -1.0f, float y = -1.0f, int held = -1) {
        render_toolkit::Keys& keys = *editor.world().resource_mut<render_toolkit::Keys>();
        keys.press(key);
        editor.frame(x, y, held);
        // Released after the frame, so that the next frame of the test does not see this press
        // again.
        keys.release(key);
        keys.clear_edges();
    }
    // The centre of the k-th button of the strip (0 = play).
    ImVec2 button(int k) {
        // 28 is half of the 56 wide strip, 8 the space above the first button and 20 half a
        // button. With a spacing of 4, button(1) lies at y = 8 + 44 + 20 = 72.
        const float step = 40.0f + ImGui::GetStyle().ItemSpacing.y;
        return ImVec2(28.0f, 8.0f + step * static_cast<float>(k) + 20.0f);
    }
};

TEST_F(ToolbarTest, SpacePausesUnlessATextFieldTakesTheTyping) {
    frame_with_key(KeyCode::Space);
    EXPECT_TRUE(state().paused);
    // Focus the log's search field: a space typed there is text.
    editor.click(700.0f, 46.0f);
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    frame_with_key(KeyCode::Space);
    EXPECT_TRUE(state().paused);
    frame_with_key(KeyCode::F10);
    // One entry for three key presses: the second Space and the F10 raised nothing.
    EXPECT_EQ(raised, (std::vector<std::string>{"paused"}));
}

TEST_F(ToolbarTest, AClickAndSpaceInOneFrameInvertThePauseOnce) {
    const ImVec2 pause = button(1);
    editor.frame(pause.x, pause.y, 0);
    frame_with_key(KeyCode::Space, pause.x, pause.y);  // released over the button: the click
    // Had the click and the key each flipped the flag, it would be false again and two events
    // would be in `raised`.
    EXPECT_TRUE(state().paused);
    EXPECT_EQ(raised, (std::vector<std::string>{"paused"}));
}

TEST_F(ToolbarTest, F10WhileRunningPausesThenStepsOnceAndDoesNothingInTheEditor) {
    frame_with_key(KeyCode::F10);
    EXPECT_TRUE(raised.empty());
    const ImVec2 play = button(0);
    editor.click(play.x, play.y);
    ASSERT_EQ(state().play_state, PlayState::Playing);
    frame_with_key(KeyCode::F10);
    // Pressing play raised neither event, and the pause came before the step.
    EXPECT_EQ(raised, (std::vector<std::string>{"paused", "step"}));
}

TEST_F(ToolbarTest, AHiddenStripDrawsNothingAndTakesNoKeys) {
    editor.world().resource_mut<EditorToolbarRegistry>()->visible = false;
    frame_with_key(KeyCode::Space);
    EXPECT_FALSE(state().paused);
}

TEST_F(ToolbarTest, TheRestoreButtonRebuildsTheLoadedLayout) {
    // Copied out before the click, because the rebuild replaces the entries of this map.
    const velor_app::Entity before = *editor.ws().state.entities.begin()->second;
    // Without items the restore button is the strip's first.
    editor.world().resource_mut<EditorToolbarRegistry>()->groups.clear();
    const ImVec2 restore = button(0);
    editor.click(restore.x, restore.y);
    EXPECT_FALSE(editor.world().alive(before));
    EXPECT_EQ(editor.ws().state.entities.size(), 1u);
}

}  // namespace
}  // namespace korvane_editor::toolbar
