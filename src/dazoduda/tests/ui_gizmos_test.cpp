/*
 * Checks the gizmos panel: which rows it draws and in what order, which rows appear only when
 * their parent option is on, and how the line settings reach the shared gizmo config. The settings
 * live in a world resource that the tests change between headless frames, reading the effect from
 * the next frame's text. Edits to the line style are made with real clicks, and the change tick of
 * the config store shows whether drawing wrote anything.
 */
#include <gtest/gtest.h>

#include "dazoduda/ui/gizmos.hpp"
#include "korvane_editor/view/registry.hpp"
#include "render_toolkit/gizmo_config.hpp"
#include "ui_support.hpp"

namespace dazoduda::ui::gizmos {
namespace {

struct GizmosFrames {
    dazoduda_test::UiFrames ui;
    velor_app::App app{false};
    Gizmos view;
    // The settings resource must be in the world before settings() is called, since that
    // dereferences the lookup without a check.
    GizmosFrames() {
        korvane_editor::view::register_view<Gizmos>(app);
        app.world().init_resource<GizmosSettings>();
    }
    GizmosSettings& settings() { return *app.world().resource_mut<GizmosSettings>(); }
    std::string frame() {
        return ui.frame([this] {
            korvane_editor::view::ViewDrawContext context{
                korvane_editor::view::ViewIdentity::borrowed(Gizmos::kIdentity),
                korvane_editor::view::ViewId::from_raw(1),
                {},
                {},
                app.world()};
            view.draw({0, 0, 700, 850}, context);
        });
    }
};

bool has(const std::string& text, const char* s) { return text.find(s) != std::string::npos; }

TEST(GizmosView, RowsInOrderWithTheirDependentRows) {
    GizmosFrames f;
    std::string text = f.frame();
    // The rows are listed in drawing order, and each search starts where the last one matched.
    // This also tells similar names apart: BVH is looked for only after BoundingVolume, so the
    // earlier BVHColliderAabb cannot stand in for it.
    const char* rows[] = {"Axes",  "Hierachy",   "Contacts", "InitBound",       "BVHColliderAabb",  "BoundingVolume",
                          "BVH",   "BpGrid",     "Velocity", "Camera Frustums", "Dynamic Collider", "Static Collider",
                          "Joint", "Joint Size", "Site",     "Line Width",      "Line Type",        "Solid"};
    size_t at = 0;
    for (const char* row : rows) {
        const size_t found = text.find(row, at);
        ASSERT_NE(found, std::string::npos) << row << "\n" << text;
        at = found;
    }
    EXPECT_FALSE(has(text, "Contact Scale"));
    EXPECT_FALSE(has(text, "Frustum Scale"));
    EXPECT_FALSE(has(text, "ConvexHull"));

    // Each of these switches brings out one row that the first frame must not contain: contacts
    // the contact scale, frustums the frustum scale, static colliders the convex hull row.
    f.settings().draw_contacts = true;
    f.settings().draw_camera_frustums = true;
    f.settings().draw_static_colliders = true;
    text = f.frame();
    EXPECT_TRUE(has(text, "Contact Scale"));
    EXPECT_TRUE(has(text, "Frustum Scale"));
    EXPECT_TRUE(has(text, "ConvexHull"));
    EXPECT_FALSE(f.settings().draw_convex_hulls) << "shown, not switched";
}

TEST(GizmosView, SettingsStartOffWithTheirColours) {
    const GizmosSettings s;
    EXPECT_FALSE(s.draw_joints || s.draw_contacts || s.draw_sites || s.draw_camera_frustums);
    EXPECT_EQ(s.joint_color, (std::array<float, 4>{1.0f, 1.0f, 0.0f, 1.0f}));
    EXPECT_EQ(s.static_collider_color, (std::array<float, 3>{0.991f, 0.199f, 0.292f}));
    EXPECT_EQ(s.contact_scale, 0.1f);
}

TEST(GizmosView, LineTypeDashedStoresItsScalesAndOnlyAnEditMarksTheStore) {
    using render_toolkit::GizmoConfigStore;
    using render_toolkit::GizmoLineStyle;
    // The text always has one decimal, 5.0 and not 5, and is compared again later with what the
    // combo shows.
    EXPECT_EQ(render_toolkit::line_style_text(GizmoLineStyle::dashed(5.0f, 3.0f)),
              "Dashed { gap_scale: 5.0, line_scale: 3.0 }");
    EXPECT_EQ(render_toolkit::line_style_text({GizmoLineStyle::Kind::Dotted}), "Dotted");
    GizmosFrames f;
    const auto store = [&] {
        return f.app.world().resource<GizmoConfigStore>()->config(GizmoConfigStore::kDefaultGroup);
    };
    // The tick is read straight from the resource, without mutable access that could itself count
    // as a change.
    const auto changed = [&] { return f.app.world().resource_ticks<GizmoConfigStore>()->changed; };
    f.frame();
    // Without a new tick here, a write made by the next frame could carry the same tick as before
    // and pass unseen.
    f.app.world().advance_tick();
    const auto before = changed();
    f.frame();
    EXPECT_EQ(changed(), before) << "drawn without an edit";

    const auto body = [&] {
        korvane_editor::view::ViewDrawContext context{korvane_editor::view::ViewIdentity::borrowed(Gizmos::kIdentity),
                                                      korvane_editor::view::ViewId::from_raw(1),
                                                      {},
                                                      {},
                                                      f.app.world()};
        f.view.draw({0, 0, 700, 850}, context);
    };
    const auto pick_dashed = [&] {
        // A fatal assertion returns only from the function it stands in, here the lambda. If one
        // fails, the loop below still goes on to its own check of the style.
        const auto combo = f.ui.locate(dazoduda_test::UiFrames::panel_id({"##line_type"}), body);
        ASSERT_TRUE(combo);
        f.ui.click(combo->x, combo->y, body);
        f.ui.frame(body);
        ASSERT_EQ(GImGui->OpenPopupStack.size(), 1u);
        const ImGuiWindow* list = GImGui->OpenPopupStack.back().Window;
        // Dashed is the third entry, so the point lies two row pitches and half a font height
        // below the padding at the top of the list.
        f.ui.click(list->Pos.x + 20.0f,
                   list->Pos.y + ImGui::GetStyle().WindowPadding.y + 2.0f * ImGui::GetTextLineHeightWithSpacing() +
                       0.5f * ImGui::GetFontSize(),
                   body);
    };
    // The second pass picks Dashed while it is already set, which must leave the same scales in
    // place.
    for (int twice = 0; twice < 2; ++twice) {
        pick_dashed();
        EXPECT_EQ(store()->line_style, GizmoLineStyle::dashed(5.0f, 3.0f)) << twice;
    }
    EXPECT_NE(changed(), before);
    const std::string text = f.frame();
    EXPECT_TRUE(has(text, "Dashed { gap_scale: 5.0, line_scale: 3.0 }")) << text;

    const auto width = f.ui.locate(dazoduda_test::UiFrames::panel_id({"##line_width"}), body);
    ASSERT_TRUE(width);
    // One click on the width row has to reach the store in the same frames, with no app update
    // between. The value expected at the located point is 0.
    f.ui.click(width->x, width->y, body);
    EXPECT_EQ(store()->line_width, 0.0f);
}

}  // namespace
}  // namespace dazoduda::ui::gizmos
