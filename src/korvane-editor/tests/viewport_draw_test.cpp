/*
 * Tests how a viewport pane is laid out and drawn. The geometry tests call the pure functions with
 * fixed rectangles. The toolbar and image tests register items or insert resources, draw frames
 * through an EditorHarness, and then read the components left on the view's entity. The test items
 * record their positions in static members, which live as long as the process, so what one test
 * draws stays visible to later ones.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "editor_fixture.hpp"
#include "korvane_editor/viewport/viewport.hpp"
#include "korvane_editor/viewport/viewport_toolbar.hpp"
#include "velor_utils/fatal.hpp"

namespace korvane_editor::viewport {
namespace {

TEST(ViewportGeometry, TheImageRectangleInAPane) {
    const Rect pane{0.0f, 0.0f, 400.0f, 400.0f};
    struct Case {
        ViewportImageScale scale;
        Rect expected;
    };
    // For the 200 x 100 image the first case takes k = min(400 / 200, 400 / 100) = 2, giving 400 x
    // 200, and the free 200 points of height are split into 100 above and 100 below.
    const Case cases[] = {
        {{true, true}, {0.0f, 100.0f, 400.0f, 300.0f}},    // 400 x 200 centred, k = 2
        {{true, false}, {0.0f, 0.0f, 400.0f, 400.0f}},     // stretched
        {{false, true}, {100.0f, 150.0f, 300.0f, 250.0f}}, // 200 x 100 centred
    };
    for (const Case& c : cases) {
        const Rect r = image_rect(pane, 200, 100, c.scale);
        EXPECT_EQ(r.min_x, c.expected.min_x);
        EXPECT_EQ(r.min_y, c.expected.min_y);
        EXPECT_EQ(r.max_x, c.expected.max_x);
        EXPECT_EQ(r.max_y, c.expected.max_y);
    }
    // An image without width gives an empty rectangle at the pane's centre, x = 200, rather than a
    // division by zero.
    const Rect empty = image_rect(pane, 0, 100, {});
    EXPECT_EQ(empty.width(), 0.0f);
    EXPECT_EQ(empty.min_x, 200.0f);

    // The strip is inset by 12 on the left and right. Its height is what the pane leaves after 12
    // points, at most 48: 50 - 12 = 38, while 400 is capped at 48. A pane 10 high has no room, so
    // there is no strip.
    EXPECT_FALSE(toolbar_strip({0.0f, 0.0f, 400.0f, 10.0f}));
    const std::optional<Rect> strip = toolbar_strip({0.0f, 0.0f, 400.0f, 50.0f});
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->height(), 38.0f);
    EXPECT_EQ(strip->min_x, 12.0f);
    EXPECT_EQ(strip->max_x, 388.0f);
    EXPECT_EQ(toolbar_strip({0.0f, 0.0f, 400.0f, 400.0f})->height(), 48.0f);
}

TEST(ViewportGeometry, FittingTheCameraViewport) {
    const CameraViewport hd{0, 0, 1920, 1080, 0.0f, 1.0f};
    // The largest area of the wanted aspect is centred in the old one. For 1.0 the width drops to
    // 1080 and x = (1920 - 1080) / 2 = 420; for 2.0 the height drops to 1920 / 2 = 960 and y =
    // (1080 - 960) / 2 = 60.
    EXPECT_EQ(fit_camera_viewport_aspect(hd, 1.0f), (CameraViewport{420, 0, 1080, 1080, 0.0f, 1.0f}));
    EXPECT_EQ(fit_camera_viewport_aspect(hd, 2.0f), (CameraViewport{0, 60, 1920, 960, 0.0f, 1.0f}));
    for (const float bad : {0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
        // Zero, negative, infinite and NaN aspects leave the viewport as it was.
        EXPECT_EQ(fit_camera_viewport_aspect(hd, bad), hd);
    }
}

// An item of a given width that records where it was drawn.
template <int Width, bool Applies, int Tag = 0>
struct WidthItem final : ViewportToolbarItem {
    // Static, because registration takes a type and the test never holds the item. Each
    // instantiation has its own list; Tag separates items of equal width.
    static inline std::vector<float> lefts;
    std::string_view id() const override { return id_text; }
    bool is_applicable(velor_app::Entity, std::optional<velor_app::Entity> camera,
                       const velor_app::World&) const override {
        last_camera = camera;
        return Applies;
    }
    // A negative Width stands for NaN, which cannot be given as an int argument.
    float width() const override { return Width < 0 ? std::nanf("") : float(Width); }
    void draw(view::ViewId, velor_app::Entity, velor_app::World&) override {
        lefts.push_back(ImGui::GetCursorScreenPos().x);
    }
    static inline std::optional<velor_app::Entity> last_camera;
    // Built from all three arguments so that ids differ between instantiations: `w132`, `w132.1`,
    // `w-1-no`.
    static inline std::string id_text = "w" + std::to_string(Width) + (Applies ? "" : "-no") + (Tag ? "." + std::to_string(Tag) : "");
};

TEST(ViewportToolbar, BoxWidthsAndDuplicateIds) {
    // Boxes are at least 32 wide, and NaN falls back to that minimum too.
    EXPECT_EQ(item_box_width(10.0f), 32.0f);
    EXPECT_EQ(item_box_width(std::nanf("")), 32.0f);
    EXPECT_EQ(item_box_width(132.0f), 132.0f);
    velor_app::App app(false);
    register_viewport_toolbar_item<WidthItem<132, true>>(app);
    try {
        register_viewport_toolbar_item<WidthItem<132, true>>(app);
        FAIL();
    } catch (const velor_utils::FatalError& e) {
        EXPECT_STREQ(e.what(), "failed to register Viewport toolbar item: Viewport toolbar item `w132` is registered");
    }
    EXPECT_EQ(app.world().resource<ViewportToolbarRegistry>()->items.size(), 1u);
}

struct ViewportDrawTest : ::testing::Test {
    testing::EditorHarness editor;
    view::ViewerLayout leaf = testing::viewport_leaf();
    velor_app::Entity view;
    void SetUp() override {
        // The layout must be set before finalize(), which builds the entities looked up below. The
        // copy in the tabs keeps the ViewId of `leaf`, so the lookup by that id works.
        editor.gui().layout = view::ViewerLayout::tabs({leaf});
        editor.finalize();
        view = *editor.ws().state.entities.at(leaf.declaration()->id);
    }
    const velor_app::ChangeTicks* ticks_of_frame() {
        return editor.world().component_ticks<ViewportFrame>(view);
    }
};

TEST_F(ViewportDrawTest, AnUnchangedPaneWritesNothingAndTheRowIs700Wide) {
    register_viewport_toolbar_item<WidthItem<-1, false>>(editor.app);  // skipped: no leading gap
    register_viewport_toolbar_item<WidthItem<132, true>>(editor.app);
    register_viewport_toolbar_item<WidthItem<280, true>>(editor.app);
    register_viewport_toolbar_item<WidthItem<132, true, 1>>(editor.app);
    register_viewport_toolbar_item<WidthItem<132, true, 2>>(editor.app);
    editor.frame();
    const ViewportFrame* frame = editor.world().get<ViewportFrame>(view);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->window, editor.window);
    EXPECT_EQ(frame->aspect_mode, 0);
    EXPECT_FALSE(editor.world().has<ViewportImagePresentation>(view));
    EXPECT_FALSE((WidthItem<-1, false>::last_camera));  // Unbound passes no camera
    const std::vector<float>& a = WidthItem<132, true>::lefts;
    ASSERT_EQ(a.size(), 1u);
    // Items are 8 apart: 132 + 8 = 140 for the second, 140 + 280 + 8 = 428 for the third, 428 +
    // 132 + 8 = 568 for the last, which ends at 700.
    EXPECT_EQ(a[0], frame->rect.min_x + 12.0f);
    EXPECT_EQ((WidthItem<280, true>::lefts[0]), a[0] + 140.0f);
    EXPECT_EQ((WidthItem<132, true, 1>::lefts[0]), a[0] + 428.0f);
    EXPECT_EQ((WidthItem<132, true, 2>::lefts[0]), a[0] + 568.0f);  // the row ends 700 points from its start

    // A copy, as the ticks in the world may move on. The world tick is advanced before the second
    // frame so that a needless write would show as a newer `changed`.
    const velor_app::ChangeTicks before = *ticks_of_frame();
    editor.world().advance_tick();
    editor.frame();
    EXPECT_EQ(ticks_of_frame()->changed, before.changed);
}

TEST_F(ViewportDrawTest, TheBoundImageIsPresentedAndClearedWithIt) {
    const velor_app::Entity camera = editor.world().spawn();
    editor.world().insert(view, ViewportCameraBinding{ViewportCameraBinding::Direct{camera}});
    bool have_image = true;
    int registrations = 0;
    // Captures `have_image` by reference, so the test can withdraw the image between frames
    // without replacing the resource.
    editor.world().insert_resource(ViewportImageSource{[&](const velor_app::World&, velor_app::Entity) {
        return have_image ? std::optional<CameraImage>(CameraImage{{}, 200, 100}) : std::nullopt;
    }});
    editor.world().insert_resource(ViewportUserTextures{[&](const CameraImage&) {
        ++registrations;
        return std::optional<ImTextureID>(reinterpret_cast<ImTextureID>(intptr_t{7}));
    }});
    editor.frame();
    ASSERT_TRUE(editor.world().has<ViewportImagePresentation>(view));
    EXPECT_EQ(editor.world().get<ViewportImagePresentation>(view)->texture, reinterpret_cast<ImTextureID>(intptr_t{7}));
    // No texture registry: the last presentation stays.
    (void)editor.world().take_resource<ViewportUserTextures>();
    editor.frame();
    EXPECT_TRUE(editor.world().has<ViewportImagePresentation>(view));
    // No image: it is cleared.
    have_image = false;
    editor.frame();
    // The texture registry is still absent here, so clearing must not depend on it.
    EXPECT_FALSE(editor.world().has<ViewportImagePresentation>(view));
}

}  // namespace
}  // namespace korvane_editor::viewport
