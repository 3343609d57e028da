#pragma once
// The editor plug-in: installs the editor's registries, style, built-in
// viewport view and two systems: finalize_editor builds the workspace once
// after start-up from the host's layout, main_gui draws it every frame in
// the primary context's UI pass. The editor's GUI state (EditorGui) sits in
// the Editor resource and leaves it while a system works on it.
//
// What the host's application runner and window layer provide: a
// "PostStartup" schedule run once after start-up (finalize_editor), the
// primary context's UI pass (render_toolkit::ui::run_ui_pass, main_gui),
// the fonts installed before the first frame (style::install_fonts) and the
// atlas uploaded again after style::FontCoverage::rebuild, and the reading
// of ClearColor, WindowUpdateSettings and workspace::RepaintRequest.

#include <optional>
#include <string>

#include "korvane_editor/debug_options.hpp"
#include "korvane_editor/editor.hpp"
#include "korvane_editor/editor_gui.hpp"
#include "korvane_editor/inspector.hpp"
#include "korvane_editor/style.hpp"
#include "korvane_editor/workspace/workspace.hpp"
#include "velor_app/app.hpp"

namespace korvane_editor {

inline constexpr std::string_view kEditorLogTarget = "korvane_editor::editor";
inline constexpr std::string_view kMissingGuiDuringFinalize = "missing EditorGui during finalize";
inline constexpr std::string_view kMissingGui = "missing gui";
inline constexpr std::string_view kLayoutNotRegistered = "every default ViewerLayout ViewIdentity should be registered";
inline constexpr std::string_view kCommandWithoutWorkspace =
    "failed to queue a Viewer command without a runtime workspace";
inline constexpr std::string_view kPostStartupSchedule = "PostStartup";

class KorvaneEditorPlugin final : public velor_app::Plugin {
public:
    KorvaneEditorPlugin(view::ViewerLayout layout, style::EditorStyle style, PlayState play_state, bool toolbar_visible,
                        bool debug_view_ids)
        : layout_(std::move(layout)),
          style_(style),
          play_state_(play_state),
          toolbar_visible_(toolbar_visible),
          debug_view_ids_(debug_view_ids) {}
    std::string_view name() const override { return "KorvaneEditorPlugin"; }
    void build(velor_app::App& app) override;

private:
    view::ViewerLayout layout_;
    style::EditorStyle style_;
    PlayState play_state_;
    bool toolbar_visible_;
    bool debug_view_ids_;
};

// The exclusive systems, callable directly (the plug-in schedules them).
void finalize_editor(velor_app::World& world);
void main_gui(velor_app::World& world);

// The editor's frame inside the current ImGui frame: a borderless window
// without background over the whole display with the window border, and
// the top-level drawing (editor::draw_gui) in it.
void draw_editor_window(EditorGui& gui, velor_app::World& world);

}  // namespace korvane_editor
