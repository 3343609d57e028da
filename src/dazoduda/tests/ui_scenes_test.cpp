// The Scenes view's rows over the render settings, drawn in headless ImGui
// frames over a world holding just what each row edits.
#include <gtest/gtest.h>

#include "dazoduda/ui/scenes_view.hpp"
#include "dazoduda/visual/system_camera.hpp"
#include "render_toolkit/app/render_components.hpp"
#include "render_toolkit/render_utils/camera_modes.hpp"
#include "render_toolkit/scene/scene_data.hpp"
#include "render_toolkit/ssao/ssao_settings.hpp"
#include "render_toolkit/visual/visual_config.hpp"
#include "ui_support.hpp"
#include "velor_app/render/simple_env.hpp"

namespace dazoduda::ui::scenes {
namespace {

using render_toolkit::visual::ViewRange;
using render_toolkit::visual::VisualConfig;

// The ImGui context in ui is built before the world and destroyed after it, by member order. The
// closures from body() capture this, so the panel must outlive them and stay where it is; UiFrames
// cannot be copied, and so neither can the panel.
struct ScenesPanel {
    dazoduda_test::UiFrames ui;
    velor_app::World world;
    ScenesPanel() { world.init_resource<KeyframeConfig>(); }
    std::function<void()> body() {
        return [this] { draw_scenes(world); };
    }
    // Clicks the widget; false when it is not drawn.
    bool click(std::initializer_list<const char*> path) {
        // locate() sweeps the pointer over the panel, drawing an unpressed frame at each stop, so
        // a click costs many frames before the press. Whatever a plain frame writes to the world
        // has therefore already happened when the button goes down. The point found is at the
        // widget's left edge, which for a slider means its lowest value.
        const auto at = ui.locate(dazoduda_test::UiFrames::panel_id(path), body());
        if (!at) return false;
        ui.click(at->x, at->y, body());
        return true;
    }
    // The resource is dereferenced unchecked, so a test has to insert a VisualConfig first.
    VisualConfig& config() { return *world.resource_mut<VisualConfig>(); }
};

TEST(ScenesViewRows, ViewRangesEndAtTheSlidersValue) {
    struct Case {
        float v;
        ViewRange range;
    };
    // The range is one unit long and its start is held at zero: 5 gives 4 to 5, while 0.5 gives 0
    // to 0.5 and not -0.5 to 0.5.
    for (const Case& c : {Case{5.0f, {4.0f, 5.0f}}, Case{0.5f, {0.0f, 0.5f}}, Case{200.0f, {199.0f, 200.0f}}}) {
        EXPECT_EQ(view_range_ending_at(c.v), c.range) << c.v;
    }
    ScenesPanel panel;
    VisualConfig config;
    // Two units long on purpose: the frame keeps the end at 42 and moves the start from 40 to 41,
    // so drawing the row is enough to rewrite the stored range.
    config.end_view = {40.0f, 42.0f};
    panel.world.insert_resource(config);
    std::string text = panel.ui.frame(panel.body());
    EXPECT_EQ(text.find("Start View"), std::string::npos) << "unset: left out";
    EXPECT_NE(text.find("End View"), std::string::npos) << text;
    EXPECT_EQ(panel.config().end_view, (ViewRange{41.0f, 42.0f})) << "one unit long after a frame";

    // The slider's left end is its lower bound, 5.
    ASSERT_TRUE(panel.click({"End View", "##view"}));
    EXPECT_EQ(panel.config().end_view, (ViewRange{4.0f, 5.0f}));
    panel.config().start_view = ViewRange{0.0f, 2.0f};
    text = panel.ui.frame(panel.body());
    EXPECT_NE(text.find("Start View"), std::string::npos);
    // Both sliders are named "##view"; the row label hashed in before it keeps their ids apart.
    // This one's lower bound is 0.01, too close to zero for a full unit, so the range starts at 0.
    ASSERT_TRUE(panel.click({"Start View", "##view"}));
    EXPECT_EQ(panel.config().start_view, (ViewRange{0.0f, 0.01f}));
}

TEST(ScenesViewRows, AGroupToggleStoresTheFourBitsAndRecomputesTheCameraLayers) {
    ScenesPanel panel;
    VisualConfig config;
    // Bit n stands for group n: groups 0, 1 and 3 are on and group 2 is off, so the click on Group
    // 2 has exactly one bit to set.
    config.geometry_group_mask = 0b1011;
    panel.world.insert_resource(config);
    panel.world.spawn_with(render_toolkit::scene::SceneMeta{0});
    const velor_app::Entity free =
        panel.world.spawn_with(render_toolkit::render_utils::SystemCamera{}, render_toolkit::app::ViewSettings{});
    const std::string text = panel.ui.frame(panel.body());
    for (const char* label : {"OIT: Off", "Geometry Groups", "Group 0", "Group 3"}) {
        EXPECT_NE(text.find(label), std::string::npos) << label << "\n" << text;
    }
    // Unlike the view ranges, the layers are not rewritten by drawing; they stay unset until a
    // toggle.
    EXPECT_FALSE(panel.world.get<render_toolkit::app::ViewSettings>(free)->layers) << "no click, no recompute";

    ASSERT_TRUE(panel.click({"Group 2"}));
    EXPECT_EQ(panel.config().geometry_group_mask, 0b1111u);
    const auto& layers = panel.world.get<render_toolkit::app::ViewSettings>(free)->layers;
    ASSERT_TRUE(layers);
    EXPECT_EQ(layers->layers(), (std::vector<uint32_t>{0, 1, 2, 3, 8, 9, 10, 11})) << "one world";

    // Bits 0, 4 and 5 are set. The click clears bit 0 and keeps just the low four bits, which
    // leaves 0; a plain flip of bit 0 would have left 0b110000.
    panel.config().geometry_group_mask = 0b110001;
    ASSERT_TRUE(panel.click({"Group 0"}));
    EXPECT_EQ(panel.config().geometry_group_mask, 0u) << "bits above 3 go with the first click";
    // With no group on, the layers are set but empty, which is a different state from the unset
    // one before the first click.
    EXPECT_TRUE(panel.world.get<render_toolkit::app::ViewSettings>(free)->layers->empty());
}

TEST(ScenesViewRows, OcclusionThicknessAndQualityReachEveryOcclusionComponentButNotItsRadius) {
    using render_toolkit::ssao::QualityKind;
    using render_toolkit::ssao::ScreenSpaceAmbientOcclusion;
    ScenesPanel panel;
    VisualConfig config;
    panel.world.insert_resource(config);
    EXPECT_NE(panel.ui.frame(panel.body()).find("SSAO: Off"), std::string::npos);

    panel.config().ssao_enabled = true;
    // Written straight to the resource, not through the slider, to show that a drawn frame alone
    // does not push the value on to the components.
    panel.config().ssao_thickness = 3.0f;
    ScreenSpaceAmbientOcclusion wide;
    // The radius acts as a marker: an edit that replaced the whole component instead of the one
    // field would lose the 4.
    wide.radius = 4.0f;
    const velor_app::Entity a = panel.world.spawn_with(wide), b = panel.world.spawn_with(wide);
    const std::string text = panel.ui.frame(panel.body());
    for (const char* label : {"SSAO Thickness", "SSAO Quality", "High"}) {
        EXPECT_NE(text.find(label), std::string::npos) << label << "\n" << text;
    }
    EXPECT_EQ(panel.world.get<ScreenSpaceAmbientOcclusion>(a)->constant_object_thickness,
              wide.constant_object_thickness)
        << "untouched: nothing copied";

    ASSERT_TRUE(panel.click({"SSAO Thickness", "##slider"}));
    EXPECT_FLOAT_EQ(panel.config().ssao_thickness, 0.001f);
    // Two entities are checked because the edit has to reach each one, not just the first match.
    for (const velor_app::Entity e : {a, b}) {
        EXPECT_FLOAT_EQ(panel.world.get<ScreenSpaceAmbientOcclusion>(e)->constant_object_thickness, 0.001f);
        EXPECT_EQ(panel.world.get<ScreenSpaceAmbientOcclusion>(e)->radius, 4.0f);
    }
    ASSERT_TRUE(panel.click({"##ssao_quality"}));
    // One more frame is drawn with the list open, before its window and position are read from the
    // popup stack.
    panel.ui.frame(panel.body());
    ASSERT_EQ(GImGui->OpenPopupStack.size(), 1u);
    const ImGuiWindow* list = GImGui->OpenPopupStack.back().Window;
    // The middle of the fourth row: the top padding, three whole rows, then half a line of text.
    // With a padding of 8, a font size of 13 and a spacing of 4, that is 8 + 51 + 6.5 = 65.5 below
    // the list's top. Adding or reordering entries above Ultra moves the target.
    const float ultra = list->Pos.y + ImGui::GetStyle().WindowPadding.y + 3.0f * ImGui::GetTextLineHeightWithSpacing() +
                        0.5f * ImGui::GetFontSize();
    panel.ui.click(list->Pos.x + 20.0f, ultra, panel.body());
    EXPECT_EQ(panel.config().ssao_quality.kind, QualityKind::Ultra);
    EXPECT_EQ(panel.world.get<ScreenSpaceAmbientOcclusion>(b)->quality_level.kind, QualityKind::Ultra);
}

TEST(ScenesViewRows, TheGlobalAmbientAndTheOneHeadLightAreEditedInPlace) {
    using render_toolkit::app::AmbientLight;
    using render_toolkit::app::Light3d;
    ScenesPanel panel;
    panel.world.insert_resource(AmbientLight{{{0.2f, 0.3f, 0.4f}, 50.0f}});
    velor_pbr::Light head;
    head.kind = velor_pbr::LightKind::Directional;
    head.intensity = 1000.0f;
    const velor_app::Entity light = panel.world.spawn_with(Light3d{head}, visual::CameraHeadLight{});
    std::string text = panel.ui.frame(panel.body());
    EXPECT_NE(text.find("Ambient"), std::string::npos) << text;
    EXPECT_NE(text.find("Head Light"), std::string::npos) << text;
    // The comparison is exact, so drawing the colour must not round it to 8 bits: 0.3 is 76.5 of
    // 255 and would not survive the trip.
    EXPECT_EQ(panel.world.resource<AmbientLight>()->ambient.color, (std::array<float, 3>{0.2f, 0.3f, 0.4f}));

    ASSERT_TRUE(panel.click({"##ambient_brightness"}));
    EXPECT_EQ(panel.world.resource<AmbientLight>()->ambient.brightness, 0.0f);
    // The slider writes to the light component itself, taking the intensity from 1000 to 0.
    ASSERT_TRUE(panel.click({"##head_light"}));
    EXPECT_EQ(panel.world.get<Light3d>(light)->light.intensity, 0.0f);

    // The simple-environment form keeps the head light's row; two head lights leave it out.
    panel.world.insert_resource(velor_app::render::SimpleEnvConfig{{0.1f, 0.1f, 0.1f, 1.0f}, 100.0f, true});
    // The head light's intensity is already 0 here, so a dark light still keeps its row.
    EXPECT_NE(panel.ui.frame(panel.body()).find("Head Light"), std::string::npos);
    panel.world.spawn_with(Light3d{head}, visual::CameraHeadLight{});
    text = panel.ui.frame(panel.body());
    EXPECT_EQ(text.find("Head Light"), std::string::npos) << text;
}

}  // namespace
}  // namespace dazoduda::ui::scenes
