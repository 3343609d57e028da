#include <gtest/gtest.h>

#include "editor_fixture.hpp"
#include "korvane_editor/title_bar.hpp"
#include "korvane_editor/window_chrome/window_chrome.hpp"

namespace korvane_editor::title_bar {
namespace {

using window_chrome::NativeWindowRequests;

TEST(TitleBarLayout, TheBandLeavesRoomForFramelessButtons) {
    const style::EditorStyle s;
    const Rect content{78.0f, 0.0f, 722.0f, 34.0f};  // 644 wide
    const Band native = label_band(content, s, false, true);
    EXPECT_FLOAT_EQ(native.left, 78.0f + 161.0f);
    EXPECT_FLOAT_EQ(native.right, 722.0f - 161.0f);
    const Rect narrow{0.0f, 0.0f, 200.0f, 34.0f};
    EXPECT_FLOAT_EQ(label_band(narrow, s, true, true).right, 68.0f);  // 200 - 132, not 150
    EXPECT_FLOAT_EQ(label_band(narrow, s, true, false).right, 150.0f);

    const auto buttons = window_buttons(content, s, false);
    EXPECT_EQ(buttons[0].kind, WindowButtonKind::Close);
    EXPECT_FLOAT_EQ(buttons[0].rect.width(), 48.0f);
    EXPECT_FLOAT_EQ(buttons[0].rect.max_x, 722.0f);
    EXPECT_EQ(buttons[1].kind, WindowButtonKind::Maximize);
    EXPECT_FLOAT_EQ(buttons[1].rect.width(), 42.0f);
    EXPECT_EQ(buttons[2].kind, WindowButtonKind::Minimize);
    EXPECT_FLOAT_EQ(buttons[2].rect.width(), 42.0f);
    EXPECT_FLOAT_EQ(buttons[2].rect.min_x, 722.0f - 132.0f);
    EXPECT_EQ(window_buttons(content, s, true)[1].kind, WindowButtonKind::Restore);
}

TEST(TitleBarLayout, ALongPathShowsTheTitleAnEllipsisAndThePathsTail) {
    const TextWidth width = [](std::string_view t) { return 10.0f * static_cast<float>(t.size()); };
    const Band band{100.0f, 300.0f};
    // Short: centred as a whole.
    const LabelLayout fits = layout_label("App", std::string("a.xml"), band, width);
    EXPECT_FLOAT_EQ(fits.title_x, 200.0f - 55.0f);
    EXPECT_TRUE(fits.document_shown);
    EXPECT_FALSE(fits.ellipsis);
    // Long: from the band's left edge, the ellipsis, then the tail ending at the right edge.
    const LabelLayout elided = layout_label("App", std::string("/very/long/path/to/model.xml"), band, width);
    EXPECT_FLOAT_EQ(elided.title_x, 100.0f);
    EXPECT_FLOAT_EQ(elided.document_x, 160.0f);
    EXPECT_TRUE(elided.ellipsis);
    EXPECT_TRUE(elided.tail);
    // No room after the title: no document text.
    EXPECT_FALSE(layout_label("A very long title indeed", std::string("x"), band, width).document_shown);
    EXPECT_FALSE(layout_label("App", std::nullopt, band, width).document_shown);
}

struct TitleBarTest : ::testing::Test {
    testing::EditorHarness editor;
    void SetUp() override {
        render_toolkit::Window window;
        window.physical_width = 800;
        window.physical_height = 600;
        editor.world().insert(editor.window, window);
        editor.world().insert(editor.window, window_chrome::NativeWindowInfo{"velorin", true, false});
        editor.world().insert(editor.window, NativeWindowRequests{});
        editor.finalize();
        editor.frame();
    }
    const NativeWindowRequests& requests() { return *editor.world().get<NativeWindowRequests>(editor.window); }
    bool maximized() { return editor.world().resource<window_chrome::NativeWindowChromeState>()->maximized; }
};

TEST_F(TitleBarTest, ADoubleClickInTheLabelBandTogglesMaximize) {
    editor.click(400.0f, 17.0f);
    editor.click(400.0f, 17.0f);
    EXPECT_TRUE(maximized());
    EXPECT_EQ(requests().maximize, NativeWindowRequests::Maximize::Maximize);
    for (int i = 0; i < 30; ++i) editor.frame();  // past the double-click time
    editor.click(400.0f, 17.0f);
    editor.click(400.0f, 17.0f);
    EXPECT_FALSE(maximized());
    EXPECT_EQ(requests().maximize, NativeWindowRequests::Maximize::Restore);
}

TEST_F(TitleBarTest, FramelessButtonsCloseMaximizeAndMinimize) {
    editor.world().resource_mut<window_chrome::WindowChrome>()->frameless = true;
    editor.frame();
    // Content right edge: 800 - 78; close is the rightmost 48, then 42, 42.
    editor.click(722.0f - 24.0f, 17.0f);
    EXPECT_TRUE(requests().close);
    editor.click(722.0f - 48.0f - 21.0f, 17.0f);
    EXPECT_EQ(requests().maximize, NativeWindowRequests::Maximize::Maximize);
    editor.click(722.0f - 90.0f - 21.0f, 17.0f);
    EXPECT_TRUE(requests().minimize);
}

TEST_F(TitleBarTest, ADragOnTheBackgroundMovesTheWindow) {
    // A drag on the background asks the window layer to move the window.
    editor.frame(300.0f, 17.0f, 0);
    editor.frame(320.0f, 20.0f, 0);
    editor.frame(340.0f, 22.0f, 0);
    EXPECT_TRUE(requests().move_drag);
}

}  // namespace
}  // namespace korvane_editor::title_bar

namespace korvane_editor::window_chrome {
namespace {

TEST(WindowChrome, ActionsAndTheNativeStateOfThePrimaryWindow) {
    velor_app::App app(false);
    app.add_plugin(std::make_unique<WindowChromePlugin>());
    velor_app::World& world = app.world();
    EXPECT_TRUE(world.resource<WindowChrome>()->transparent_titlebar);
    EXPECT_FALSE(world.resource<WindowChrome>()->frameless);
    // Without a primary window every action is ignored.
    request_action(world, {WindowAction::Kind::SetMaximized, true});
    EXPECT_FALSE(world.resource<NativeWindowChromeState>()->maximized);

    const velor_app::Entity window = world.spawn_with(render_toolkit::Window{}, render_toolkit::PrimaryWindow{},
                                                      NativeWindowRequests{}, NativeWindowInfo{"t", true, true});
    sync_native_window_state(world);
    EXPECT_TRUE(world.resource<NativeWindowChromeState>()->maximized);
    // A move of a maximized window restores it first.
    request_action(world, {WindowAction::Kind::StartDrag});
    EXPECT_FALSE(world.resource<NativeWindowChromeState>()->maximized);
    EXPECT_EQ(world.get<NativeWindowRequests>(window)->maximize, NativeWindowRequests::Maximize::Restore);
    EXPECT_TRUE(world.get<NativeWindowRequests>(window)->move_drag);
    request_action(world, {WindowAction::Kind::Minimize});
    EXPECT_TRUE(world.get<NativeWindowRequests>(window)->minimize);
    // A despawned window is left alone.
    world.despawn(window);
    request_action(world, {WindowAction::Kind::SetMaximized, true});
    EXPECT_FALSE(world.resource<NativeWindowChromeState>()->maximized);
}

}  // namespace
}  // namespace korvane_editor::window_chrome
