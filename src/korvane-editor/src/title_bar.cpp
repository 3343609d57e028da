/*
 * Draws the editor's own title bar at the top of an area and returns the height it used, or 0 when
 * the window chrome does not call for one. The geometry comes from plain functions that take
 * rectangles, style and a text measure, while TitleBar::draw gathers the window state, submits the
 * items and paints. The buttons are submitted first, then the background that handles drags and
 * double clicks, then the label and the bottom line. Window changes are not made here but passed
 * on through request_action.
 */
#include "korvane_editor/title_bar.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "korvane_editor/required_resource.hpp"
#include "korvane_editor/window_chrome/window_chrome.hpp"
#include "render_toolkit/input.hpp"
#include "velor_app/window.hpp"

namespace korvane_editor::title_bar {

using window_chrome::WindowAction;

// The band is centred and takes title_label_fraction of the content: a width of 1000 at 0.5 gives
// 250..750. With the editor's own buttons on show its right end also stops short of them. For a
// content of 0..200, with buttons 40 wide and a close button of 50, the end moves from 150 to 70.
Band label_band(const Rect& content, const style::EditorStyle& style, bool frameless, bool windowed) {
    const float margin = content.width() * (1.0f - style.title_label_fraction) / 2.0f;
    float right = content.max_x - margin;
    if (frameless && windowed) {
        right = std::min(right, content.max_x - 2.0f * style.window_button_width - style.close_button_width);
    }
    const float left = std::min(content.min_x + margin, content.max_x);
    // The right end never falls left of the left one, so a narrow window yields a width of 0, on
    // which draw leaves out the label.
    return {left, std::max(right, left)};
}

// Centres the label as a whole if it fits, otherwise starts it at the left edge so that the title
// keeps its beginning. In a band of 100..300, a title of 60, a separator of 10 and a document of
// 80 make 150, so the title starts at 125 and the document at 195.
LabelLayout layout_label(std::string_view title, const std::optional<std::string>& document, const Band& band,
                         const TextWidth& width) {
    LabelLayout out;
    const float title_width = width(title);
    float total = title_width;
    if (document) total += width(kSeparator) + width(*document);
    out.title_x = total > band.width() ? band.left : (band.left + band.right) / 2.0f - total / 2.0f;
    if (!document) return out;
    out.document_x = out.title_x + title_width + width(kSeparator);
    const float available = band.right - out.document_x;
    // Title and separator have used up the band, so the document stays hidden and draw paints no
    // ellipsis either.
    if (available <= 0.0f) return out;
    out.document_shown = true;
    if (width(*document) <= available) return out;
    out.ellipsis = true;
    // The end of the document name is drawn after the ellipsis only if some room is left there.
    out.tail = width(kEllipsis) < available;
    return out;
}

// Placed from the right edge leftwards with shared borders. For a right edge of 800, a close
// button of 50 and others of 40, they cover 750..800, 710..750 and 670..710. label_band reserves
// the same total, so a change to the widths or the number of buttons must be made in both.
std::array<WindowButton, 3> window_buttons(const Rect& content, const style::EditorStyle& style, bool maximized) {
    const float close_left = content.max_x - style.close_button_width;
    const float middle_left = close_left - style.window_button_width;
    const float minimize_left = middle_left - style.window_button_width;
    return {{
        {WindowButtonKind::Close, {close_left, content.min_y, content.max_x, content.max_y}},
        {maximized ? WindowButtonKind::Restore : WindowButtonKind::Maximize,
         {middle_left, content.min_y, close_left, content.max_y}},
        {WindowButtonKind::Minimize, {minimize_left, content.min_y, middle_left, content.max_y}},
    }};
}

namespace {

// Halves alpha along with the colour components, because the components are multiplied by alpha.
// The hue survives and only the opacity drops: 200 at alpha 255 becomes 100 at 128, which to_imgui
// turns back into about 199.
ImU32 faded(style::Color32 color, bool focused) {
    if (focused) return style::to_imgui_u32(color);
    auto scale = [](uint8_t c) { return static_cast<uint8_t>(std::min(255.0, std::floor(c * 0.5 + 0.5))); };
    return style::to_imgui_u32(style::Color32{scale(color.r), scale(color.g), scale(color.b), scale(color.a)});
}

// One window button; true when clicked.
bool window_button(const WindowButton& button, bool focused, const style::EditorStyle& s) {
    const Rect& r = button.rect;
    ImGui::SetCursorScreenPos(ImVec2(r.min_x, r.min_y));
    // The buttons share one label, so the kind is what keeps their ids apart.
    ImGui::PushID(static_cast<int>(button.kind));
    // Dear ImGui does not accept an invisible button of zero size, hence the minimum height.
    const bool clicked = ImGui::InvisibleButton("window_button", ImVec2(r.width(), std::max(1.0f, r.height())));
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* painter = ImGui::GetWindowDrawList();
    if (hovered) {
        // Stops above the separator line that draw paints along the bottom of the bar.
        painter->AddRectFilled(ImVec2(r.min_x, r.min_y), ImVec2(r.max_x, r.max_y - s.separator_width),
                               style::to_imgui_u32(s.bg_hovered_weak));
    }
    const bool white = button.kind == WindowButtonKind::Close && hovered;
    const ImU32 color = faded(white ? style::Color32::opaque(255, 255, 255) : s.text_active, focused);
    const float cx = (r.min_x + r.max_x) / 2.0f, cy = (r.min_y + r.max_y) / 2.0f, h = s.window_icon_size / 2.0f;
    const float L = cx - h, T = cy - h, R = cx + h, B = cy + h, w = s.window_icon_stroke;
    const char* tooltip = "";
    switch (button.kind) {
        case WindowButtonKind::Close: {
            const float i = s.close_icon_inset;
            painter->AddLine(ImVec2(L + i, T + i), ImVec2(R - i, B - i), color, w);
            painter->AddLine(ImVec2(R - i, T + i), ImVec2(L + i, B - i), color, w);
            tooltip = "Close the window";
            break;
        }
        case WindowButtonKind::Maximize: {
            const float i = s.maximize_icon_inset;
            // Moved in by half the stroke on each side, so that a thicker line grows into the icon
            // and not out of it.
            painter->AddRect(ImVec2(L + i + w / 2, T + i + w / 2), ImVec2(R - i - w / 2, B - i - w / 2), color, 0.0f,
                             0, w);
            tooltip = "Maximize window";
            break;
        }
        case WindowButtonKind::Restore: {
            const ImVec2 b = s.restore_icon_back_offset, f = s.restore_icon_front_offset;
            const float q = s.restore_icon_square;
            // The rear square gets only its top and right edges, which makes it look covered by
            // the full outline in front.
            painter->AddLine(ImVec2(L + b.x, T + b.y), ImVec2(L + b.x + q, T + b.y), color, w);
            painter->AddLine(ImVec2(L + b.x + q, T + b.y), ImVec2(L + b.x + q, T + b.y + q), color, w);
            painter->AddRect(ImVec2(L + f.x + w / 2, T + f.y + w / 2), ImVec2(L + f.x + q - w / 2, T + f.y + q - w / 2),
                             color, 0.0f, 0, w);
            tooltip = "Restore window";
            break;
        }
        case WindowButtonKind::Minimize: {
            const float i = s.minimize_icon_inset;
            painter->AddLine(ImVec2(L + i, cy), ImVec2(R - i, cy), color, w);
            tooltip = "Minimize the window";
            break;
        }
    }
    if (hovered) ImGui::SetTooltip("%s", tooltip);
    return clicked;
}

bool inside_band(const ImVec2& p, const Band& band, const Rect& content) {
    return p.x >= band.left && p.x <= band.right && p.y >= content.min_y && p.y <= content.max_y;
}

}  // namespace

float TitleBar::draw(const Rect& area, velor_app::World& world, const std::optional<std::string>& document) {
    const style::EditorStyle s = required_resource<style::EditorStyle>(world, style::kEditorStyleType);
    const window_chrome::WindowChrome* chrome = world.resource<window_chrome::WindowChrome>();
    // Neither flag set means that this bar is not wanted: nothing is drawn and no space is taken.
    if (chrome == nullptr || (!chrome->transparent_titlebar && !chrome->frameless)) return 0.0f;
    const std::optional<velor_app::Entity> entity = render_toolkit::primary_window_entity(world);
    const render_toolkit::Window* window = render_toolkit::primary_window(world);
    if (!entity || window == nullptr) return 0.0f;

    // Everything needed later is copied into the context and the style copy before the first
    // request. The resource pointers are not read again once the world may have changed.
    TitleBarContext context;
    if (const auto* info = world.get<window_chrome::NativeWindowInfo>(*entity)) {
        context.title = info->title;
        context.focused = info->focused;
    }
    const auto* state = world.resource<window_chrome::NativeWindowChromeState>();
    // A missing chrome state counts as not maximized.
    context.maximized = state != nullptr && state->maximized;
    context.frameless = chrome->frameless;
    context.windowed = window->mode == render_toolkit::WindowMode::Windowed;

    const Rect bar{area.min_x, area.min_y, area.max_x, area.min_y + s.title_bar_height};
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->AddRectFilled(ImVec2(bar.min_x, bar.min_y), ImVec2(bar.max_x, bar.max_y),
                           style::to_imgui_u32(s.panel_fill));
    const Rect content{bar.min_x + s.title_bar_margin_left, bar.min_y, bar.max_x - s.title_bar_margin_right,
                       bar.max_y};
    const Band band = label_band(content, s, context.frameless, context.windowed);

    // The buttons first, so that they, not the background under them, take the pointer.
    if (context.windowed && context.frameless) {
        for (const WindowButton& button : window_buttons(content, s, context.maximized)) {
            if (!window_button(button, context.focused, s)) continue;
            switch (button.kind) {
                case WindowButtonKind::Close: window_chrome::request_action(world, {WindowAction::Kind::Close}); break;
                case WindowButtonKind::Restore:
                case WindowButtonKind::Maximize:
                    ImGui::SetMouseCursor(ImGuiMouseCursor_Arrow);
                    // Serves both kinds: the request is for the opposite of the current state.
                    window_chrome::request_action(world, {WindowAction::Kind::SetMaximized, !context.maximized});
                    break;
                case WindowButtonKind::Minimize:
                    window_chrome::request_action(world, {WindowAction::Kind::Minimize});
                    break;
            }
        }
    }
    // The background: drags move the window, a double click toggles maximize.
    ImGui::SetCursorScreenPos(ImVec2(content.min_x, content.min_y));
    ImGui::InvisibleButton("NativeTitleBarBackground",
                           ImVec2(std::max(1.0f, content.width()), std::max(1.0f, content.height())));
    const bool background_hovered = ImGui::IsItemHovered();
    const ImGuiIO& io = ImGui::GetIO();
    if (context.windowed) {
        const bool double_click = ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
        // Tested before the drag, so that the second press of a double click toggles the window
        // and does not also start a move.
        if (double_click && (background_hovered || inside_band(io.MousePos, band, content))) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Arrow);
            window_chrome::request_action(world, {WindowAction::Kind::SetMaximized, !context.maximized});
        } else if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left) &&
                   ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
            // Once per drag: the toolkit's own drag is cancelled here.
            if (context.maximized) ImGui::SetMouseCursor(ImGuiMouseCursor_Arrow);
            window_chrome::request_action(world, {WindowAction::Kind::StartDrag});
            // With no active item the drag test above fails on the next frames, even though the
            // mouse button is still down.
            ImGui::ClearActiveID();
            world.init_resource<velor_app::RepaintRequest>().requested = true;
        }
    }

    if (band.width() > 0.0f) {
        ImFont* font = ImGui::GetFont();
        const float size = ImGui::GetFontSize();
        // Measures with the very font and size used for painting below, as the layout is only
        // right if both agree. The end pointer is passed, so the text needs no terminator.
        auto width = [&](std::string_view t) {
            return font->CalcTextSizeA(size, FLT_MAX, 0.0f, t.data(), t.data() + t.size()).x;
        };
        const LabelLayout layout = layout_label(context.title, document, band, width);
        const ImU32 strong = style::to_imgui_u32(s.text_active);
        const float y = (content.min_y + content.max_y) / 2.0f - size / 2.0f;
        // Cuts off a title that is wider than the band, since layout_label lets it run past the
        // right end.
        painter->PushClipRect(ImVec2(band.left, content.min_y), ImVec2(band.right, content.max_y), true);
        painter->AddText(font, size, ImVec2(layout.title_x, y), strong, context.title.c_str());
        if (document) {
            // The separator and, further down, the ellipsis are passed without an end pointer, so
            // both constants must be null-terminated.
            painter->AddText(font, size, ImVec2(layout.title_x + width(context.title), y), strong, kSeparator.data());
            if (layout.document_shown && !layout.ellipsis) {
                painter->AddText(font, size, ImVec2(layout.document_x, y), strong, document->c_str());
            } else if (layout.ellipsis) {
                painter->AddText(font, size, ImVec2(layout.document_x, y), strong, kEllipsis.data());
                if (layout.tail) {
                    const float clip_left = layout.document_x + width(kEllipsis);
                    painter->PushClipRect(ImVec2(clip_left, content.min_y), ImVec2(band.right, content.max_y), true);
                    // Aligned to the right edge and clipped after the ellipsis, so the end of the
                    // name shows. With a band ending at 300, a name of 200 starts at 100. If
                    // document_x is 170 and the ellipsis is 10 wide, only 180..300 is visible.
                    painter->AddText(font, size, ImVec2(band.right - width(*document), y), strong, document->c_str());
                    painter->PopClipRect();
                }
            }
        }
        painter->PopClipRect();
        // The tooltip gives the label in full, as the painted one may be shortened.
        if (inside_band(io.MousePos, band, content) && background_hovered) {
            const std::string full = document ? context.title + std::string(kSeparator) + *document : context.title;
            ImGui::SetTooltip("%s", full.c_str());
        }
    }

    // Half a line width above the bottom edge, so the whole stroke lies inside the bar.
    const float line_y = bar.max_y - s.separator_width / 2.0f;
    painter->AddLine(ImVec2(bar.min_x, line_y), ImVec2(bar.max_x, line_y), style::to_imgui_u32(s.window_fill),
                     s.separator_width);
    // Leaves the cursor just under the bar, at the height that is returned.
    ImGui::SetCursorScreenPos(ImVec2(area.min_x, bar.max_y));
    return s.title_bar_height;
}

}  // namespace korvane_editor::title_bar
