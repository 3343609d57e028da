#include <gtest/gtest.h>

#include <cstring>

#include "editor_fixture.hpp"
#include "korvane_editor/embedded_fonts.hpp"
#include "korvane_editor/icons.hpp"
#include "velor_app/window.hpp"

#include <imgui_internal.h>

namespace korvane_editor::style {
namespace {

TEST(EditorStyle, SelectionIsStoredPremultipliedAndInstalledStraight) {
    const EditorStyle style;
    EXPECT_EQ(style.selection_bg, (Color32{22, 96, 199, 230}));
    const ImVec4 straight = to_imgui(style.selection_bg);
    // ImGui expects straight alpha, so each stored channel is divided by the alpha: 22 * 255 / 230
    // = 24.4, 96 * 255 / 230 = 106.4 and 199 * 255 / 230 = 220.6, rounded to 24, 106 and 221.
    // Alpha itself stays at 230.
    EXPECT_EQ(std::lround(straight.x * 255), 24);
    EXPECT_EQ(std::lround(straight.y * 255), 106);
    EXPECT_EQ(std::lround(straight.z * 255), 221);
    EXPECT_EQ(std::lround(straight.w * 255), 230);
    EXPECT_EQ(to_imgui_u32(Color32::opaque(20, 20, 20)), IM_COL32(20, 20, 20, 255));
}

TEST(EditorStyle, PluginInstallsTheStyleAndTheSrgbClearColour) {
    velor_app::App app(false);
    app.add_plugin(std::make_unique<EditorStylePlugin>());
    const ClearColor* clear = app.world().resource<ClearColor>();
    ASSERT_NE(clear, nullptr);
    // The channels are plain sRGB fractions: 10 / 255 turns back into the byte 10 with no
    // conversion to linear light.
    EXPECT_EQ(clear->color, (SrgbColor{10.0f / 255.0f, 10.0f / 255.0f, 10.0f / 255.0f, 1.0f}));
    EXPECT_EQ(clear->srgb_bytes(), (std::array<uint8_t, 3>{10, 10, 10}));
    EXPECT_FLOAT_EQ(app.world().resource<EditorStyle>()->tab_bar_height, 28.0f);
}

TEST(EditorStyle, EmbeddedFontsAreTheInterAndDroidFiles) {
    const auto primary = fonts::primary_font(), fallback = fonts::fallback_font();
    // Exact sizes reveal a swapped or shortened font before its content is looked at.
    ASSERT_EQ(primary.size(), 269692u);
    ASSERT_EQ(fallback.size(), 4033420u);
    // An OpenType font with CFF outlines starts with the tag "OTTO", one with TrueType outlines
    // with the version number 1.0, stored as 0, 1, 0, 0.
    EXPECT_EQ(std::memcmp(primary.data(), "OTTO", 4), 0);
    const unsigned char truetype[] = {0, 1, 0, 0};
    EXPECT_EQ(std::memcmp(fallback.data(), truetype, 4), 0);
}

TEST(EditorStyle, FamiliesStartWithInterAndEndWithTheFallback) {
    testing::ImGuiContextGuard imgui;
    const EditorFonts fonts = apply_default_style(EditorStyle{});
    ASSERT_FALSE(fonts.proportional.empty());
    EXPECT_EQ(fonts.proportional.front(), "Inter Medium");
    // The fallback stands last so that it supplies only glyphs the fonts before it lack.
    EXPECT_EQ(fonts.proportional.back(), "Droid Sans Fallback");
    EXPECT_EQ(fonts.monospace.back(), "Droid Sans Fallback");
    EXPECT_EQ(std::count(fonts.monospace.begin(), fonts.monospace.end(), "Inter Medium"), 0);
    // Glyphs the primary font lacks come from the fallback, in both families.
    for (ImFont* font : {fonts.proportional_font, fonts.monospace_font}) {
        ASSERT_NE(font, nullptr);
        EXPECT_NE(font->FindGlyphNoFallback(u'A'), nullptr);
        EXPECT_NE(font->FindGlyphNoFallback(0x2713), nullptr);  // the check mark of the pane menu
    }
    EXPECT_EQ(installed_monospace_font(), fonts.monospace_font);
    // The dark look: square corners, no borders, the editor's spacing.
    const ImGuiStyle& s = ImGui::GetStyle();
    EXPECT_EQ(s.WindowRounding, 0.0f);
    EXPECT_EQ(s.FrameBorderSize, 0.0f);
    EXPECT_EQ(s.ItemSpacing.x, 8.0f);
    EXPECT_EQ(s.IndentSpacing, 14.0f);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_WindowBg]), IM_COL32(30, 30, 30, 255));
}

