/*
 * Turns an EditorStyle into Dear ImGui state: a font atlas with a proportional and a monospace
 * family, and the global table of colours and sizes. The plugin's build stores the style and the
 * font coverage as resources and hands the window host two callbacks, one that installs the fonts
 * and one that rebuilds them. Text passed to note_text leaves its unknown characters pending in
 * FontCoverage, and the next rebuild adds them to the glyph ranges and fills the atlas again.
 * Since that replaces the fonts, it has to happen between frames.
 */
#include "korvane_editor/style.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "korvane_editor/embedded_fonts.hpp"
#include "render_toolkit/ui/ui_pass.hpp"
#include "render_toolkit/window/frame_host.hpp"
#include "velor_app/window.hpp"
#include "velor_utils/fatal.hpp"

namespace korvane_editor::style {

namespace {
constexpr float kBodyTextSize = 13.0f;
constexpr std::string_view kToolkitFont = "ProggyClean";

// Latin, general punctuation, arrows, technical symbols, shapes, symbols,
// dingbats, supplemental arrows and the miscellaneous symbols and arrows
// (where the icons' stand-ins lie).
constexpr ImWchar kGlyphRanges[] = {0x0020, 0x024F, 0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x25A0, 0x25FF,
                                    0x2600, 0x26FF, 0x2700, 0x27BF, 0x27F0, 0x27FF, 0x2B00, 0x2BFF, 0};

void* font_bytes(std::span<const unsigned char> bytes) {
    // The atlas does not own or write the data (FontDataOwnedByAtlas is false).
    return const_cast<unsigned char*>(bytes.data());
}

ImFontConfig config(const char* name, bool merge) {
    ImFontConfig c;
    c.FontDataOwnedByAtlas = false;
    // In merge mode the atlas adds the glyphs to the font added just before instead of starting a
    // new one, so the order of the calls in add_family matters.
    c.MergeMode = merge;
    c.OversampleH = 1;
    c.OversampleV = 1;
    // Cut to the size of the name field if too long. installed_monospace_font later compares this
    // name.
    std::snprintf(c.Name, sizeof(c.Name), "%s", name);
    return c;
}

// One family: its fonts merged in priority order (a merged font adds only
// glyphs the earlier ones lack).
ImFont* add_family(ImFontAtlas& atlas, bool primary_first, const EditorStyle& style, float size,
                   const ImWchar* kGlyphRanges) {
    // The font that starts the family is the one returned, and the rest merge into it: the primary
    // font when primary_first is set, otherwise the toolkit font. Exactly one font per family is
    // added with merging off.
    ImFont* font = nullptr;
    bool merge = false;
    if (primary_first) {
        ImFontConfig c = config(std::string(style.primary_font).c_str(), false);
        font = atlas.AddFontFromMemoryTTF(font_bytes(fonts::primary_font()),
                                          static_cast<int>(fonts::primary_font().size()), size, &c, kGlyphRanges);
        merge = true;
    }
    ImFontConfig d = config(std::string(kToolkitFont).c_str(), merge);
    // AddFontDefault has no size parameter, so the size has to travel in the config.
    d.SizePixels = size;
    ImFont* toolkit = atlas.AddFontDefault(&d);
    if (!font) font = toolkit;
    ImFontConfig s = config("Symbola", true);
    atlas.AddFontFromMemoryTTF(font_bytes(fonts::symbol_font()), static_cast<int>(fonts::symbol_font().size()), size,
                               &s, kGlyphRanges);
    // The fallback font comes last in both families.
    ImFontConfig f = config(std::string(style.fallback_font).c_str(), true);
    atlas.AddFontFromMemoryTTF(font_bytes(fonts::fallback_font()), static_cast<int>(fonts::fallback_font().size()),
                               size, &f, kGlyphRanges);
    return font;
}

}  // namespace

// The colour components come in multiplied by alpha, while Dear ImGui wants them straight, so each
// is divided by alpha. A red of 64 at alpha 128 becomes round(127.5) = 128, or about 0.5. Alpha 0
// returns early because it would divide by zero, and the cap at 255 holds a component that is
// larger than its alpha.
ImVec4 to_imgui(Color32 c) {
    if (c.a == 0) return ImVec4(0.0f, 0.0f, 0.0f, 0.0f);
    auto straight = [&](uint8_t v) { return std::min(255.0f, std::round(v * 255.0f / c.a)) / 255.0f; };
    return ImVec4(straight(c.r), straight(c.g), straight(c.b), c.a / 255.0f);
}

std::array<uint8_t, 3> ClearColor::srgb_bytes() const {
    // Clamped before the conversion, as a value outside 0..1 would not fit the byte; 0.5 gives
    // 127.5, rounded to 128. Alpha is left out.
    auto byte = [](float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return {byte(color.r), byte(color.g), byte(color.b)};
}

ImU32 to_imgui_u32(Color32 c) { return ImGui::ColorConvertFloat4ToU32(to_imgui(c)); }

void push_widget_text_colors(const WidgetTextColors& colors) {
    // Dear ImGui has one text colour for every widget state: labels (the
    // non-interactive state) set it.
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(colors.noninteractive));
}

// Takes off the single colour that push_widget_text_colors put on, so the two must be called in
// pairs.
void pop_widget_text_colors() { ImGui::PopStyleColor(); }

EditorFonts install_fonts(const EditorStyle& style, const FontCoverage* coverage) {
    // The atlas keeps this pointer and does not copy the ranges, so the coverage must stay alive
    // and unchanged until Build has run.
    const ImWchar* ranges = coverage != nullptr ? coverage->ranges() : kGlyphRanges;
    ImGuiIO& io = ImGui::GetIO();
    // Destroys the fonts installed before. An ImFont pointer taken earlier is invalid from here
    // on, io.FontDefault included, which is why it is set again below.
    io.Fonts->Clear();
    EditorFonts out;
    out.proportional = {std::string(style.primary_font), std::string(kToolkitFont), std::string(style.fallback_font)};
    out.monospace = {std::string(kToolkitFont), std::string(style.fallback_font)};
    out.proportional_font = add_family(*io.Fonts, true, style, kBodyTextSize, ranges);
    out.monospace_font = add_family(*io.Fonts, false, style, kBodyTextSize, ranges);
    io.Fonts->Build();
    io.FontDefault = out.proportional_font;
    return out;
}

ImFont* installed_monospace_font() {
    for (ImFont* font : ImGui::GetIO().Fonts->Fonts) {
        // ConfigData is the first config of a font, the one the others merged into. The
        // proportional family also contains the toolkit font, but starts with the primary one, so
        // the name picks out the monospace family.
        if (font->ConfigData != nullptr && std::string_view(font->ConfigData->Name) == kToolkitFont) return font;
    }
    return nullptr;
}

void apply_visuals(const EditorStyle& style) {
    // Starts from a fresh style with the dark colours, so entries not set below have a defined
    // value and a repeated call gives the same result. The assignment at the end replaces the
    // whole global style, including changes made elsewhere.
    ImGuiStyle s;
    ImGui::StyleColorsDark(&s);
    ImVec4* c = s.Colors;
    c[ImGuiCol_Text] = to_imgui(style.text_noninteractive);
    c[ImGuiCol_TextDisabled] = to_imgui(style.text_weak);
    c[ImGuiCol_WindowBg] = to_imgui(style.window_fill);
    // Transparent, so that a child region shows the fill of the window behind it.
    c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_PopupBg] = to_imgui(style.window_fill);
    c[ImGuiCol_Border] = to_imgui(style.border_noninteractive);
    c[ImGuiCol_BorderShadow] = to_imgui(style.window_shadow_color);
    c[ImGuiCol_FrameBg] = to_imgui(style.bg_inactive);
    c[ImGuiCol_FrameBgHovered] = to_imgui(style.bg_hovered);
    c[ImGuiCol_FrameBgActive] = to_imgui(style.bg_active);
    c[ImGuiCol_TitleBg] = to_imgui(style.window_fill);
    c[ImGuiCol_TitleBgActive] = to_imgui(style.window_fill);
    c[ImGuiCol_MenuBarBg] = to_imgui(style.panel_fill);
    c[ImGuiCol_ScrollbarBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_ScrollbarGrab] = to_imgui(style.bg_inactive);
    c[ImGuiCol_ScrollbarGrabHovered] = to_imgui(style.bg_hovered);
    c[ImGuiCol_ScrollbarGrabActive] = to_imgui(style.bg_active_weak);
    c[ImGuiCol_CheckMark] = to_imgui(style.text_active);
    c[ImGuiCol_SliderGrab] = to_imgui(style.text_inactive);
    c[ImGuiCol_SliderGrabActive] = to_imgui(style.text_active);
    c[ImGuiCol_Button] = to_imgui(style.bg_inactive);
    c[ImGuiCol_ButtonHovered] = to_imgui(style.bg_hovered);
    c[ImGuiCol_ButtonActive] = to_imgui(style.bg_active);
    c[ImGuiCol_Header] = to_imgui(style.selection_bg);
    c[ImGuiCol_HeaderHovered] = to_imgui(style.bg_hovered);
    c[ImGuiCol_HeaderActive] = to_imgui(style.bg_open);
    c[ImGuiCol_Separator] = to_imgui(style.separator_color);
    c[ImGuiCol_TextSelectedBg] = to_imgui(style.selection_bg);
    c[ImGuiCol_NavHighlight] = to_imgui(style.selection_stroke);
    c[ImGuiCol_ModalWindowDimBg] = to_imgui(style.popup_shadow_color);
    s.WindowRounding = s.ChildRounding = s.FrameRounding = s.PopupRounding = 0.0f;
    s.ScrollbarRounding = s.GrabRounding = s.TabRounding = 0.0f;
    s.WindowBorderSize = s.ChildBorderSize = s.PopupBorderSize = s.FrameBorderSize = 0.0f;
    s.ItemSpacing = ImVec2(8.0f, 4.0f);
    // Widgets are at least the interaction height (20) tall.
    s.FramePadding = ImVec2(5.0f, (20.0f - kBodyTextSize) * 0.5f);
    s.WindowPadding = ImVec2(10.0f, 8.0f);
    s.IndentSpacing = 14.0f;
    s.ScrollbarSize = 10.0f;
    s.GrabMinSize = 12.0f;
    s.TouchExtraPadding = ImVec2(0.0f, 0.0f);
    ImGui::GetStyle() = s;
}

