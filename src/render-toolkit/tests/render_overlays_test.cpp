// What the render plug-in draws beyond the lit scene: the frame's debug
// shapes over the system camera's image, its depth and segmentation modes,
// and drawn entities' visibility ranges (needs a Vulkan device; lavapipe on CI).

#include <gtest/gtest.h>

#include <algorithm>

#include "render_toolkit/app/gizmo_overlay.hpp"
#include "render_toolkit/app/render_plugin.hpp"
#include "render_toolkit/app/segmentation_tag.hpp"
#include "render_toolkit/app/visibility_range.hpp"
#include "render_toolkit/gizmo_config.hpp"
#include "render_toolkit/gizmos.hpp"
#include "render_toolkit/render_utils/camera_mode_command.hpp"
#include "velor_app/asset/assets.hpp"
#include "velor_pbr/outputs/id_depth.hpp"
#include "velor_pbr/primitives.hpp"
#include "rendered_app.hpp"
#include "support/log_capture.hpp"

namespace render_toolkit::app {
namespace {

using velor_app::Entity;
using velor_app::asset::Assets;
using velor_app::material::MeshMaterial;
using Pixel = std::array<uint8_t, 4>;

constexpr Pixel kBlack{0, 0, 0, 255};
constexpr std::array<float, 4> kRedShape{1.0f, 0.0f, 0.0f, 1.0f};

// The test app's camera as the system camera (57.9 pixels per unit at depth 1).
struct OverlayApp : RenderedApp {
    OverlayApp() {
        app.add_plugin(std::make_unique<render_utils::CameraRenderModePlugin>());
        app.world().init_resource<Gizmos>();
        world().insert(camera, render_utils::SystemCamera{});
    }
    Entity spawn_box(Vec3 at, uint32_t tag) {
        const Entity box = spawn_red_box(at);
        world().insert(box, SegmentationTag{tag});
        return box;
    }
    velor_pbr::RenderedImage frame(Entity of) { return drawn(of); }
    velor_pbr::RenderedImage frame() { return frame(camera); }
    void switch_mode(uint8_t mode, uint8_t key) { render_utils::SwitchCameraRenderModeCmd{key, mode}.apply(world()); }
};

// The shapes a system records each update, as the viewer's gizmo systems do.
void record_each_update(OverlayApp& scene, std::shared_ptr<Gizmos> shapes) {
    scene.app.add_system(velor_app::schedules::kUpdate, velor_app::kDefaultSet, "record_shapes",
                         [shapes](velor_app::SystemContext& c) {
                             Gizmos& out = *c.world.resource_mut<Gizmos>();
                             for (const Line& l : shapes->lines) out.line(l);
                             for (const WireCuboid& b : shapes->cuboids) out.cuboid(b);
                         });
}

TEST(GizmoOverlay, ARecordedLineAndBoxShowAtTheirProjectionsOnlyWhileRecorded) {
    OverlayApp scene;
    // A plain camera beside the system camera sees no debug shapes.
    const Entity plain = scene.world().spawn_with(
        Camera{true, RenderTargetInfo{64, 48, 1.0f, std::nullopt}}, Transform{Vec3{{0.0f, 0.0f, 3.0f}}},
        Projection{PerspectiveProjection{0.785398f, 64.0f / 48.0f, 0.1f, 100.0f}},
        ViewSettings{.clear_color = {kClear[0], kClear[1], kClear[2]}});
    auto shapes = std::make_shared<Gizmos>();
    record_each_update(scene, shapes);

    // A line of 1 at depth 3: x from 22.3 to 41.7 on row 24, two pixels wide.
    shapes->line({Vec3{{-0.5f, 0.0f, 0.0f}}, Vec3{{0.5f, 0.0f, 0.0f}}, kRedShape});
    const velor_pbr::RenderedImage lined = scene.frame();
    for (uint32_t x : {24u, 32u, 40u}) EXPECT_EQ(lined.pixel(x, 24), kRed) << x;
    for (uint32_t x : {18u, 46u}) EXPECT_EQ(lined.pixel(x, 24), kClear) << x;
    EXPECT_EQ(lined.pixel(32, 30), kClear);
    EXPECT_EQ(scene.frame(plain).pixel(32, 24), kClear);

    // A unit box at the origin: its near top edge at depth 2.5 on row 12.4, the far one at 3.5 on row 15.7.
    shapes->clear();
    shapes->cuboid({Vec3::zero(), Quat::identity(), Vec3{{0.5f, 0.5f, 0.5f}}, kRedShape});
    const velor_pbr::RenderedImage boxed = scene.frame();
    EXPECT_EQ(boxed.pixel(32, 12), kRed);
    EXPECT_EQ(boxed.pixel(32, 15), kRed);
    EXPECT_EQ(boxed.pixel(32, 24), kClear);  // the line is no longer recorded
    EXPECT_EQ(boxed.pixel(32, 5), kClear);

    shapes->clear();
    const velor_pbr::RenderedImage cleared = scene.frame();
    EXPECT_EQ(cleared.pixel(32, 12), kClear);
    EXPECT_EQ(cleared.pixel(32, 24), kClear);
}

TEST(GizmoOverlay, TheDefaultGroupsWidthAndDashesShapeTheLine) {
    OverlayApp scene;
    auto shapes = std::make_shared<Gizmos>();
    record_each_update(scene, shapes);
    shapes->line({Vec3{{-0.5f, 0.0f, 0.0f}}, Vec3{{0.5f, 0.0f, 0.0f}}, kRedShape});
    auto& store = scene.world().init_resource<GizmoConfigStore>();
    store.groups[std::string(GizmoConfigStore::kDefaultGroup)] = GizmoConfig{6.0f, GizmoLineStyle{}};
    const velor_pbr::RenderedImage wide = scene.frame();
    EXPECT_EQ(wide.pixel(32, 21), kRed);  // rows 21 to 26
    EXPECT_EQ(wide.pixel(32, 26), kRed);
    EXPECT_EQ(wide.pixel(32, 19), kClear);

    // Dashes of 1 width, gaps of 2 widths (width 2): on for 2 pixels of every 6 from the line's start.
    store.groups[std::string(GizmoConfigStore::kDefaultGroup)] = GizmoConfig{2.0f, GizmoLineStyle::dashed(2.0f, 1.0f)};
    const velor_pbr::RenderedImage dashed = scene.frame();
    int red = 0, clear = 0;
    for (uint32_t x = 23; x <= 41; ++x) (dashed.pixel(x, 24) == kRed ? red : clear) += 1;
    EXPECT_GT(red, 3);
    EXPECT_GT(clear, 6);
}

// Over a black 64x48 image from a camera at the origin looking down -Z.
TEST(GizmoOverlay, ShapesProjectThroughTheCameraClippedAtItsNearPlaneAndBlendedByAlpha) {
    velor_pbr::Camera eye;
    eye.fovy = 0.785398f;
    eye.near = 0.1f;
    const auto blank = [] {
        velor_pbr::RenderedImage image{64, 48, std::vector<uint8_t>(64 * 48 * 4, 0)};
        for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
        return image;
    };
    const GizmoConfig thin{1.0f, GizmoLineStyle{}};

    // A sphere of 0.5 at depth 3: its circle facing the camera has a radius of 9.7 pixels,
    // its other two circles are seen edge on, through the centre.
    Gizmos sphere;
    sphere.sphere({Vec3{{0.0f, 0.0f, -3.0f}}, Quat::identity(), 0.5f, kRedShape, 32});
    velor_pbr::RenderedImage drawn = blank();
    draw_gizmo_overlay(drawn, eye, sphere, thin);
    EXPECT_EQ(drawn.pixel(41, 24), kRed);
    EXPECT_EQ(drawn.pixel(32, 14), kRed);
    EXPECT_EQ(drawn.pixel(32, 24), kRed);
    EXPECT_EQ(drawn.pixel(36, 20), kBlack) << "inside, off every circle";
    EXPECT_EQ(drawn.pixel(46, 24), kBlack) << "outside";

    // A line from in front to behind the camera: only its front part, from x = 61 out of the right edge.
    Gizmos crossing;
    crossing.line({Vec3{{1.0f, 0.0f, -2.0f}}, Vec3{{1.0f, 0.0f, 2.0f}}, kRedShape});
    drawn = blank();
    draw_gizmo_overlay(drawn, eye, crossing, thin);
    EXPECT_EQ(drawn.pixel(63, 24), kRed);
    for (uint32_t x = 0; x < 58; ++x) EXPECT_EQ(drawn.pixel(x, 24), kBlack) << x << ": a point behind, mirrored";
    // Grazing the near plane far to the side: its end lies 10^6 pixels off, its start is still drawn.
    crossing.lines = {{Vec3{{0.0f, 0.1f, -3.0f}}, Vec3{{1000.0f, 0.1f, -0.1001f}}, kRedShape}};
    drawn = blank();
    draw_gizmo_overlay(drawn, eye, crossing, thin);
    EXPECT_EQ(drawn.pixel(34, 22), kRed);
    // Wholly behind: nothing.
    crossing.lines = {{Vec3{{0.0f, 0.0f, 1.0f}}, Vec3{{0.5f, 0.0f, 2.0f}}, kRedShape}};
    drawn = blank();
    draw_gizmo_overlay(drawn, eye, crossing, thin);
    EXPECT_EQ(drawn.rgba, blank().rgba);

    // Half transparent over black: half the colour. An arrow draws its shaft.
    Gizmos faint;
    faint.arrow({Vec3{{-0.5f, 0.0f, -3.0f}}, Vec3{{0.5f, 0.0f, -3.0f}}, {1.0f, 1.0f, 1.0f, 0.5f}});
    drawn = blank();
    draw_gizmo_overlay(drawn, eye, faint, thin);
    EXPECT_EQ(drawn.pixel(28, 24), (Pixel{128, 128, 128, 255}));
}

// Two boxes: the left one nearer (depth 3), the right one farther (depth 5).
struct TwoBoxes {
    OverlayApp scene;
    TwoBoxes() {
        scene.spawn_box(Vec3{{-0.8f, 0.0f, 0.0f}}, 0);
        scene.spawn_box(Vec3{{0.8f, 0.0f, -2.0f}}, 1);
    }
    static constexpr uint32_t kNear = 17, kFar = 41, kRow = 24;
};

TEST(CameraRenderModes, DepthAndSegmentationReplaceTheSystemCamerasColourUntilSwitchedBack) {
    TwoBoxes boxes;
    OverlayApp& scene = boxes.scene;
    // A debug line across the top rows: over colour, not in the products.
    auto shapes = std::make_shared<Gizmos>();
    shapes->line({Vec3{{-1.0f, 1.0f, 0.0f}}, Vec3{{1.0f, 1.0f, 0.0f}}, kRedShape});
    record_each_update(scene, shapes);
    constexpr uint32_t kLineRow = 5;  // 24 - 57.9 / 3
    const velor_pbr::RenderedImage colour = scene.frame();
    EXPECT_EQ(colour.pixel(TwoBoxes::kNear, TwoBoxes::kRow), kRed);
    EXPECT_EQ(colour.pixel(TwoBoxes::kFar, TwoBoxes::kRow), kRed);
    EXPECT_EQ(colour.pixel(32, kLineRow), kRed);

    // Depth: the distances seen stretched over red, the nearer box brighter by far, the farther one not black.
    scene.switch_mode(render_utils::kModeDepth, render_utils::kResolvePlain);
    const velor_pbr::RenderedImage depth = scene.frame();
    const Pixel near_box = depth.pixel(TwoBoxes::kNear, TwoBoxes::kRow);
    const Pixel far_box = depth.pixel(TwoBoxes::kFar, TwoBoxes::kRow);
    EXPECT_EQ(depth.pixel(0, 0), kBlack);
    EXPECT_EQ(depth.pixel(32, kLineRow), kBlack);
    EXPECT_GE(far_box[0], 64);
    EXPECT_GT(near_box[0], far_box[0] + 100);
    EXPECT_EQ(near_box[1], 0);
    EXPECT_EQ(near_box[2], 0);

    // Segmentation, colour-coded: each box one flat colour of its id, distinct; background black.
    scene.switch_mode(render_utils::kModeSegmentation, render_utils::kResolveColorful);
    const velor_pbr::RenderedImage ids = scene.frame();
    using velor_pbr::outputs::SegmentationKey;
    const Pixel first = velor_pbr::outputs::segmentation_color(1, SegmentationKey::Colourful);
    const Pixel second = velor_pbr::outputs::segmentation_color(2, SegmentationKey::Colourful);
    EXPECT_NE(first, second);
    for (uint32_t dx : {0u, 2u}) {
        EXPECT_EQ(ids.pixel(TwoBoxes::kNear + dx, TwoBoxes::kRow + dx), first);
        EXPECT_EQ(ids.pixel(TwoBoxes::kFar + dx, TwoBoxes::kRow - dx), second);
    }
    EXPECT_EQ(ids.pixel(0, 0), kBlack);
    EXPECT_EQ(ids.pixel(32, kLineRow), kBlack);

    scene.switch_mode(render_utils::kModeColor, render_utils::kResolvePlain);
    const velor_pbr::RenderedImage back = scene.frame();
    EXPECT_EQ(back.pixel(TwoBoxes::kNear, TwoBoxes::kRow), kRed);
    EXPECT_EQ(back.pixel(0, 0), kClear);
    EXPECT_EQ(back.pixel(32, kLineRow), kRed);
}

// The render plug-in's reports from before the first test on, kept over
// repeats (and never released: the process's log outlives the tests): a
// warning given once a process is counted whichever test drew it first.
class ProcessLog : public ::testing::Environment {
public:
    void SetUp() override {
        if (capture_ == nullptr) capture_ = new velor_log_test::LogCapture{"render_toolkit::app::render"};
    }
    static const velor_log_test::LogCapture& capture() { return *capture_; }

private:
    static inline velor_log_test::LogCapture* capture_ = nullptr;
};
[[maybe_unused]] const ::testing::Environment* const kProcessLog =
    ::testing::AddGlobalTestEnvironment(new ProcessLog);

// Colour with depth is a batched cameras' mode: an ordinary camera in it
// shows its colour image, and the process says so once.
TEST(CameraRenderModes, RgbDepthShowsTheColourImageAndIsReportedOnce) {
    const velor_log_test::LogCapture& log = ProcessLog::capture();
    TwoBoxes boxes;
    OverlayApp& scene = boxes.scene;
    scene.frame();  // the system camera learns its target's size
    scene.switch_mode(render_utils::kModeRgbDepth, render_utils::kResolvePlain);
    for (int frame = 0; frame < 2; ++frame) {
        const velor_pbr::RenderedImage image = scene.frame();
        EXPECT_EQ(image.pixel(TwoBoxes::kNear, TwoBoxes::kRow), kRed);
        EXPECT_EQ(image.pixel(0, 0), kClear);
    }
    if (log.active()) {
        const auto messages = log.messages();
        EXPECT_EQ(std::count(messages.begin(), messages.end(),
                             "[post_resolve_pass] CameraRenderMode::RgbDepth is not supported for resolving"),
                  1);
    }
}

TEST(VisibilityRanges, EachCameraShowsAnEntityOnlyWithinItsRange) {
    struct Case {
        const char* name;
        VisibilityRange range;
        bool near_shown;  // seen from 3
        bool far_shown;   // seen from 8
    };
    const Case cases[] = {
        {"within", {{0.01f, 0.01f}, {9.0f, 10.0f}}, true, true},
        {"beyond the end", {{0.01f, 0.01f}, {4.0f, 5.0f}}, true, false},
        {"inside the end margin", {{0.01f, 0.01f}, {7.5f, 8.5f}}, true, true},
        {"before the start", {{4.0f, 4.5f}, {9.0f, 10.0f}}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayApp scene;
        const Entity far = scene.world().spawn_with(
            Camera{true, RenderTargetInfo{64, 48, 1.0f, std::nullopt}}, Transform{Vec3{{0.0f, 0.0f, 8.0f}}},
            Projection{PerspectiveProjection{0.785398f, 64.0f / 48.0f, 0.1f, 100.0f}},
            ViewSettings{.clear_color = {kClear[0], kClear[1], kClear[2]}});
        const Entity box = scene.spawn_box(Vec3::zero(), 0);
        scene.world().insert(box, c.range);
        const velor_pbr::RenderedImage seen = scene.frame();
        EXPECT_EQ(seen.pixel(32, 24), c.near_shown ? kRed : kClear);
        const RenderedViews* views = scene.app.render()->world().resource<RenderedViews>();
        EXPECT_EQ(views->images.at(far).pixel(32, 24), c.far_shown ? kRed : kClear);
        // In depth mode too, the range decides.
        scene.switch_mode(render_utils::kModeDepth, render_utils::kResolvePlain);
        EXPECT_EQ(scene.frame().pixel(32, 24)[0] > 0, c.near_shown);
    }
}

}  // namespace
}  // namespace render_toolkit::app
