/*
 * Switches the editor between playing and editing, and handles pausing and single steps. The play
 * state and the window update settings are two world resources that change together: playing
 * updates continuously, editing reactively. EditorAppCtrlParams edits both in place and queues the
 * change events, while the toggle wrappers in EditorApp build that bundle, call it and then apply
 * the queue. A world lacking either resource stops the program in those wrappers.
 */
#include "korvane_editor/editor.hpp"

#include <utility>

#include <fmt/format.h>

#include "korvane_editor/event.hpp"
#include "korvane_editor/required_resource.hpp"
#include "velor_log/log.hpp"
#include "velor_utils/fatal.hpp"

namespace korvane_editor {

std::string_view to_string(PlayState state) { return state == PlayState::Playing ? "Playing" : "Editor"; }

velor_app::WindowUpdateSettings update_settings_for(PlayState state) {
    return state == PlayState::Playing ? velor_app::WindowUpdateSettings::continuous()
                                       : velor_app::WindowUpdateSettings::reactive();
}

void insert_editor_control(velor_app::World& world, PlayState initial) {
    Editor editor;
    editor.play_state = initial;
    world.insert_resource(std::move(editor));
    world.insert_resource(update_settings_for(initial));
}

void EditorControlPlugin::build(velor_app::App& app) {
    // An Editor that is already in the world wins: its play state and gui are kept, and
    // start_in_editor_ has no effect.
    if (app.world().has_resource<Editor>()) return;
    insert_editor_control(app.world(), start_in_editor_ ? PlayState::Editor : PlayState::Playing);
}

namespace editor {

namespace {
constexpr std::string_view kBundle = "korvane_editor::editor::EditorAppCtrlParams";

std::string missing(std::string_view member, std::string_view type) {
    return fmt::format("{}: {}::{} ({})", kResourceMissing, kBundle, member, type);
}

EditorAppCtrlParams bundle_or_stop(velor_app::World& world, velor_app::Commands& commands) {
    auto params = EditorAppCtrlParams::from_world(world, commands);
    if (!params) velor_utils::fatal(fmt::format("{}: {}", kInvalidCtrlParams, params.error()));
    return *params;
}
}  // namespace

// Checks both resources before building the bundle, and the error text names the first one
// missing. The bundle then refers to the resources themselves, so its methods change the world
// directly.
velor_utils::Result<EditorAppCtrlParams> EditorAppCtrlParams::from_world(velor_app::World& world,
                                                                          velor_app::Commands& commands) {
    Editor* editor = world.resource_mut<Editor>();
    if (editor == nullptr) return velor_utils::error(missing("editor", "korvane_editor::Editor"));
    auto* window = world.resource_mut<velor_app::WindowUpdateSettings>();
    if (window == nullptr) {
        return velor_utils::error(missing("window_settings", "velor_app::WindowUpdateSettings"));
    }
    return EditorAppCtrlParams(*editor, *window, commands);
}

// The paused flag is left alone, so a session paused before the switch to Editor is still paused
// when play starts again.
void EditorAppCtrlParams::invert_play_state() {
    const PlayState next = editor_->play_state == PlayState::Editor ? PlayState::Playing : PlayState::Editor;
    editor_->play_state = next;
    *window_settings_ = update_settings_for(next);
    commands_->trigger(event::PlayStateChanged{next});
    velor_log::info(kLogTarget, fmt::runtime(kPlayStateChanged), to_string(next));
}

void EditorAppCtrlParams::invert_pause_state() {
    editor_->paused = !editor_->paused;
    commands_->trigger(event::PauseStateChanged{editor_->paused});
    velor_log::info(kLogTarget, fmt::runtime(kPauseStateChanged), editor_->paused);
}

// Returns false and triggers no event when nothing is playing, so a second call in a row changes
// nothing.
bool EditorAppCtrlParams::stop_play() {
    if (editor_->play_state == PlayState::Editor) return false;
    editor_->play_state = PlayState::Editor;
    *window_settings_ = update_settings_for(PlayState::Editor);
    commands_->trigger(event::PlayStateChanged{PlayState::Editor});
    velor_log::info(kLogTarget, fmt::runtime(kStoppedPlaying));
    return true;
}

bool EditorApp::next_frame(velor_app::World& world) {
    Editor* editor = &required_resource_mut<Editor>(world, kEditorType);
    if (editor->play_state != PlayState::Playing) return false;
    // A step implies a pause. From running, PauseStateChanged{true} is triggered first and
    // StepNextFrame second; when already paused, the step event goes out alone.
    if (!editor->paused) {
        editor->paused = true;
        world.trigger(event::PauseStateChanged{true});
    }
    world.trigger(event::StepNextFrame{});
    return true;
}

void EditorApp::invert_play_state(velor_app::World& world) {
    velor_app::Commands commands(world);
    bundle_or_stop(world, commands).invert_play_state();
    // Applied last, once both resources hold their new values, so the queued event matches the
    // state its handlers find.
    commands.apply();
}

void EditorApp::invert_pause_state(velor_app::World& world) {
    velor_app::Commands commands(world);
    bundle_or_stop(world, commands).invert_pause_state();
    commands.apply();
}

}  // namespace editor
}  // namespace korvane_editor