FontCoverage::FontCoverage() {
    // The table holds first and last code points in pairs, and a single 0 ends it.
    for (const ImWchar* r = kGlyphRanges; *r != 0; r += 2) spans_.emplace_back(r[0], r[1]);
    flatten();
}

// Rebuilds the zero-terminated list the atlas reads, so it must run after each change to spans_ or
// added_. An added character becomes a range of its own: 0x4E2D is written as 0x4E2D, 0x4E2D.
void FontCoverage::flatten() {
    ranges_.clear();
    for (const auto& [first, last] : spans_) {
        ranges_.push_back(first);
        ranges_.push_back(last);
    }
    for (ImWchar c : added_) {
        ranges_.push_back(c);
        ranges_.push_back(c);
    }
    ranges_.push_back(0);
}

// Tells whether a character has been requested from the atlas, not whether one of the fonts has a
// glyph for it. A character that no font can draw is therefore requested once and not again and
// again.
bool FontCoverage::covers(ImWchar c) const {
    for (const auto& [first, last] : spans_) {
        if (c >= first && c <= last) return true;
    }
    return added_.count(c) != 0;
}

void FontCoverage::note_text(std::string_view utf8) {
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    while (p < end) {
        unsigned int c = 0;
        const int n = ImTextCharFromUtf8(&c, p, end);
        // A decoder that makes no progress would keep this loop running for good.
        if (n <= 0) break;
        p += n;
        // Code points beyond 16 bits do not fit Dear ImGui's ImWchar here.
        if (c >= 0x20 && c <= 0xFFFF && !covers(static_cast<ImWchar>(c))) pending_.insert(static_cast<ImWchar>(c));
    }
}

