// The loading overlay: the initial model spawned one frame after the overlay
// first shows, and the dimmed screen with its panel while a scene loads.

#include <imgui.h>

#include <algorithm>
#include <cfloat>

#include "dazoduda/command.hpp"
#include "dazoduda/io/kvr.hpp"
#include "velor_app/ecs/command_error.hpp"
#include "velor_viewer/viewer.hpp"

namespace velor_viewer::viewer {

// Splits the work between a per-frame step, which hands the pending model to a command, and a GUI
// pass, which paints over the workspace. They share the ViewerLoadingOverlay resource, and both
// tolerate its absence. With skip_frame set and a model pending, the first call only clears the
// flag and the second queues the spawn. Neither function changes visible; the drawing also shows
// while SceneLoadingState is Loading, whatever that flag says.
void queue_pending_initial_scene(velor_app::World& world, velor_app::Commands& commands) {
    auto* overlay = world.resource_mut<ViewerLoadingOverlay>();
    if (overlay == nullptr) return;
    if (overlay->skip_frame) {
        overlay->skip_frame = false;
        return;
    }
    if (!overlay->pending_model) return;
    // The command owns the model, so it does not depend on the overlay resource when it runs;
    // mutable lets the body move the model on into the spawn.
    commands.push([model = std::move(*overlay->pending_model)](velor_app::World& w) mutable {
        // One simulated instance at the origin.
        auto spawned = dazoduda::command::spawn_scene_from_model(w, std::move(model), dazoduda::io::SceneLoadingSettings{});
        if (!spawned) velor_app::report_command_error(w, dazoduda::command::kSpawnSceneFromModel, spawned.error());
    });
    // Moving out the value leaves the optional engaged, so without this reset the next frame would
    // queue a moved-from model.
    overlay->pending_model.reset();
}

namespace {

constexpr float kSpinnerSize = 28.0f;
constexpr float kMarginX = 24.0f, kMarginY = 18.0f, kGapAfterSpinner = 10.0f, kGapAfterTitle = 4.0f;
constexpr float kTitleScale = 1.3f;  // the heading

}  // namespace

// Drawn on the foreground so that it lies over every window of the workspace.
void draw_loading_overlay(velor_app::World& world) {
    const auto* overlay = world.resource<ViewerLoadingOverlay>();
    const auto* loading = world.resource<dazoduda::io::SceneLoadingState>();
    const bool visible = overlay != nullptr && overlay->visible;
    if (!visible && (loading == nullptr || *loading != dazoduda::io::SceneLoadingState::Loading)) return;
    // The ImGui calls below need a current context.
    if (ImGui::GetCurrentContext() == nullptr) return;
    ImDrawList* list = ImGui::GetForegroundDrawList();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    list->AddRectFilled(ImVec2(0.0f, 0.0f), display, IM_COL32(10, 16, 24, 168));

    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    // Explicit end pointers bound the text by the view's length; a wrap width of 0 keeps it on one
    // line.
    const ImVec2 title = font->CalcTextSizeA(size * kTitleScale, FLT_MAX, 0.0f, kLoadingTitle.data(),
                                             kLoadingTitle.data() + kLoadingTitle.size());
    const ImVec2 hint = font->CalcTextSizeA(size, FLT_MAX, 0.0f, kLoadingHint.data(),
                                            kLoadingHint.data() + kLoadingHint.size());
    const float inner_w = std::max({kSpinnerSize, title.x, hint.x});
    const float inner_h = kSpinnerSize + kGapAfterSpinner + title.y + kGapAfterTitle + hint.y;
    // Centres the content, then widens it by the margins: display.x 1000 and inner_w 300 give
    // min.x 326 and max.x 674.
    const ImVec2 min((display.x - inner_w) * 0.5f - kMarginX, (display.y - inner_h) * 0.5f - kMarginY);
    const ImVec2 max(min.x + inner_w + 2.0f * kMarginX, min.y + inner_h + 2.0f * kMarginY);
    list->AddRectFilled(min, max, ImGui::GetColorU32(ImGuiCol_WindowBg), ImGui::GetStyle().WindowRounding);
    list->AddRect(min, max, ImGui::GetColorU32(ImGuiCol_Border), ImGui::GetStyle().WindowRounding);

    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    const float centre_x = (min.x + max.x) * 0.5f;
    float y = min.y + kMarginY;
    // A turning three-quarter ring.
    const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    // Radius 12 with a stroke of 3 reaches 13.5, inside the 14 reserved; 4.7 radians is about
    // three quarters of a turn.
    list->PathArcTo(ImVec2(centre_x, y + kSpinnerSize * 0.5f), kSpinnerSize * 0.5f - 2.0f, start, start + 4.7f, 24);
    list->PathStroke(text, 0, 3.0f);
    y += kSpinnerSize + kGapAfterSpinner;
    list->AddText(font, size * kTitleScale, ImVec2(centre_x - title.x * 0.5f, y), text, kLoadingTitle.data(),
                  kLoadingTitle.data() + kLoadingTitle.size());
    // These steps must match the sum in inner_h, or the hint misses the bottom margin.
    y += title.y + kGapAfterTitle;
    list->AddText(font, size, ImVec2(centre_x - hint.x * 0.5f, y), text, kLoadingHint.data(),
                  kLoadingHint.data() + kLoadingHint.size());
}

}  // namespace velor_viewer::viewer
