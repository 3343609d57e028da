// Captures of a camera's image through the render plug-in as an app runs
// it: requested by a component, answered by a message in the main world
// (needs a Vulkan device; lavapipe on CI).

#include "render_toolkit/app/image_capture.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "render_toolkit/app/render_plugin.hpp"
#include "velor_app/asset/assets.hpp"
#include "velor_pbr/png_file.hpp"
#include "velor_pbr/primitives.hpp"

namespace render_toolkit::app {
namespace {

using velor_app::Entity;
using velor_app::asset::Assets;
using velor_app::material::MeshMaterial;
using velor_pbr::outputs::CaptureFailure;

constexpr std::array<uint8_t, 4> kClear{20, 30, 40, 255};
constexpr std::array<uint8_t, 4> kRed{255, 0, 0, 255};
// The answer may wait for the resolve pipelines and for the device's fence.
constexpr int kMostFrames = 6;

// A 64x48 camera at (0, 0, 3) looking down -Z at a red unlit box.
struct CapturedApp {
    velor_app::App app{true};
    Entity camera;
    velor_app::MessageCursor<ImageCaptured> cursor;

    CapturedApp() {
        auto plugin = RenderPlugin::create();
        EXPECT_TRUE(plugin) << plugin.error();
        if (plugin) app.add_plugin(std::move(*plugin));
        ViewSettings settings;
        settings.clear_color = {kClear[0], kClear[1], kClear[2]};
        camera = world().spawn_with(Camera{true, RenderTargetInfo{64, 48, 1.0f, std::nullopt}},
                                    Transform{Vec3{{0.0f, 0.0f, 3.0f}}},
                                    Projection{PerspectiveProjection{0.785398f, 64.0f / 48.0f, 0.1f, 100.0f}}, settings);
        StandardMaterial red;
        red.base_color = {1.0f, 0.0f, 0.0f, 1.0f};
        red.unlit = true;
        world().spawn_with(Mesh3d{world().resource_mut<Assets<MeshAsset>>()->add(velor_pbr::box_mesh(0.5f, 0.5f, 0.5f))},
                           MeshMaterial<StandardMaterial>{world().resource_mut<Assets<StandardMaterial>>()->add(red)},
                           Transform{Vec3::zero()});
    }
    velor_app::World& world() { return app.world(); }
    // One frame; the answers the main world heard in it.
    std::vector<ImageCaptured> frame() {
        app.update();
        std::vector<ImageCaptured> heard;
        cursor.read(*world().resource<velor_app::Messages<ImageCaptured>>(),
                    [&](const ImageCaptured& m) { heard.push_back(m); });
        return heard;
    }
    // Frames until an answer comes (at most kMostFrames); the frames run and what was heard.
    std::pair<int, std::vector<ImageCaptured>> until_answered() {
        for (int n = 1; n <= kMostFrames; ++n) {
            auto heard = frame();
            if (!heard.empty()) return {n, std::move(heard)};
        }
        return {kMostFrames, {}};
    }
};

TEST(ImageCapture, ACaptureOfTheCameraIsAnsweredOnceALaterFrameWithItsImageAndTheRequestThenGoes) {
    CapturedApp scene;
    scene.frame();  // the resolve pipelines compile at the end of the first frame
    ASSERT_TRUE(scene.world().insert(scene.camera, CaptureImage{}));
    EXPECT_TRUE(scene.frame().empty()) << "nothing in the frame of the request";
    const auto [frames, heard] = scene.until_answered();
    ASSERT_EQ(heard.size(), 1u) << "after " << frames << " more frames";
    EXPECT_EQ(heard[0].camera, scene.camera);
    const auto* image = std::get_if<velor_pbr::RenderedImage>(&heard[0].result);
    ASSERT_NE(image, nullptr) << std::get<CaptureFailure>(heard[0].result).text();
    ASSERT_EQ(image->width, 64u);
    ASSERT_EQ(image->height, 48u);
    ASSERT_EQ(image->rgba.size(), 64u * 48 * 4);
    EXPECT_EQ(image->pixel(32, 24), kRed);
    for (auto [x, y] : {std::pair{0u, 0u}, {63u, 0u}, {0u, 47u}, {63u, 47u}}) {
        EXPECT_EQ(image->pixel(x, y), kClear) << x << "," << y;
    }
    // The frame after the answer the request is gone and nothing more is heard.
    EXPECT_TRUE(scene.frame().empty());
    EXPECT_EQ(scene.world().get<CaptureImage>(scene.camera), nullptr);
    for (int n = 0; n < 3; ++n) EXPECT_TRUE(scene.frame().empty());
}

TEST(ImageCapture, ARequestBeforeThePipelinesAreReadyWaitsForARealImage) {
    CapturedApp scene;
    ASSERT_TRUE(scene.world().insert(scene.camera, CaptureImage{}));
    const auto [frames, heard] = scene.until_answered();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_GT(frames, 1);
    const auto* image = std::get_if<velor_pbr::RenderedImage>(&heard[0].result);
    ASSERT_NE(image, nullptr) << std::get<CaptureFailure>(heard[0].result).text();
    EXPECT_EQ(image->pixel(32, 24), kRed);
}

TEST(ImageCapture, RequestsOnEntitiesThatAreNotDrawnCamerasAreAnsweredWithTheirFailure) {
    CapturedApp scene;
    // A camera without a projection has no drawn view; a plain entity is no camera at all.
    const Entity bare = scene.world().spawn_with(Camera{true, RenderTargetInfo{64, 48, 1.0f, std::nullopt}},
                                                 Transform{}, CaptureImage{});
    const Entity plain = scene.world().spawn_with(Transform{}, CaptureImage{});
    std::map<uint32_t, std::string> texts;
    for (int n = 0; n < kMostFrames && texts.size() < 2; ++n) {
        for (const ImageCaptured& answer : scene.frame()) {
            const auto* failure = std::get_if<CaptureFailure>(&answer.result);
            ASSERT_NE(failure, nullptr);
            EXPECT_TRUE(texts.emplace(answer.camera.index, failure->text()).second) << "answered twice";
        }
    }
    EXPECT_EQ(texts[bare.index], "Failed to get necessary components on the target camera");
    EXPECT_EQ(texts[plain.index], "Failed to get the render entity for the target camera");
    scene.frame();
    EXPECT_EQ(scene.world().get<CaptureImage>(bare), nullptr);
    EXPECT_EQ(scene.world().get<CaptureImage>(plain), nullptr);
}

TEST(ImageCapture, ASaveImageEventWritesTheCamerasImageToItsPathAndIsHeardAsNoMessage) {
    CapturedApp scene;
    const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) / "save_image_event.png";
    std::filesystem::remove(path);
    scene.world().trigger(SaveImageEvent{scene.camera, path.string()});
    for (int n = 0; n < kMostFrames && !std::filesystem::exists(path); ++n) {
        EXPECT_TRUE(scene.frame().empty()) << "a saved capture is no message";
    }
    auto image = velor_pbr::read_png(path.string());
    ASSERT_TRUE(image) << image.error();
    ASSERT_EQ(image->width, 64u);
    ASSERT_EQ(image->height, 48u);
    EXPECT_EQ(image->pixel(32, 24), kRed);
    for (auto [x, y] : {std::pair{0u, 0u}, {63u, 47u}}) EXPECT_EQ(image->pixel(x, y), kClear) << x << "," << y;
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace render_toolkit::app
