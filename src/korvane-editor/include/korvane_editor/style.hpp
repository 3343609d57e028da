#pragma once
// The editor's fonts, colours and sizes: one resource every editor panel
// reads each frame, and the plug-in that installs it, the renderer's clear
// colour and, on the primary UI context's first pass, the fonts and the dark
// look. Colours are stored premultiplied (the toolkit's 8-bit colours);
// Dear ImGui takes straight alpha, so they are converted where installed.

#include <imgui.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "velor_app/app.hpp"

namespace korvane_editor::style {

struct Color32 {
    uint8_t r = 0, g = 0, b = 0, a = 255;

    static constexpr Color32 opaque(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b, 255}; }
    // Premultiplies a straight-alpha colour, rounding to nearest.
    static constexpr Color32 from_unmultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        auto mul = [a](uint8_t c) { return static_cast<uint8_t>((c * a + 127) / 255); };
        return {mul(r), mul(g), mul(b), a};
    }
    static constexpr Color32 black_alpha(uint8_t a) { return {0, 0, 0, a}; }
    bool operator==(const Color32&) const = default;
};

// The straight-alpha colour Dear ImGui expects.
ImVec4 to_imgui(Color32 premultiplied);
ImU32 to_imgui_u32(Color32 premultiplied);

// A float colour tagged with its colour space; the editor's is sRGB.
struct SrgbColor {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
    bool operator==(const SrgbColor&) const = default;
};

// The renderer's clear colour (resource).
struct ClearColor {
    SrgbColor color;
    // As the renderer's view takes it: 8-bit sRGB.
    std::array<uint8_t, 3> srgb_bytes() const;
};

// The type's name in missing-resource stops.
inline constexpr std::string_view kEditorStyleType = "korvane_editor::style::EditorStyle";

struct EditorStyle {
    std::string_view primary_font = "Inter Medium";
    std::string_view fallback_font = "Droid Sans Fallback";

    Color32 text_noninteractive = Color32::opaque(179, 179, 179);
    Color32 text_inactive = Color32::opaque(214, 214, 214);
    Color32 text_hovered = Color32::opaque(220, 220, 220);
    Color32 text_active = Color32::opaque(255, 255, 255);
    Color32 text_open = Color32::opaque(255, 255, 255);
    Color32 selection_stroke = Color32::opaque(255, 255, 255);
    Color32 text_weak = Color32::opaque(125, 140, 146);
    Color32 hyperlink = Color32::opaque(202, 216, 222);
    Color32 faint_bg = Color32::opaque(23, 23, 23);
    Color32 extreme_bg = Color32::opaque(10, 10, 10);
    Color32 code_bg = Color32::opaque(33, 33, 33);
    Color32 warn_fg = Color32::opaque(255, 122, 12);
    Color32 error_fg = Color32::opaque(171, 1, 22);
    Color32 window_shadow_color = Color32::black_alpha(150);
    Color32 text_cursor_color = Color32::opaque(90, 129, 255);
    Color32 bg_noninteractive = Color32::opaque(13, 13, 13);
    Color32 bg_noninteractive_weak = Color32::opaque(13, 13, 13);
    Color32 border_noninteractive = Color32::opaque(39, 38, 38);
    Color32 bg_inactive = Color32::opaque(39, 38, 38);
    Color32 bg_hovered = Color32::opaque(44, 43, 43);
    Color32 bg_hovered_weak = Color32::opaque(44, 43, 43);
    Color32 bg_active = Color32::opaque(44, 43, 43);
    Color32 bg_active_weak = Color32::opaque(55, 55, 55);
    Color32 bg_open = Color32::opaque(44, 43, 43);
    Color32 bg_open_weak = Color32::opaque(44, 43, 43);
    Color32 selection_bg = Color32::from_unmultiplied(24, 106, 221, 230);
    Color32 window_fill = Color32::opaque(30, 30, 30);
    Color32 panel_fill = Color32::opaque(20, 20, 20);
    Color32 popup_shadow_color = Color32::black_alpha(150);