TEST(Icons, IconsBeyondSixteenBitsDrawThroughStandInsTheAtlasHolds) {
    // These icons lie above U+FFFF and do not fit a 16-bit ImWchar, so each is replaced by a
    // symbol below that limit. The check mark U+2713 fits and passes through unchanged, as does
    // ordinary text.
    EXPECT_EQ(icons::drawable_text("\U0001F50D Find"), "\u2315 Find");
    EXPECT_EQ(icons::drawable_text("Viewport Toolbar \u2713"), "Viewport Toolbar \u2713");
    EXPECT_EQ(icons::drawable_text("\U0001F504\U0001F501"), "\u27F2\u21BB");
    testing::ImGuiContextGuard imgui;
    const EditorFonts fonts = apply_default_style(EditorStyle{});
    const std::string all = icons::drawable_text(
        "\U0001F537\U0001F539\U0001F517\U0001F536\U0001F504\U0001F501\U0001F4F7\U0001F4C2\U0001F4C4\U0001F50D");
    const char* p = all.c_str();
    int glyphs = 0;
    // Walks the text by code point, as ImTextCharFromUtf8 returns the number of bytes it read. The
    // final count of ten shows that every icon became exactly one character, with none dropped or
    // split.
    while (*p) {
        unsigned int c = 0;
        p += ImTextCharFromUtf8(&c, p, nullptr);
        EXPECT_NE(fonts.proportional_font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr) << c;
        ++glyphs;
    }
    EXPECT_EQ(glyphs, 10);
}

TEST(FontCoverage, CodePointsMetInTabTitlesAreAddedByOneRebuild) {
    testing::EditorHarness editor(testing::log_leaf("\u5834\u9762 Scène"));  // "場面 Scène"
    EditorFonts fonts = apply_default_style(EditorStyle{});
    editor.finalize();
    FontCoverage& coverage = *editor.world().resource_mut<FontCoverage>();
    EXPECT_TRUE(coverage.covers(u'è'));
    // The title's Chinese characters are not in the atlas at first, while the accented Latin
    // letter is covered from the start and needs no rebuild.
    EXPECT_EQ(fonts.proportional_font->FindGlyphNoFallback(0x5834), nullptr);
    // Drawing the tab title is what reports its code points, so coverage becomes pending only
    // after this frame.
    editor.frame();
    ASSERT_TRUE(coverage.pending());
    ASSERT_TRUE(coverage.rebuild(EditorStyle{}, fonts));
    EXPECT_FALSE(coverage.rebuild(EditorStyle{}, fonts));  // nothing new: no second rebuild
    EXPECT_NE(fonts.proportional_font->FindGlyphNoFallback(0x5834), nullptr);
    EXPECT_NE(fonts.monospace_font->FindGlyphNoFallback(0x9762), nullptr);
    // Drawing the same title again must not ask for its glyphs a second time, or the atlas would
    // be rebuilt after every frame.
    editor.frame();
    EXPECT_FALSE(coverage.pending());
}

TEST(FontCoverage, NotedNamesAskForAFrameThatDrawsTheirGlyphs) {
    testing::EditorHarness editor(testing::log_leaf("Log"));
    EditorFonts fonts = apply_default_style(EditorStyle{});
    editor.finalize();
    velor_app::World& world = editor.world();
    note_text(world, "Latin only");
    const auto* repaint = world.resource<velor_app::RepaintRequest>();
    // Text that is already covered must not cause a repaint. The resource may be absent
    // altogether, which counts as no request.
    EXPECT_TRUE(repaint == nullptr || !repaint->requested);
    // Greek from the primary font, Chinese from the fallback.
    note_text(world, "\u03a9\u03bc\u03ad\u03b3\u03b1 \u5173\u8282\u4e00");  // "Ωμέγα 关节一"
    // The resource is fetched anew because note_text may have inserted it just now, and the
    // pointer taken above could be null.
    ASSERT_NE(world.resource<velor_app::RepaintRequest>(), nullptr);
    EXPECT_TRUE(world.resource<velor_app::RepaintRequest>()->requested);
    FontCoverage& coverage = *world.resource_mut<FontCoverage>();
    ASSERT_TRUE(coverage.rebuild(EditorStyle{}, fonts));
    for (const ImWchar c : {0x03a9, 0x03ad, 0x5173, 0x4e00}) {
        EXPECT_NE(fonts.proportional_font->FindGlyphNoFallback(c), nullptr) << c;
        EXPECT_NE(fonts.monospace_font->FindGlyphNoFallback(c), nullptr) << c;
    }
}

}  // namespace
}  // namespace korvane_editor::style
