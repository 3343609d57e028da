// Widgets: the client's numbering, updates and removals with the commands
// they queue (after the image commands of the same frame, none headless);
// the service's nodes with their warnings (on the viewer core, headless);
// layouts resolved to rectangles and the nodes drawn over a frame.
#include <gtest/gtest.h>

#include "camera_box_worlds.hpp"
#include "dazoduda/render.hpp"
#include "dazoduda/scene.hpp"
#include "dazoduda/visual/system_camera.hpp"
#include "headless_service.hpp"
#include "support/log_capture.hpp"
#include "velor_app/asset/assets.hpp"
#include "velor_render/asset.hpp"
#include "velor_render/widget.hpp"

namespace velor_render::widget {
namespace {

using Value = LayoutValue;

// Builds a 2 x 2 RGBA image of one opaque colour and returns the handle that set.add gives for it.
// Only the red byte varies, so a test can recognise its image later by the first byte. The 16
// bytes must match 2 x 2 x 4, because the result of from_pixels is dereferenced without a check.
asset::Handle image_handle(asset::AssetSet<asset::Image>& set, uint8_t red) {
    const std::vector<uint8_t> pixels{red, 0, 0, 255, red, 0, 0, 255, red, 0, 0, 255, red, 0, 0, 255};
    return set.add(*asset::Image::from_pixels(pixels, 2, 2, 4, true, false)).first;
}

// Counts the commands whose dynamic type is C or derives from it. The boxes hold base pointers, so
// dynamic_cast is what tells the kinds apart.
template <class C>
size_t count_of(const std::vector<command::SyncCommandBox>& commands) {
    return static_cast<size_t>(std::count_if(commands.begin(), commands.end(),
                                             [](const auto& c) { return dynamic_cast<const C*>(c.get()) != nullptr; }));
}

// Walks one Widgets object through its whole life. The steps build on each other: ids, stored
// descriptions and the pending queue carry over from one block to the next.
TEST(Widgets, ClientNumberingUpdatesAndRemovals) {
    asset::AssetSet<asset::Image> images;
    Widgets widgets;
    // Ids are handed out in order from 0 and shared by both kinds: the image widget between two
    // viewports takes 1, not a 0 of its own.
    EXPECT_EQ(widgets.add(std::make_unique<CameraViewport>(WidgetLayout{}, 0, 0)), WidgetId{0});
    EXPECT_EQ(widgets.add(std::make_unique<ImageWidget>(WidgetLayout{}, image_handle(images, 9))), WidgetId{1});
    EXPECT_EQ(widgets.add(std::make_unique<CameraViewport>(WidgetLayout{}, 1, 0)), WidgetId{2});
    // Taking the pending commands also empties the queue, so the later takes see only what was
    // queued since.
    auto created = widgets.take_pending();
    EXPECT_EQ(count_of<CreateCameraViewport>(created), 2u);
    EXPECT_EQ(count_of<CreateImageWidget>(created), 1u);

    // An update starts from the stored description; the wrong kind is not found.
    ASSERT_NE(widgets.get<CameraViewport>(WidgetId{2}), nullptr);
    EXPECT_EQ(widgets.get<ImageWidget>(WidgetId{2}), nullptr);
    // Works on a copy. The stored description changes only through update, which the next checks
    // confirm by reading it back.
    CameraViewport moved = *widgets.get<CameraViewport>(WidgetId{2});
    moved.layout.left = Value::percent(50);
    EXPECT_TRUE(widgets.update(WidgetId{2}, moved));
    EXPECT_EQ(widgets.get<CameraViewport>(WidgetId{2})->layout.left, Value::percent(50));

    widgets.remove_widget(WidgetId{2});
    widgets.remove_widget(WidgetId{2});  // a second removal queues nothing
    // A removed id and an id that was never given out are both refused, and neither refusal queues
    // a command: the queue below holds just the one good update and the one removal, in that
    // order.
    EXPECT_FALSE(widgets.update(WidgetId{2}, moved));
    EXPECT_FALSE(widgets.update(WidgetId{7}, moved));
    auto changed = widgets.take_pending();
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_NE(dynamic_cast<UpdateCameraViewport*>(changed[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<RemoveWidget*>(changed[1].get()), nullptr);

    // Widgets 0 and 1 are still there, so clearing queues two removals; widget 2 was already
    // removed and adds none. A second clear finds nothing left and queues nothing.
    widgets.clear();
    EXPECT_EQ(count_of<RemoveWidget>(widgets.take_pending()), 2u);
    widgets.clear();
    EXPECT_EQ(widgets.pending_count(), 0u);
    EXPECT_EQ(widgets.add(std::make_unique<CameraViewport>()), WidgetId{3}) << "numbers are never reused";
}

// A headless service driven by hand, before and after a launch of two worlds of the camera box.
struct ServiceFixture {
    // Runs one app update before a test touches the world. The tests then apply commands to that
    // world directly instead of sending them through a client.
    ServiceFixture() : service(headless()) { service.app->update(); }
    static options::AppOptions headless() {
        options::AppOptions options;
        options.headless = true;
        return options;
    }
    // Loads the camera box as two worlds, which is why the tests can address world 1. Called
    // again, it puts a new scene in place. A failed ASSERT in here returns from spawn only, so the
    // calling test goes on.
    void spawn() {
        auto [tx, rx] = velor_utils::sync::oneshot<load_model::LoadModelResponse>();
        auto command = std::make_unique<load_model::RenderLoadModelCmd>();
        command->model = test_support::camera_box();
        command->repeat = 2;
        // The sending end goes into the command. The receiver is read without blocking below, so
        // the check also demands that the reply has arrived by the time wait returns.
        command->reply.emplace(std::move(tx));
        ASSERT_TRUE(service.requests.send(msg::Load{std::move(command)}));
        ASSERT_TRUE(service.wait());
        ASSERT_TRUE(rx.try_recv());
    }
    ServiceWorld& world() { return service.world(); }
    const WidgetNodes& nodes() { return required<WidgetNodes>(world()); }
    test_support::HeadlessService service;
    asset::AssetSet<asset::Image> images;
};

// Covers the client and the service in one go: the commands flushed from the client's states are
// applied to a service world, then the widget is cleared and the image has to go with it.
TEST(Widgets, AWidgetKeepsItsImageAliveAndFlushesAfterTheImage) {
    framework::state::ClientStateRegistry states;
    ASSERT_TRUE(states.register_state(asset::AssetSet<asset::Image>{}));
    framework::system::ClientSystemRegistry systems;
    ASSERT_TRUE(systems.register_system<asset::ImageAssetSyncSystem>());
    ASSERT_TRUE(systems.register_system<WidgetSyncSystem>());
    std::vector<command::SyncCommandBox> headless;
    // The image set is registered but empty, and there is no Widgets state, so neither system has
    // anything to send.
    systems.flush(states, headless);
    EXPECT_TRUE(headless.empty()) << "no widget state: nothing to send";

    ASSERT_TRUE(states.register_state(Widgets{}));
    auto& set = states.required<asset::AssetSet<asset::Image>>();
    asset::Handle handle = image_handle(set, 200);
    // The id is copied out while the handle still points at something; after the reset below it is
    // the only way to ask the set for the image.
    const asset::Id id = handle->id();
    states.required<Widgets>().add(std::make_unique<ImageWidget>(WidgetLayout{}, handle));
    handle.reset();  // the widget's copy keeps it
    std::vector<command::SyncCommandBox> frame;
    systems.flush(states, frame);
    ASSERT_EQ(frame.size(), 2u);
    EXPECT_NE(dynamic_cast<asset::AssetCommands*>(frame[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<CreateImageWidget*>(frame[1].get()), nullptr);
    EXPECT_NE(set.get(id), nullptr);

    // Applied in order on a service with a scene: the image exists when its widget is made.
    ServiceFixture service;
    service.spawn();
    // The frame is moved into the SyncFrame and is spent afterwards. Creating the widget looks its
    // image up in the world, so the asset command has to be applied before it.
    command::SyncFrame{std::move(frame)}.apply(service.world());
    const auto& nodes = service.nodes().nodes;
    ASSERT_EQ(nodes.size(), 1u);
    const auto& assets = *service.world().resource<velor_app::asset::Assets<velor_image::ImageAsset>>();
    // Byte 0 is the red of the first pixel, the 200 given to image_handle. Reading it through the
    // node's handle shows that the node refers to this very image.
    EXPECT_EQ(assets.get(std::get<ImageNode>(nodes.begin()->second.content).image.id())->bytes[0], 200);

    states.required<Widgets>().clear();
    std::vector<command::SyncCommandBox> removal;
    systems.flush(states, removal);
    EXPECT_EQ(set.get(id), nullptr) << "the last handle went with the widget";
}

// Applies commands straight to the world and compares the log at the end as one exact list, so the
// order of the calls below is part of the test. The capture starts before the service does.
TEST(Widgets, ServiceNodesAndTheirWarnings) {
    velor_log_test::LogCapture log(std::string{kWidgetTarget});
    ServiceFixture service;
    service.spawn();
    auto& world = service.world();
    asset::Handle image = image_handle(service.images, 50);
    // No sync system runs in this test, so the image is put into the world by hand, under the id
    // it has in the client's set.
    asset::CreateAsset(*service.images.get(image->id()), image->id()).apply(world);

    // No system camera: nothing is recorded, and an update finds no entity.
    dazoduda::visual::despawn_system_camera(world);
    CreateImageWidget(WidgetLayout{}, image, WidgetId{0}).apply(world);
    UpdateImageWidget(WidgetLayout{}, image, WidgetId{0}).apply(world);
    // Camera 0 of world 1 exists, but no camera shows the window.
    CreateCameraViewport(CameraViewport({}, 1, 0), WidgetId{1}).apply(world);
    EXPECT_TRUE(service.nodes().nodes.empty());
    // A viewport that could not be made leaves an entry without an entity, and that entry keeps
    // its later update silent. Image widget 0 left no entry, so its update does warn.
    EXPECT_EQ(required<WidgetEntityMap>(world).entities.at(WidgetId{1}), std::nullopt);
    const size_t logged = log.messages().size();
    UpdateCameraViewport(CameraViewport({}, 1, 0), WidgetId{1}).apply(world);  // failed creation: silent
    EXPECT_EQ(log.messages().size(), logged);

    service.spawn();  // a new scene, with its system camera
    CreateCameraViewport(CameraViewport({}, 0, 1), WidgetId{2}).apply(world);  // the model has one camera
    CreateCameraViewport(CameraViewport({}, 1, 0), WidgetId{3}).apply(world);
    CreateImageWidget(WidgetLayout{}, image, WidgetId{4}).apply(world);
    // Added to the client's set only and never applied to the world, so the service does not know
    // id 1. Creating widget 5 fails with a warning, and updating widget 4 warns and leaves its
    // node as it was.
    asset::Handle unknown = service.images.add(asset::Image{}).first;
    CreateImageWidget(WidgetLayout{}, unknown, WidgetId{5}).apply(world);
    UpdateImageWidget(WidgetLayout{}, unknown, WidgetId{4}).apply(world);
    // Widgets 3 and 4 are the ones that succeeded; 2 asked for a missing camera and 5 for an
    // unknown image.
    EXPECT_EQ(service.nodes().nodes.size(), 2u);

    WidgetLayout right;
    right.right = Value::pixels(4);
    UpdateCameraViewport(CameraViewport(right, 5, 0), WidgetId{3}).apply(world);  // unresolvable: unchanged
    UpdateCameraViewport(CameraViewport(right, 1, 0), WidgetId{4}).apply(world);  // an image node: untouched
    UpdateImageWidget(right, image, WidgetId{3}).apply(world);                    // a viewport node: untouched
    // None of the three updates above may touch a layout, even though each carried the new one.
    // The two of the wrong kind also log nothing, as the expected list shows.
    for (const auto& [entity, node] : service.nodes().nodes) EXPECT_EQ(node.layout, WidgetLayout{});
    UpdateCameraViewport(CameraViewport(right, 1, 0), WidgetId{3}).apply(world);
    // Nodes are keyed by the entity, not by the widget id, so the id is translated through the
    // entity map first.
    const uint64_t viewport = *required<WidgetEntityMap>(world).entities.at(WidgetId{3});
    EXPECT_EQ(service.nodes().nodes.at(viewport).layout, right);
    EXPECT_TRUE(shows_camera(world, world.get<dazoduda::scene::SceneVisualization>(
                                           world.resource<dazoduda::render::RenderWorld>()->scenes[1])->cameras[0]));

    // The first removal drops both the node and the map entry. Repeating it, or removing an id
    // that was never used, changes nothing and logs nothing.
    RemoveWidget(WidgetId{3}).apply(world);
    RemoveWidget(WidgetId{3}).apply(world);
    RemoveWidget(WidgetId{99}).apply(world);
    EXPECT_EQ(service.nodes().nodes.size(), 1u);
    EXPECT_FALSE(required<WidgetEntityMap>(world).entities.contains(WidgetId{3}));

    ASSERT_TRUE(log.active());
    const std::vector<std::string> expected{
        "System camera not found during image widget creation",
        "Widget entity for WidgetId WidgetId(0) not found during update",
        "Camera viewport for WidgetId(1) not created: failed to find selected main camera",
        "Camera viewport for WidgetId(2) not created: failed to get sensor camera",
        "ImageId Id { id: 1 } not found in ImageIdAssetMap during image widget creation",
        "ImageId Id { id: 1 } not found in ImageIdAssetMap during image widget update",
        "Camera viewport for WidgetId(3) not retargeted: failed to get sensor camera",
    };
    EXPECT_EQ(log.messages(), expected);
}

// Each layout is listed as left, right, top, bottom, width, height, and {} stands for auto.
TEST(Widgets, LayoutsResolveToRectangles) {
    struct Case {
        const char* what;
        WidgetLayout layout;
        Rect rect;
    };
    const auto px = Value::pixels;
    const auto pc = Value::percent;
    const Case cases[] = {
        {"all auto: the content's size at the corner", {}, {0, 0, 40, 20}},
        {"left and width; height from the aspect", {px(10), {}, px(5), {}, px(80), {}}, {10, 5, 80, 40}},
        {"left and right stretch", {px(10), px(30), {}, {}, {}, px(10)}, {10, 0, 160, 10}},
        {"right and bottom anchor the far corner", {{}, px(10), {}, pc(10), px(20), px(30)}, {170, 60, 20, 30}},
        {"percentages of the parent", {pc(50), {}, pc(50), {}, pc(25), pc(50)}, {100, 50, 50, 50}},
        {"right with the content's size", {{}, px(0), {}, {}, {}, {}}, {160, 0, 40, 20}},
    };
    for (const Case& c : cases) {
        // The parent is 200 x 100 and the content 40 x 20. With left 10 and right 30 the width
        // becomes 200 - 10 - 30 = 160; with width 80 alone the height follows the content's
        // aspect, 80 * 20 / 40 = 40; with right 10 and width 20 the left edge is 200 - 10 - 20 =
        // 170.
        const Rect r = resolve_rect(c.layout, 200, 100, 40, 20);
        EXPECT_EQ((std::array{r.x, r.y, r.width, r.height}),
                  (std::array{c.rect.x, c.rect.y, c.rect.width, c.rect.height}))
            << c.what;
    }
}

TEST(Widgets, NodesDrawnOverTheFrame) {
    velor_app::asset::Assets<velor_image::ImageAsset> assets;
    velor_image::ImageAsset red;
    red.width = red.height = 2;
    // Top row opaque red, bottom row one half transparent and one fully transparent texel. Drawn
    // at 8 x 8, each texel covers 4 x 4 pixels, so pixel (1, 6) falls in the half transparent one
    // and (6, 6) in the clear one.
    red.bytes = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 128, 255, 0, 0, 0};
    WidgetNodes nodes;
    nodes.nodes[0] = UiNode{{Value::pixels(0), {}, Value::pixels(0), {}, Value::pixels(8), Value::pixels(8)},
                            ImageNode{assets.add(red)}};
    // Anchored to the right and bottom at half of the 16 x 16 frame, so it covers pixels 8 to 15
    // both ways. Pixels (12, 6) and (7, 9) lie just outside and must stay untouched.
    nodes.nodes[1] = UiNode{{{}, Value::pixels(0), {}, Value::pixels(0), Value::percent(50), Value::percent(50)},
                            ViewportNode{1, 2}};
    velor_pbr::RenderedImage frame{16, 16, std::vector<uint8_t>(16 * 16 * 4, 0)};
    const velor_pbr::RenderedImage white{4, 3, std::vector<uint8_t>(4 * 3 * 4, 255)};
    std::vector<std::pair<uint64_t, uint64_t>> asked;
    draw_widgets(
        nodes, [&](const asset::ImageHandle& handle) { return assets.get(handle.id()); },
        [&](uint64_t world, uint64_t camera) {
            // Records each request, so the test can check that the viewport's picture is asked for
            // once, with world 1 and camera 2 in that order.
            asked.emplace_back(world, camera);
            return &white;
        },
        frame);
    EXPECT_EQ(asked, (std::vector<std::pair<uint64_t, uint64_t>>{{1, 2}}));
    EXPECT_EQ(frame.pixel(1, 1), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(frame.pixel(1, 6), (std::array<uint8_t, 4>{128, 0, 0, 128})) << "half alpha blended";
    EXPECT_EQ(frame.pixel(6, 6), (std::array<uint8_t, 4>{0, 0, 0, 0})) << "transparent texel";
    EXPECT_EQ(frame.pixel(12, 12), (std::array<uint8_t, 4>{255, 255, 255, 255})) << "the viewport's corner";
    EXPECT_EQ(frame.pixel(12, 6), (std::array<uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(frame.pixel(7, 9), (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace velor_render::widget
