/*
 * Drives the editor's play, pause, stop and single-step controls on a small world and checks the
 * state, return value, raised events, log lines and window update mode that follow. A table of
 * transitions feeds one parameterized test, which builds an EditorWorld in the row's start state,
 * runs the row's operation and compares the results. EditorWorld turns events into strings through
 * observers, so their order is checked along with their content. Separate tests cover two
 * operations in a row, the update settings of both play states and the error texts for absent
 * resources.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane_editor/editor.hpp"
#include "korvane_editor/event.hpp"
#include "support/log_capture.hpp"
#include "velor_utils/fatal.hpp"

namespace korvane_editor {
namespace {

using editor::EditorApp;
using editor::EditorAppCtrlParams;
using velor_app::WindowUpdateSettings;

// A world with the editor in (state, paused) and a record of the raised events.
struct EditorWorld {
    velor_app::World world;
    std::vector<std::string> raised;

    // The observers capture `this`, so an EditorWorld has to stay where it was constructed;
    // copying or moving it would leave them writing to the old object.
    EditorWorld(PlayState state, bool paused) {
        insert_editor_control(world, state);
        // Written straight into the resource and before the observers exist, so preparing the
        // start state puts nothing in `raised`.
        world.resource_mut<Editor>()->paused = paused;
        world.add_observer<event::PlayStateChanged>([this](velor_app::World&, const auto& e, auto) {
            raised.push_back("PlayStateChanged(" + std::string(to_string(e.state)) + ")");
        });
        world.add_observer<event::PauseStateChanged>([this](velor_app::World&, const auto& e, auto) {
            raised.push_back(std::string("PauseStateChanged(") + (e.paused ? "true" : "false") + ")");
        });
        // This observer looks at the world at the moment of delivery. "StepNextFrame unpaused"
        // matches no row of the table, so raising the step before setting the pause makes the
        // comparison fail.
        world.add_observer<event::StepNextFrame>(
            [this](velor_app::World& w, const auto&, auto) {
                // A step is only requested once the pause is in place.
                raised.push_back(w.resource<Editor>()->paused ? "StepNextFrame" : "StepNextFrame unpaused");
            });
    }
    // Both accessors dereference unchecked and need their resource to be in the world.
    const Editor& editor() const { return *world.resource<Editor>(); }
    const WindowUpdateSettings& window() const { return *world.resource<WindowUpdateSettings>(); }
};

enum class Op { InvertPlay, InvertPause, StopPlay, NextFrame };

// `raised` and `logged` are compared as whole lists, so an empty one asserts that nothing was
// raised or logged.
struct Transition {
    const char* name;
    PlayState from;
    bool paused;
    Op op;
    PlayState to;
    bool to_paused;
    // The test takes no result from the two invert operations; its variable keeps the initial
    // true, which is why their rows say true.
    bool returned;  // of stop_play and next_frame
    std::vector<std::string> raised;
    std::vector<std::string> logged;
};

// Toggling play or stopping keeps the pause flag: PlayFromEditor goes from (Editor, true) to
// (Playing, true). A step while running pauses first and so raises two events, a step while paused
// raises one, and neither logs anything. In the editor, stop and step are refused: they return
// false and change nothing.
const std::vector<Transition> kTransitions = {
    {"PlayFromEditor", PlayState::Editor, true, Op::InvertPlay, PlayState::Playing, true, true,
     {"PlayStateChanged(Playing)"}, {"Editor play state changed to Playing"}},
    {"EditorFromPlaying", PlayState::Playing, false, Op::InvertPlay, PlayState::Editor, false, true,
     {"PlayStateChanged(Editor)"}, {"Editor play state changed to Editor"}},
    {"PauseWhilePlaying", PlayState::Playing, false, Op::InvertPause, PlayState::Playing, true, true,
     {"PauseStateChanged(true)"}, {"Editor pause state changed to true"}},
    {"PauseInEditor", PlayState::Editor, false, Op::InvertPause, PlayState::Editor, true, true,
     {"PauseStateChanged(true)"}, {"Editor pause state changed to true"}},
    {"StopWhilePlayingPaused", PlayState::Playing, true, Op::StopPlay, PlayState::Editor, true, true,
     {"PlayStateChanged(Editor)"}, {"Editor stopped playing."}},
    {"StopInEditor", PlayState::Editor, false, Op::StopPlay, PlayState::Editor, false, false, {}, {}},
    {"StepWhileRunning", PlayState::Playing, false, Op::NextFrame, PlayState::Playing, true, true,
     {"PauseStateChanged(true)", "StepNextFrame"}, {}},
    {"StepWhilePaused", PlayState::Playing, true, Op::NextFrame, PlayState::Playing, true, true, {"StepNextFrame"}, {}},
    {"StepInEditor", PlayState::Editor, false, Op::NextFrame, PlayState::Editor, false, false, {}, {}},
};

class EditorTransitions : public testing::TestWithParam<Transition> {};

TEST_P(EditorTransitions, ChangeStateRaiseAndLog) {
    const Transition& t = GetParam();
    // Capturing starts before the world is built, so a log line written during setup would count
    // against the row as well.
    velor_log_test::LogCapture log{std::string(kLogTarget)};
    ASSERT_TRUE(log.active());
    EditorWorld w(t.from, t.paused);
    bool returned = true;
    switch (t.op) {
        case Op::InvertPlay: EditorApp::invert_play_state(w.world); break;
        case Op::InvertPause: EditorApp::invert_pause_state(w.world); break;
        case Op::NextFrame: returned = EditorApp::next_frame(w.world); break;
        // stop_play gets its parameters the way a system does and leaves its events in the command
        // queue, so `raised` fills at apply() and not before. The other three operations take the
        // world itself and need no such step.
        case Op::StopPlay: {
            velor_app::Commands commands(w.world);
            returned = EditorAppCtrlParams::from_world(w.world, commands)->stop_play();
            EXPECT_TRUE(w.raised.empty()) << "a system's events wait for its commands";
            commands.apply();
            break;
        }
    }
    EXPECT_EQ(w.editor().play_state, t.to);
    EXPECT_EQ(w.editor().paused, t.to_paused);
    EXPECT_EQ(returned, t.returned);
    EXPECT_EQ(w.raised, t.raised);
    EXPECT_EQ(log.messages(), t.logged);
    // The window update mode follows the play state; pausing leaves it alone.
    EXPECT_EQ(w.window(), update_settings_for(t.op == Op::InvertPause || t.op == Op::NextFrame ? t.from : t.to));
}

// The row's name becomes part of the test name, so it must be unique in the table and hold just
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, EditorTransitions, testing::ValuesIn(kTransitions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EditorControl, TwoPlayTogglesRestoreStateAndWindowWithTwoEventsInOrder) {
    velor_log_test::LogCapture log{std::string(kLogTarget)};
    EditorWorld w(PlayState::Playing, false);
    EditorApp::invert_play_state(w.world);
    EditorApp::invert_play_state(w.world);
    EXPECT_EQ(w.editor().play_state, PlayState::Playing);
    EXPECT_EQ(w.window(), WindowUpdateSettings::continuous());
    EXPECT_EQ(w.raised, (std::vector<std::string>{"PlayStateChanged(Editor)", "PlayStateChanged(Playing)"}));
    EXPECT_EQ(log.messages().size(), 2u);
}

// Table rows start from a fresh world and run one operation, so a pause carried over from one
// operation to the next needs its own test.
TEST(EditorControl, PauseTakenInEditorHoldsWhenPlayResumes) {
    EditorWorld w(PlayState::Editor, false);
    EditorApp::invert_pause_state(w.world);
    EditorApp::invert_play_state(w.world);
    EXPECT_EQ(w.editor().play_state, PlayState::Playing);
    EXPECT_TRUE(w.editor().paused);
}

TEST(EditorControl, UpdateSettingsOfThePlayStates) {
    using std::chrono::nanoseconds;
    const WindowUpdateSettings playing = update_settings_for(PlayState::Playing);
    EXPECT_EQ(playing.focused_mode.kind, velor_app::UpdateMode::Kind::Continuous);
    // A sixtieth of a second in whole nanoseconds: 1,000,000,000 / 60 = 16,666,666.67, rounded up.
    EXPECT_EQ(playing.unfocused_mode.wait, nanoseconds(16'666'667));
    EXPECT_FALSE(playing.unfocused_mode.react_to_device_events);
    const WindowUpdateSettings editing = update_settings_for(PlayState::Editor);
    EXPECT_EQ(editing.focused_mode.kind, velor_app::UpdateMode::Kind::Reactive);
    EXPECT_EQ(editing.focused_mode.wait, std::chrono::seconds(5));
    EXPECT_TRUE(editing.focused_mode.react_to_device_events);
    EXPECT_EQ(editing.unfocused_mode.wait, std::chrono::seconds(60));
    EXPECT_FALSE(editing.unfocused_mode.react_to_device_events);
}

TEST(EditorControl, MissingResourcesAreNamed) {
    velor_app::World world;
    velor_app::Commands commands(world);
    auto params = EditorAppCtrlParams::from_world(world, commands);
    ASSERT_FALSE(params);
    // With both resources absent the error names the editor field, which shows that it is looked
    // up first. Once an Editor is inserted, the next attempt gets as far as window_settings.
    EXPECT_EQ(params.error(),
              "Resource does not exist: korvane_editor::editor::EditorAppCtrlParams::editor (korvane_editor::Editor)");
    world.insert_resource(Editor{});
    EXPECT_EQ(EditorAppCtrlParams::from_world(world, commands).error(),
              "Resource does not exist: korvane_editor::editor::EditorAppCtrlParams::window_settings "
              "(velor_app::WindowUpdateSettings)");
    try {
        EditorApp::invert_play_state(world);
        FAIL() << "no stop";
    } catch (const velor_utils::FatalError& e) {
        // The lookup error comes back here inside a FatalError with a prefix. rfind with position
        // 0 can match at the start only, so a result of 0 means "starts with".
        EXPECT_EQ(std::string(e.what()).rfind("editor control params should be valid: Resource does not exist", 0), 0u)
            << e.what();
    }
    // A new world is needed because the first one holds an Editor by now. next_frame names the
    // bare resource type, without the parameter path seen above.
    velor_app::World empty;
    try {
        (void)EditorApp::next_frame(empty);
        FAIL() << "no stop";
    } catch (const velor_utils::FatalError& e) {
        EXPECT_STREQ(e.what(), "Resource does not exist: korvane_editor::Editor");
    }
}

}  // namespace
}  // namespace korvane_editor
