#pragma once
// The user-interface pass of the primary window's Dear ImGui context: the
// host feeds the frame's input, opens an ImGui frame, runs the UiPass
// schedule (where panels draw), renders, then runs the app's update, whose
// post-update UI output set publishes the context's
// answers (wants pointer, over a window, dragging a widget, wants keyboard)
// as the UiContext resource the input gate reads.

#include <string_view>

#include "render_toolkit/input.hpp"
#include "velor_app/app.hpp"

namespace render_toolkit::ui {

inline constexpr std::string_view kUiPassSchedule = "UiPass";

// The answers of the current ImGui context (one must be current).
UiContext read_ui_context();

// Marks the current window as the display's background (an editor's frame
// over the whole display): the pointer over it, off its widgets, is the
// scene's, and a press on its empty space drags nothing.
void mark_background_window();

// Runs the UiPass schedule inside the caller's ImGui frame.
void run_ui_pass(velor_app::App& app);

// Publishes UiContext from the current ImGui context in the post-update UI
// output set; removes it when no context is current.
class UiContextPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "UiContextPlugin"; }
    void build(velor_app::App& app) override;
};

}  // namespace render_toolkit::ui
