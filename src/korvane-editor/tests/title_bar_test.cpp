/*
 * Checks the title bar from plain geometry up to a native window. The layout tests pass in
 * rectangles and a made-up text width, so positions can be worked out by hand. The harness tests
 * click and drag in the bar and read what reaches the window's entity: requests for the window
 * layer, next to a shared resource that remembers whether the window is maximized. The chrome
 * tests run the plug-in on a bare app, where the order of adding plug-ins, changing settings and
 * finishing matters. One test opens a GLFW window and is skipped without an X display.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "editor_fixture.hpp"
#include "korvane_editor/title_bar.hpp"
#include "korvane_editor/window_chrome/window_chrome.hpp"
#include "render_toolkit/window/glfw_window.hpp"
#include "render_toolkit/window/window_plugin.hpp"
#include "velor_app/ecs/messages.hpp"
#include "velor_app/window.hpp"

namespace korvane_editor::title_bar {
namespace {

using window_chrome::NativeWindowRequests;

TEST(TitleBarLayout, TheBandLeavesRoomForFramelessButtons) {
    const style::EditorStyle s;
    const Rect content{78.0f, 0.0f, 722.0f, 34.0f};  // 644 wide
    // The band is inset by a quarter of the content width on each side: 644 / 4 = 161.
    const Band native = label_band(content, s, false, true);
    EXPECT_FLOAT_EQ(native.left, 78.0f + 161.0f);
    EXPECT_FLOAT_EQ(native.right, 722.0f - 161.0f);
    const Rect narrow{0.0f, 0.0f, 200.0f, 34.0f};
    // A quarter of 200 would put the edge at 150, but the three buttons need 48 + 42 + 42 = 132,
    // so it moves in to 68. With the last flag off, no such room is kept.
    EXPECT_FLOAT_EQ(label_band(narrow, s, true, true).right, 68.0f);  // 200 - 132, not 150
    EXPECT_FLOAT_EQ(label_band(narrow, s, true, false).right, 150.0f);

    // The buttons are listed from the right edge inwards, starting with the close button.
    const auto buttons = window_buttons(content, s, false);
    EXPECT_EQ(buttons[0].kind, WindowButtonKind::Close);
    EXPECT_FLOAT_EQ(buttons[0].rect.width(), 48.0f);
    EXPECT_FLOAT_EQ(buttons[0].rect.max_x, 722.0f);
    EXPECT_EQ(buttons[1].kind, WindowButtonKind::Maximize);
    EXPECT_FLOAT_EQ(buttons[1].rect.width(), 42.0f);
    EXPECT_EQ(buttons[2].kind, WindowButtonKind::Minimize);
    EXPECT_FLOAT_EQ(buttons[2].rect.width(), 42.0f);
    EXPECT_FLOAT_EQ(buttons[2].rect.min_x, 722.0f - 132.0f);
    // For a maximized window the middle button restores instead.
    EXPECT_EQ(window_buttons(content, s, true)[1].kind, WindowButtonKind::Restore);
}

TEST(TitleBarLayout, ALongPathShowsTheTitleAnEllipsisAndThePathsTail) {
    // Ten points per character makes each width below countable by hand.
    const TextWidth width = [](std::string_view t) { return 10.0f * static_cast<float>(t.size()); };
    const Band band{100.0f, 300.0f};
    // Short: centred as a whole.
    const LabelLayout fits = layout_label("App", std::string("a.xml"), band, width);
    // The title takes 30, the gap 30 and the path 50, together 110. Half of that, 55, is taken
    // from the band's middle at 200.
    EXPECT_FLOAT_EQ(fits.title_x, 200.0f - 55.0f);
    EXPECT_TRUE(fits.document_shown);
    EXPECT_FALSE(fits.ellipsis);
    // Long: from the band's left edge, the ellipsis, then the tail ending at the right edge.
    const LabelLayout elided = layout_label("App", std::string("/very/long/path/to/model.xml"), band, width);
    EXPECT_FLOAT_EQ(elided.title_x, 100.0f);
    // The title starts at 100 and is 30 wide, and a gap of 30 follows. The path's 28 characters
    // need 280, far more than the 140 left up to 300.
    EXPECT_FLOAT_EQ(elided.document_x, 160.0f);
    EXPECT_TRUE(elided.ellipsis);
    EXPECT_TRUE(elided.tail);
    // No room after the title: no document text.
    EXPECT_FALSE(layout_label("A very long title indeed", std::string("x"), band, width).document_shown);
    EXPECT_FALSE(layout_label("App", std::nullopt, band, width).document_shown);
}

struct TitleBarTest : ::testing::Test {
    testing::EditorHarness editor;
    // The window components go in before finalize() and the first frame, so the title bar has a
    // window to work on from the start. The last field of the native info is the maximized state,
    // so the tests begin with a window that is not maximized.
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
    // Requires the component that SetUp inserted; there is no check for a missing one.
    const NativeWindowRequests& requests() { return *editor.world().get<NativeWindowRequests>(editor.window); }
    bool maximized() { return editor.world().resource<window_chrome::NativeWindowChromeState>()->maximized; }
};

TEST_F(TitleBarTest, ADoubleClickInTheLabelBandTogglesMaximize) {
    // The bar is 34 high and its content runs from 78 to 722, so this point is its exact middle.
    editor.click(400.0f, 17.0f);
    editor.click(400.0f, 17.0f);
    // The shared state changes with the action itself, without waiting for a native window to
    // report back.
    EXPECT_TRUE(maximized());
    EXPECT_EQ(requests().maximize, NativeWindowRequests::Maximize::Maximize);
    // Without the pause ImGui could count the next two clicks as the third and fourth of one
    // series, which is not a double click.
    for (int i = 0; i < 30; ++i) editor.frame();  // past the double-click time
    editor.click(400.0f, 17.0f);
    editor.click(400.0f, 17.0f);
    EXPECT_FALSE(maximized());
    EXPECT_EQ(requests().maximize, NativeWindowRequests::Maximize::Restore);
}

TEST_F(TitleBarTest, FramelessButtonsCloseMaximizeAndMinimize) {
    // The setting is changed after the editor is finalized, so another frame has to draw the
    // buttons before they can be clicked.
    editor.world().resource_mut<window_chrome::WindowChrome>()->frameless = true;
    editor.frame();
    // Content right edge: 800 - 78; close is the rightmost 48, then 42, 42.
    editor.click(722.0f - 24.0f, 17.0f);
    EXPECT_TRUE(requests().close);
    // Past the close button's 48 and half of the next 42: 722 - 48 - 21 = 653, the middle of the
    // button from 632 to 674.
    editor.click(722.0f - 48.0f - 21.0f, 17.0f);
    EXPECT_EQ(requests().maximize, NativeWindowRequests::Maximize::Maximize);
    // The first two buttons take 90, so the third runs from 590 to 632 and its middle is 611.
    editor.click(722.0f - 90.0f - 21.0f, 17.0f);
    EXPECT_TRUE(requests().minimize);
}

TEST_F(TitleBarTest, ADragOnTheBackgroundMovesTheWindow) {
    // The plug-in brings the button resource and its messages, so it must be added before the
    // press below.
    editor.app.add_plugin_if_not(std::make_unique<render_toolkit::InputPlugin>());
    // Pressed by hand, because the harness's pointer feeds only the interface. The final check
    // needs a button that is really down.
    editor.world().resource_mut<render_toolkit::MouseButtons>()->press(render_toolkit::MouseButton::Left);
    // A drag on the background asks the window layer to move the window.
    editor.frame(300.0f, 17.0f, 0);
    editor.frame(320.0f, 20.0f, 0);
    editor.frame(340.0f, 22.0f, 0);
    EXPECT_TRUE(requests().move_drag);
    // One synthetic release of the left button (the move swallows the real
    // one) and a request for another frame.
    std::vector<render_toolkit::MouseButtonInput> sent;
    // A cursor of zero reads the messages from the oldest one still kept, so a second release
    // would be seen too.
    uint64_t cursor = 0;
    editor.world().resource<velor_app::Messages<render_toolkit::MouseButtonInput>>()->read(
        cursor, [&](const render_toolkit::MouseButtonInput& m) { sent.push_back(m); });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].button, render_toolkit::MouseButton::Left);
    EXPECT_EQ(sent[0].state, render_toolkit::ButtonState::Released);
    EXPECT_EQ(sent[0].window, editor.window);
    ASSERT_NE(editor.world().resource<velor_app::RepaintRequest>(), nullptr);
    EXPECT_TRUE(editor.world().resource<velor_app::RepaintRequest>()->requested);
    // The synthetic release reaches the button state in the next update. Without it the button
    // would still count as held after the move.
    editor.app.update();
    EXPECT_FALSE(editor.world().resource<render_toolkit::MouseButtons>()->pressed(render_toolkit::MouseButton::Left));
}

}  // namespace
}  // namespace korvane_editor::title_bar

namespace korvane_editor::window_chrome {
namespace {

TEST(WindowChrome, ThePrimaryWindowsFrameFollowsTheChrome) {
    // The expected frames follow two rules. Decorations, title bar and buttons are there unless
    // the chrome is frameless. Full-size content and a transparent bar come with the overlay
    // setting, which also hides the title. The window itself stays opaque in all four cases.
    struct Case {
        bool transparent_titlebar, frameless;
        velor_app::WindowFrameSettings expected;
    };
    using velor_app::CompositeAlphaMode;
    // decorations, transparent, alpha, full-size content, title bar, bar transparent, title, buttons
    const Case cases[] = {
        {true, false, {true, false, CompositeAlphaMode::Opaque, true, true, true, false, true}},
        {true, true, {false, false, CompositeAlphaMode::Opaque, true, false, true, false, false}},
        {false, true, {false, false, CompositeAlphaMode::Opaque, false, false, false, true, false}},
        {false, false, {true, false, CompositeAlphaMode::Opaque, false, true, false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "overlay " << c.transparent_titlebar << " frameless " << c.frameless);
        // The window plug-in's entity, set up when the plug-ins finish, before any native window exists.
        velor_app::App app(false);
        app.add_plugin(std::make_unique<render_toolkit::window::WindowPlugin>(
            render_toolkit::window::WindowSettings{"framed", 320, 200}));
        app.add_plugin(std::make_unique<WindowChromePlugin>());
        *app.world().resource_mut<WindowChrome>() = WindowChrome{c.transparent_titlebar, c.frameless};
        // The chrome is written to the window's frame settings here, so the resource has to be
        // changed after its plug-in is added and before this call.
        app.finish();
        const std::optional<velor_app::Entity> window = render_toolkit::primary_window_entity(app.world());
        ASSERT_TRUE(window);
        EXPECT_EQ(*app.world().get<velor_app::WindowFrameSettings>(*window), c.expected);
    }
    // Two primary windows: neither is touched.
    velor_app::World world;
    world.insert_resource(WindowChrome{true, true});
    // With two primary windows there is no single one to choose, so the function must leave both
    // alone. The chrome is set to frameless and overlay, so a change would show against the
    // default settings.
    for (int i = 0; i < 2; ++i) {
        world.spawn_with(render_toolkit::Window{}, render_toolkit::PrimaryWindow{}, velor_app::WindowFrameSettings{});
    }
    configure_primary_window(world);
    for (const velor_app::Entity w : world.with<velor_app::WindowFrameSettings>()) {
        EXPECT_EQ(*world.get<velor_app::WindowFrameSettings>(w), velor_app::WindowFrameSettings{});
    }
}

// Under a virtual X server: the native window is made with the frame the chrome chose.
TEST(WindowFrame, AFramelessChromeMakesAnUndecoratedOpaqueWindow) {
    // GLFW needs a display to open a window, so a machine without one skips the test instead of
    // failing it.
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
    for (const bool frameless : {true, false}) {
        SCOPED_TRACE(frameless ? "frameless" : "native frame");
        velor_app::App app(false);
        app.add_plugin(std::make_unique<render_toolkit::window::WindowPlugin>(
            render_toolkit::window::WindowSettings{"frame", 160, 120}));
        app.add_plugin(std::make_unique<WindowChromePlugin>());
        // Only this flag changes; the overlay setting keeps its default of true in both rounds.
        app.world().resource_mut<WindowChrome>()->frameless = frameless;
        app.finish();
        const std::optional<velor_app::Entity> entity = render_toolkit::primary_window_entity(app.world());
        // Opened after finish(), so the frame settings already exist. The window must take over
        // the plug-in's entity, or it would miss the frame chosen there.
        auto window = render_toolkit::window::GlfwWindow::open(app, "frame", 160, 120);
        ASSERT_TRUE(window) << window.error();
        EXPECT_EQ(render_toolkit::primary_window_entity(app.world()), entity) << "the plug-in's entity, not a new one";
        EXPECT_EQ((*window)->decorated(), !frameless);
        EXPECT_FALSE((*window)->transparent());
        // The size of the opened window is written to the Window component of that same entity.
        EXPECT_EQ(app.world().get<render_toolkit::Window>(*entity)->physical_width, 160u);
    }
}

TEST(WindowChrome, ActionsAndTheNativeStateOfThePrimaryWindow) {
    velor_app::App app(false);
    app.add_plugin(std::make_unique<WindowChromePlugin>());
    velor_app::World& world = app.world();
    // A move without the button messages registered: no release, an error, nothing else.
    const velor_app::Entity early = world.spawn_with(render_toolkit::Window{}, render_toolkit::PrimaryWindow{},
                                                     NativeWindowRequests{});
    request_action(world, {WindowAction::Kind::StartDrag});
    EXPECT_TRUE(world.get<NativeWindowRequests>(early)->move_drag);
    // Removed so that the next part runs with no primary window, and so that the window spawned
    // later is the only one.
    world.despawn(early);
    // From here on the button messages are registered, so a drag can send its release.
    app.add_plugin(std::make_unique<render_toolkit::InputPlugin>());
    EXPECT_TRUE(world.resource<WindowChrome>()->transparent_titlebar);
    EXPECT_FALSE(world.resource<WindowChrome>()->frameless);
    // Without a primary window every action is ignored.
    request_action(world, {WindowAction::Kind::SetMaximized, true});
    EXPECT_FALSE(world.resource<NativeWindowChromeState>()->maximized);

    const velor_app::Entity window = world.spawn_with(render_toolkit::Window{}, render_toolkit::PrimaryWindow{},
                                                      NativeWindowRequests{}, NativeWindowInfo{"t", true, true});
    // Copies the native info into the shared state, which was false until now; the info's last
    // field says the window is maximized.
    sync_native_window_state(world);
    EXPECT_TRUE(world.resource<NativeWindowChromeState>()->maximized);
    // A move of a maximized window restores it first.
    request_action(world, {WindowAction::Kind::StartDrag});
    EXPECT_FALSE(world.resource<NativeWindowChromeState>()->maximized);
    // One action leaves both requests on the entity, the restore and the move.
    EXPECT_EQ(world.get<NativeWindowRequests>(window)->maximize, NativeWindowRequests::Maximize::Restore);
    EXPECT_TRUE(world.get<NativeWindowRequests>(window)->move_drag);
    uint64_t cursor = 0;
    int releases = 0;
    world.resource<velor_app::Messages<render_toolkit::MouseButtonInput>>()->read(
        cursor, [&](const render_toolkit::MouseButtonInput& m) {
            // The comparison adds one or zero, so only releases meant for this window are counted.
            releases += m.state == render_toolkit::ButtonState::Released && m.window == window;
        });
    // Exactly one, since the drag before the input plug-in was added had nowhere to send its
    // release.
    EXPECT_EQ(releases, 1);
    request_action(world, {WindowAction::Kind::Minimize});
    EXPECT_TRUE(world.get<NativeWindowRequests>(window)->minimize);
    // A despawned window is left alone.
    world.despawn(window);
    request_action(world, {WindowAction::Kind::SetMaximized, true});
    // The state was false after the restore, and with no primary window left the action must not
    // turn it on.
    EXPECT_FALSE(world.resource<NativeWindowChromeState>()->maximized);
}

}  // namespace
}  // namespace korvane_editor::window_chrome