// Must run outside a frame, because it clears the atlas. The pending characters move to added_
// before flatten, so the new ranges include them and covers() accepts them from then on. Returns
// false, with the atlas untouched, when nothing is pending.
bool FontCoverage::rebuild(const EditorStyle& style, EditorFonts& fonts) {
    if (pending_.empty()) return false;
    added_.insert(pending_.begin(), pending_.end());
    pending_.clear();
    flatten();
    // The old pointers in fonts died with the old atlas contents, so the caller's struct is
    // overwritten.
    fonts = install_fonts(style, this);
    return true;
}

void note_text(velor_app::World& world, std::string_view utf8) {
    FontCoverage* coverage = world.resource_mut<FontCoverage>();
    if (coverage == nullptr) return;
    coverage->note_text(utf8);
    // Asks for another frame, since the new glyphs can only appear after a rebuild, and that
    // happens ahead of a frame.
    if (coverage->pending()) world.init_resource<velor_app::RepaintRequest>().requested = true;
}

EditorFonts apply_default_style(const EditorStyle& style) {
    // Without a coverage the fixed kGlyphRanges are used.
    EditorFonts fonts = install_fonts(style, nullptr);
    apply_visuals(style);
    return fonts;
}

void EditorStylePlugin::build(velor_app::App& app) {
    const ClearColor clear{style_.clear_color};
    app.world().insert_resource(clear);
    app.world().insert_resource(style_);
    app.world().init_resource<FontCoverage>();
    // The window loop: the workspace's viewports draw the cameras over the clear colour, in the editor's fonts.
    app.world().insert_resource(render_toolkit::window::Backdrop{clear.srgb_bytes()});
    app.world().insert_resource(render_toolkit::window::UiFonts{
        [](velor_app::World& world) {
            const EditorStyle* style = world.resource<EditorStyle>();
            world.insert_resource(install_fonts(style != nullptr ? *style : EditorStyle{},
                                                world.resource<FontCoverage>()));
        },
        [](velor_app::World& world) {
            const EditorStyle* style = world.resource<EditorStyle>();
            FontCoverage* coverage = world.resource_mut<FontCoverage>();
            EditorFonts* fonts = world.resource_mut<EditorFonts>();
            // Characters typed since the last frame, before the frame that shows them.
            if (coverage != nullptr && ImGui::GetCurrentContext() != nullptr) {
                // The queue is only read here, not emptied, so the widgets still receive the
                // characters.
                for (const ImWchar c : ImGui::GetIO().InputQueueCharacters) {
                    // Room for a UTF-8 sequence of four bytes and the terminator that ends the
                    // string handed to note_text.
                    char utf8[5] = {};
                    ImTextCharToUtf8(utf8, c);
                    coverage->note_text(utf8);
                }
            }
            // True tells the caller that the atlas was rebuilt. The null checks come first, as
            // rebuild dereferences both the style and the fonts.
            return style != nullptr && coverage != nullptr && fonts != nullptr && coverage->rebuild(*style, *fonts);
        }});
    // The run condition sets this flag as it reads it, so it is true on its first evaluation only.
    // The shared pointer keeps the flag alive after build returns and common to copies of the
    // condition.
    auto ran = std::make_shared<bool>(false);
    app.add_system(
        render_toolkit::ui::kUiPassSchedule, velor_app::kDefaultSet, "korvane_editor::style::apply_default_style",
        [](velor_app::SystemContext& c) {
            const EditorStyle* style = c.world.resource<EditorStyle>();
            if (style == nullptr || ImGui::GetCurrentContext() == nullptr) return;
            // The atlas cannot change inside a frame: the host installs the
            // fonts before its first frame (install_fonts).
            apply_visuals(*style);
        },
        [ran](const velor_app::World&) { return !std::exchange(*ran, true); });
}

}  // namespace korvane_editor::style