    Color32 separator_color = Color32::opaque(40, 40, 40);
    float separator_width = 0.5f;
    float panel_margin = 8.0f;
    float tab_bar_height = 28.0f;
    float pane_menu_glyph_size = 16.0f;
    float tab_title_padding = 12.0f;
    float tab_close_spacing = 4.0f;
    float toolbar_width = 40.0f;
    int8_t toolbar_margin = 8;
    float title_bar_height = 34.0f;
    int8_t title_bar_margin_left = 78;
    int8_t title_bar_margin_right = 78;
    float window_border_width = 0.5f;
    float window_button_width = 42.0f;
    float close_button_width = 48.0f;
    float title_label_fraction = 0.5f;
    float window_icon_size = 10.0f;
    float window_icon_stroke = 1.0f;
    float close_icon_inset = 1.5f;
    float maximize_icon_inset = 1.0f;
    float minimize_icon_inset = 1.0f;
    float restore_icon_square = 7.0f;
    ImVec2 restore_icon_back_offset = {2.0f, 0.5f};
    ImVec2 restore_icon_front_offset = {0.5f, 2.0f};
    Color32 log_error_color = Color32::opaque(255, 105, 129);
    Color32 log_warn_color = Color32::opaque(255, 122, 12);
    Color32 log_info_color = Color32::opaque(0, 218, 126);
    Color32 log_debug_color = Color32::opaque(173, 187, 255);
    Color32 log_trace_color = Color32::opaque(174, 194, 202);
    SrgbColor clear_color = {10.0f / 255.0f, 10.0f / 255.0f, 10.0f / 255.0f, 1.0f};

    Color32 neutral_1 = Color32::opaque(160, 160, 160);
    Color32 neutral_2 = Color32::opaque(208, 208, 208);
    Color32 neutral_3 = Color32::opaque(220, 220, 220);
    Color32 neutral_4 = Color32::opaque(232, 232, 232);
    Color32 neutral_5 = Color32::opaque(232, 232, 232);
    Color32 red_accent = Color32::opaque(196, 43, 28);
    float extra_size = 20.0f;
};

// The font families as installed: names in priority order, and the fonts
// built from them at the editor's body size.
struct EditorFonts {
    std::vector<std::string> proportional;
    std::vector<std::string> monospace;
    ImFont* proportional_font = nullptr;
    ImFont* monospace_font = nullptr;
};

// The five widget states' text colours that the panel frame sets from the
// style (Dear ImGui has one text colour: the non-interactive one sets it).
struct WidgetTextColors {
    Color32 noninteractive, inactive, hovered, active, open;
};

class FontCoverage;

// The monospace family's font in the current context's atlas, when the
// editor's fonts are installed there.
ImFont* installed_monospace_font();

// The fonts into the current context's atlas, over the coverage's code
// points (the editor's base ranges when null); outside a frame, before the
// renderer uploads the atlas. Returns the families installed.
EditorFonts install_fonts(const EditorStyle& style, const FontCoverage* coverage = nullptr);

// The code points the atlas holds: Latin, punctuation, arrows, technical
// symbols, shapes, symbols and dingbats, and those drawn text met since.
// Drawing notes its text; between frames the host rebuilds the atlas once
// when something was missing, and uploads it again.
class FontCoverage {
public:
    FontCoverage();
    void note_text(std::string_view utf8);
    bool covers(ImWchar c) const;
    bool pending() const { return !pending_.empty(); }
    // Adds the noted code points and reinstalls the fonts; true when the atlas changed.
    bool rebuild(const EditorStyle& style, EditorFonts& fonts);
    const ImWchar* ranges() const { return ranges_.data(); }

private:
    void flatten();
    std::vector<std::pair<ImWchar, ImWchar>> spans_;
    std::set<ImWchar> added_;
    std::set<ImWchar> pending_;
    std::vector<ImWchar> ranges_;  // zero-terminated pairs, kept alive for the atlas
};
// Text that the UI is to show (names of a model, log lines, file names, tab
// titles, typed characters) into the world's coverage; a code point the atlas
// lacks asks for one more frame, which rebuilds the atlas with it.
void note_text(velor_app::World& world, std::string_view utf8);

// The dark look: colours, rounding, borders and spacing.
void apply_visuals(const EditorStyle& style);
// Both, outside a frame.
EditorFonts apply_default_style(const EditorStyle& style);

// The toolkit's text colour slots for the five widget states.
void push_widget_text_colors(const WidgetTextColors& colors);
void pop_widget_text_colors();

class EditorStylePlugin final : public velor_app::Plugin {
public:
    explicit EditorStylePlugin(EditorStyle style = {}) : style_(style) {}
    std::string_view name() const override { return "EditorStylePlugin"; }
    void build(velor_app::App& app) override;

private:
    EditorStyle style_;
};

}  // namespace korvane_editor::style
