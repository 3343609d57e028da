#pragma once
// Whether the simulation runs: the play state and the paused flag of the
// Editor resource, the operations that change them, and the window update
// mode that follows the play state. Each change raises its event
// (korvane_editor/event.hpp); systems holding EditorAppCtrlParams have their
// events raised when their commands are applied, EditorApp's operations
// before they return.

#include <cstdint>
#include <string>
#include <string_view>

#include "korvane_editor/editor_gui.hpp"
#include "korvane_editor/inspector.hpp"
#include "korvane_editor/required_resource.hpp"
#include "velor_app/app.hpp"
#include "velor_app/ecs/commands.hpp"
#include "velor_app/ecs/world.hpp"
#include "velor_app/window.hpp"
#include "velor_utils/result.hpp"

namespace korvane_editor {

enum class PlayState : uint8_t { Playing = 0, Editor = 1 };

// "Playing" or "Editor".
std::string_view to_string(PlayState state);

inline constexpr std::string_view kLogTarget = "korvane_editor::editor";
inline constexpr std::string_view kPlayStateChanged = "Editor play state changed to {}";
inline constexpr std::string_view kPauseStateChanged = "Editor pause state changed to {}";
inline constexpr std::string_view kStoppedPlaying = "Editor stopped playing.";
inline constexpr std::string_view kInvalidCtrlParams = "editor control params should be valid";
inline constexpr std::string_view kEditorType = "korvane_editor::Editor";

// The editor resource: the playback fields, the GUI state (out of the
// resource while a system works on it) and the inspector's controls.
struct Editor {
    PlayState play_state = PlayState::Editor;
    bool paused = false;  // independent of the play state
    std::optional<EditorGui> gui;
    inspector::Inspector inspector;
};

// The window update setting of a play state: continuous while playing,
// reactive in the editor.
velor_app::WindowUpdateSettings update_settings_for(PlayState state);

// Inserts the Editor in its initial state with the matching window update
// setting; raises nothing and logs nothing.
void insert_editor_control(velor_app::World& world, PlayState initial);

// Inserts the editor's playback state in its start state (true: the editor,
// with reactive window updates; false: playing, continuous) unless an Editor
// is there already.
class EditorControlPlugin final : public velor_app::Plugin {
public:
    explicit EditorControlPlugin(bool start_in_editor) : start_in_editor_(start_in_editor) {}
    std::string_view name() const override { return "korvane_editor::EditorControlPlugin"; }
    void build(velor_app::App& app) override;

private:
    bool start_in_editor_;
};

namespace editor {

// The control bundle of a system: the Editor, the window update settings
// and the system's command queue. Events go through the queue.
class EditorAppCtrlParams {
public:
    // Fails with the missing resource ("Resource does not exist"), naming
    // the bundle and its member.
    static velor_utils::Result<EditorAppCtrlParams> from_world(velor_app::World& world,
                                                                velor_app::Commands& commands);

    PlayState play_state() const { return editor_->play_state; }
    bool paused() const { return editor_->paused; }

    void invert_play_state();
    void invert_pause_state();
    // False, and nothing happens, when already in the editor.
    bool stop_play();

private:
    EditorAppCtrlParams(Editor& editor, velor_app::WindowUpdateSettings& window, velor_app::Commands& commands)
        : editor_(&editor), window_settings_(&window), commands_(&commands) {}
    Editor* editor_;
    velor_app::WindowUpdateSettings* window_settings_;
    velor_app::Commands* commands_;
};

// The operations for code that holds the whole world.
struct EditorApp {
    // A single step: false in the editor; otherwise pauses first when
    // running, then raises StepNextFrame. Events are raised at once.
    static bool next_frame(velor_app::World& world);
    // Flips the play state and applies its commands before returning.
    static void invert_play_state(velor_app::World& world);
    // Flips the paused flag and applies its commands before returning.
    static void invert_pause_state(velor_app::World& world);
};

inline constexpr std::string_view kResetLayoutFailed = "failed to reset Viewer layout: {}";

// The editor's top-level GUI of one frame inside `area`: the title bar, the
// toolbar strip (its registry out of the world while it draws), a layout
// reset when asked for, then the docking workspace in what is left.
void draw_gui(const Rect& area, EditorGui& gui, velor_app::World& world);

}  // namespace editor
}  // namespace korvane_editor
