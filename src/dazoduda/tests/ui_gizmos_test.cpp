#include <gtest/gtest.h>

#include "dazoduda/ui/gizmos.hpp"
#include "korvane_editor/view/registry.hpp"
#include "ui_support.hpp"

namespace dazoduda::ui::gizmos {
namespace {

struct GizmosFrames {
    dazoduda_test::UiFrames ui;
    velor_app::App app{false};
    Gizmos view;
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
    const char* rows[] = {"Axes",  "Hierachy",   "Contacts", "InitBound",       "BVHColliderAabb",  "BoundingVolume",
                          "BVH",   "BpGrid",     "Velocity", "Camera Frustums", "Dynamic Collider", "Static Collider",
                          "Joint", "Joint Size", "Site"};
    size_t at = 0;
    for (const char* row : rows) {
        const size_t found = text.find(row, at);
        ASSERT_NE(found, std::string::npos) << row << "\n" << text;
        at = found;
    }
    EXPECT_FALSE(has(text, "Contact Scale"));
    EXPECT_FALSE(has(text, "Frustum Scale"));
    EXPECT_FALSE(has(text, "ConvexHull"));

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

}  // namespace
}  // namespace dazoduda::ui::gizmos
