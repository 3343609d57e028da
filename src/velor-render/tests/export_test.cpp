// Exported batch buffers: a client launched with export on gets the
// service's buffers in its init message and, after a batch-buffer capture,
// reads each world's tile through an import on a second device, as other
// GPU code in the process would. Needs a Vulkan device (lavapipe on CI).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "blank_renderer.hpp"
#include "camera_box_worlds.hpp"
#include "support/log_capture.hpp"
#include "velor_gpu/device.hpp"
#include "velor_render/client.hpp"
#include "velor_render/platform.hpp"
#include "velor_render/service.hpp"

namespace velor_render {
namespace {

constexpr uint32_t kWidth = 160;
constexpr uint32_t kHeight = 120;  // the tile side: the smaller of the two

using test_support::camera_box;
using test_support::launch_box_under_world1;

std::unique_ptr<client::RenderApp> start(service::ServiceConfig config = {}) {
    options::AppOptions options;
    options.export_enabled = true;
    return test_support::start_headless(kWidth, kHeight, options, std::move(config));
}

std::string failure_of(capture::Captures& captures, const capture::CaptureTask& task) {
    auto taken = captures.try_take(task);
    if (taken.kind != capture::TakeStatus::Kind::Result) return "no result";
    const auto* failure = std::get_if<capture::CaptureFailure>(&*taken.result);
    return failure != nullptr ? failure->message : "not a failure";
}

TEST(ExportedBuffers, ASecondDeviceReadsEachWorldsTileOfTheBatchBufferAfterItsCapture) {
    auto app = start();
    const auto model = camera_box();
    launch_box_under_world1(*app, model);
    ASSERT_TRUE(app->load_export_buffers());
    // One buffer per model camera: 2 x 2 tiles of 120 a side, RGBA floats.
    constexpr uint64_t kTile = kHeight;
    constexpr uint64_t kBytes = 4 * kTile * kTile * 4 * 4;
    auto record = app->read_export_buffers(0);
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(record->size, kBytes);
    EXPECT_EQ(record->shape, (velor_gpu::DataShape{velor_gpu::DataShape::Order::Nhwc, {2, 120, 120, 4}}));
    EXPECT_EQ(app->read_export_buffers(1).error(), "Could not read export buffer with index :1");

    auto buffer = app->capture(capture::CaptureTarget::batch_buffer(0));
    auto past = app->capture(capture::CaptureTarget::batch_buffer(3));
    ASSERT_TRUE(app->sync(true));
    auto& captures = app->states().required<capture::Captures>();
    auto taken = captures.try_take(buffer);
    ASSERT_EQ(taken.kind, capture::TakeStatus::Kind::Result);
    ASSERT_TRUE(std::holds_alternative<uint64_t>(*taken.result))
        << std::get<capture::CaptureFailure>(*taken.result).message;
    EXPECT_EQ(std::get<uint64_t>(*taken.result), 0u);
    EXPECT_EQ(failure_of(captures, past), "Export data is not available:InvalidIndex(3)");

    auto second = velor_gpu::Device::create(velor_gpu::DeviceOptions{.external_memory = true});
    ASSERT_TRUE(second) << second.error();
    auto imported = velor_gpu::ImportedBuffer::import(**second, static_cast<int>(record->handle->raw()), record->size);
    ASSERT_TRUE(imported) << imported.error();
    record->handle->mark_ownership_transferred();
    std::vector<float> values(kBytes / 4);
    std::memcpy(values.data(), imported->bytes().data(), kBytes);
    // Tile k's pixel (x, y), channel c: ((k t + y) t + x) 4 + c.
    const auto pixel = [&](uint64_t k, uint64_t x, uint64_t y) {
        const float* p = &values[((k * kTile + y) * kTile + x) * 4];
        return std::array<float, 4>{p[0], p[1], p[2], p[3]};
    };
    const auto red = [](const std::array<float, 4>& p) { return p[0] > 2.0f * p[1] + 0.1f && p[0] > 2.0f * p[2] + 0.1f; };
    EXPECT_TRUE(red(pixel(1, 60, 60))) << "world 1's box under its camera";
    EXPECT_FALSE(red(pixel(0, 60, 60))) << "world 0's ground";
    EXPECT_EQ(pixel(0, 60, 60)[3], 1.0f) << "the ground fills world 0's tile";
    EXPECT_EQ(pixel(2, 60, 60), (std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f})) << "a tile without a world";

    // The buffers announced stay: a later scene of five worlds (three tiles a
    // side) does not fit them and its batch buffer is refused.
    load_model::LaunchRequest five;
    five.model = model;
    five.repeat = 5;
    ASSERT_TRUE(app->launch(five));
    auto refused = app->capture(capture::CaptureTarget::batch_buffer(0));
    ASSERT_TRUE(app->sync(true));
    EXPECT_EQ(failure_of(captures, refused),
              fmt::format("export buffer of {} bytes does not match the {} bytes of the batch output", kBytes,
                          9 * kTile * kTile * 4 * 4));
}

TEST(ExportedBuffers, AFailedBuildIsLoggedOnceAndItsBatchBuffersAreNotReady) {
    service::ServiceConfig config;
    config.renderer = [] {
        return velor_utils::Result<std::unique_ptr<backend::SceneRenderer>>(std::make_unique<test_support::BlankRenderer>());
    };
    auto app = start(std::move(config));
    launch_box_under_world1(*app, camera_box());
    {
        velor_log_test::LogCapture log{std::string(platform::kDesktopTarget)};
        ASSERT_TRUE(app->load_export_buffers());
        EXPECT_EQ(log.messages(), std::vector<std::string>{"FailedBuildBuffer: \"this renderer exports no GPU buffers\""});
    }
    EXPECT_EQ(app->read_export_buffers(0).error(), "Could not read export buffer with index :0");
    auto buffer = app->capture(capture::CaptureTarget::batch_buffer(0));
    ASSERT_TRUE(app->sync(true));
    EXPECT_EQ(failure_of(app->states().required<capture::Captures>(), buffer),
              "Export data is not available:ExportIsNotReady");
}

TEST(ExportedBuffers, FiveCamerasAWorldBuildNoBatchAndSayTheLimit) {
    auto loaded = velorin::loader::load_model(std::filesystem::path(VELORIN_SCENES_DIR) / "five_cameras.xml");
    ASSERT_TRUE(loaded);
    const auto model = std::make_shared<const velorin_core::model::Model>(std::move(*loaded));
    options::AppOptions options;
    options.export_enabled = true;
    options.batch_enabled = true;
    auto app = test_support::start_headless(kWidth, kHeight, options);
    launch_box_under_world1(*app, model);
    const std::string limit =
        "Too many scene cameras : 5 in one model (Valid count : 4). Failed to enable batch render mode.";
    {
        velor_log_test::LogCapture log{std::string(platform::kDesktopTarget)};
        ASSERT_TRUE(app->load_export_buffers());
        EXPECT_EQ(log.messages(), std::vector<std::string>{"FailedBuildBuffer: \"" + limit + "\""});
    }
    auto image = app->capture(capture::CaptureTarget::batch_image(0));
    ASSERT_TRUE(app->sync(true));
    EXPECT_EQ(failure_of(app->states().required<capture::Captures>(), image),
              "Failed to convert screenshot to dynamic image: " + limit);
}

}  // namespace
}  // namespace velor_render
