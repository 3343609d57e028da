/*
 * Provides the base pieces of a view: unique ids, layout trees made of view leaves and tabs,
 * horizontal or vertical containers, and the shared frame in which a view is drawn. draw_raw
 * paints the panel background, opens a scrolling child window and calls the view's own draw() with
 * the area left inside the margin, followed by the inspector controls for the view's identity. The
 * style colors and padding it pushes apply to both and are popped before it returns.
 */
#include "korvane_editor/view/view.hpp"

#include <imgui.h>

#include <atomic>
#include <cmath>
#include <limits>

#include "korvane_editor/inspector.hpp"
#include "korvane_editor/required_resource.hpp"
#include "korvane_editor/style.hpp"
#include "velor_utils/fatal.hpp"
#include "velor_utils/format.hpp"

namespace korvane_editor::view {

// fetch_add returns the old value, so ids run 1, 2, 3 and so on, and two threads never get the
// same one. Reaching the largest 64-bit value, or 0 after a wrap, is fatal because numbers would
// start to repeat.
ViewId ViewId::next() {
    static std::atomic<uint64_t> counter{1};
    const uint64_t value = counter.fetch_add(1, std::memory_order_seq_cst);
    if (value == 0 || value == std::numeric_limits<uint64_t>::max()) velor_utils::fatal(kViewIdExhausted);
    return ViewId(value);
}

std::string ViewIdentity::debug() const { return fmt::format("ViewIdentity({})", velor_utils::format::quoted(text_)); }

namespace {
ViewerLayout container(ViewerLayoutKind::Tag tag, std::vector<ViewerLayout> children) {
    auto kind = std::make_shared<ViewerLayoutKind>();
    kind->tag = tag;
    kind->children = std::move(children);
    return {std::move(kind), {}};
}
}  // namespace

ViewerLayout ViewerLayout::view(ViewDeclaration declaration) {
    auto kind = std::make_shared<ViewerLayoutKind>();
    kind->tag = ViewerLayoutKind::Tag::View;
    kind->view = std::move(declaration);
    return {std::move(kind), {}};
}
ViewerLayout ViewerLayout::tabs(std::vector<ViewerLayout> children) {
    return container(ViewerLayoutKind::Tag::Tabs, std::move(children));
}
ViewerLayout ViewerLayout::horizontal(std::vector<ViewerLayout> children) {
    return container(ViewerLayoutKind::Tag::Horizontal, std::move(children));
}
ViewerLayout ViewerLayout::vertical(std::vector<ViewerLayout> children) {
    return container(ViewerLayoutKind::Tag::Vertical, std::move(children));
}

// Doubles as the test for a leaf: containers and an empty layout give null. The pointer leads into
// the layout's shared kind, so it must not outlive it.
const ViewDeclaration* ViewerLayout::declaration() const {
    return kind && kind->tag == ViewerLayoutKind::Tag::View ? &kind->view : nullptr;
}

std::string View::tab_title(std::string_view base_title, velor_app::Entity, velor_app::World&) const {
    return std::string(base_title);
}

// Rounds and clamps to the int8_t range: 7.5 gives 8, 200 gives 127 and -300 gives -128.
int8_t frame_margin(float panel_margin) {
    const float rounded = std::round(panel_margin);  // halves away from zero
    // Written as a negated comparison so that NaN also ends here; casting NaN to an integer is
    // undefined.
    if (!(rounded >= -128.0f)) return -128;
    if (rounded > 127.0f) return 127;
    return static_cast<int8_t>(rounded);
}

void View::draw_raw(const Rect& area, ViewDrawContext& context) {
    const style::EditorStyle editor_style =
        required_resource<style::EditorStyle>(context.world, style::kEditorStyleType);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->AddRectFilled(ImVec2(area.min_x, area.min_y), ImVec2(area.max_x, area.max_y),
                           style::to_imgui_u32(editor_style.panel_fill));
    style::push_widget_text_colors({editor_style.neutral_1, editor_style.neutral_2, editor_style.neutral_3,
                                    editor_style.neutral_4, editor_style.neutral_5});
    const float margin = frame_margin(editor_style.panel_margin);
    ImGui::SetCursorScreenPos(ImVec2(area.min_x, area.min_y));
    // Has to be pushed before BeginChild, which reads the padding when the window starts. A child
    // without a border ignores the padding unless AlwaysUseWindowPadding is set.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margin, margin));
    const std::string scroll_id = fmt::format("view_scroll_{}", context.id.value());
    if (ImGui::BeginChild(scroll_id.c_str(), ImVec2(area.width(), area.height()), false,
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_AlwaysUseWindowPadding |
                              ImGuiWindowFlags_NoSavedSettings)) {
        // Measured inside the child, after padding: with a margin of 8 and no scrollbar, an area
        // 200 wide leaves 184 for draw().
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        const ImVec2 available = ImGui::GetContentRegionAvail();
        const Rect inner{origin.x, origin.y, origin.x + available.x, origin.y + available.y};
        draw(inner, context);
        inspector::draw_controls(context.identity.text(), context.world);
    }
    // ImGui wants EndChild even when BeginChild returned false, so it stays outside the if.
    ImGui::EndChild();
    ImGui::PopStyleVar();
    style::pop_widget_text_colors();
}

// Index 12 with generation 3 reads "12v3".
std::string entity_text(velor_app::Entity entity) { return fmt::format("{}v{}", entity.index, entity.generation); }

}  // namespace korvane_editor::view
