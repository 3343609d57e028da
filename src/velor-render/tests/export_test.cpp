// Exported batch buffers: a client launched with export on gets the
// service's buffers in its init message and, after a batch-buffer capture,
// reads each world's tile through an import on a second device, as other
// GPU code in the process would. Needs a Vulkan device (lavapipe on CI).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "gpu_ext/export.hpp"
#include "headless_service.hpp"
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

// Size and the headless flag are set by the shared helper; export is the one option this adds.
std::unique_ptr<client::RenderApp> start() {
    options::AppOptions options;
    options.export_enabled = true;
    return test_support::start_headless(kWidth, kHeight, options);
}

// Taking the result uses the task up, so call this once for each task. The two fallback texts
// differ from real failure messages, and a failed comparison shows which case occurred.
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
    // 4 tiles x 120 x 120 pixels x 4 channels x 4 bytes = 921,600 bytes.
    constexpr uint64_t kBytes = 4 * kTile * kTile * 4 * 4;
    auto record = app->read_export_buffers(0);
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(record->size, kBytes);
    // The shape counts the two worlds, while the size covers all four tiles: 2 x 120 x 120 x 4
    // floats are 460,800 bytes, half of the buffer. Do not derive one from the other.
    EXPECT_EQ(record->shape, (velor_gpu::DataShape{velor_gpu::DataShape::Order::Nhwc, {2, 120, 120, 4}}));
    EXPECT_EQ(app->read_export_buffers(1).error(), "Could not read export buffer with index :1");

    auto buffer = app->capture(capture::CaptureTarget::batch_buffer(0));
    // The client accepts an index beyond the buffers; the refusal comes back as this task's result
    // and leaves the valid capture of the same sync untouched.
    auto past = app->capture(capture::CaptureTarget::batch_buffer(3));
    ASSERT_TRUE(app->sync(true));
    auto& captures = app->states().required<capture::Captures>();
    auto taken = captures.try_take(buffer);
    ASSERT_EQ(taken.kind, capture::TakeStatus::Kind::Result);
    // A batch-buffer capture answers with a number instead of pixels. The pixels are read through
    // the exported handle further down, once this answer is in.
    ASSERT_TRUE(std::holds_alternative<uint64_t>(*taken.result))
        << std::get<capture::CaptureFailure>(*taken.result).message;
    EXPECT_EQ(std::get<uint64_t>(*taken.result), 0u);
    EXPECT_EQ(failure_of(captures, past), "Export data is not available:InvalidIndex(3)");

    // The importing device has to be created with external memory enabled to take in a handle from
    // another device.
    auto second = velor_gpu::Device::create(velor_gpu::DeviceOptions{.external_memory = true});
    ASSERT_TRUE(second) << second.error();
    auto imported = velor_gpu::ImportedBuffer::import(**second, static_cast<int>(record->handle->raw()), record->size);
    ASSERT_TRUE(imported) << imported.error();
    // The import has taken over the handle, so the record must give up its claim or the handle
    // would be closed twice. This comes after the check above, because a failed import leaves the
    // handle with the record.
    record->handle->mark_ownership_transferred();
    std::vector<float> values(kBytes / 4);
    std::memcpy(values.data(), imported->bytes().data(), kBytes);
    // Tile k's pixel (x, y), channel c: ((k t + y) t + x) 4 + c.
    const auto pixel = [&](uint64_t k, uint64_t x, uint64_t y) {
        // Tiles follow one another in memory. Tile 1 at (60, 60) starts at ((1 x 120 + 60) x 120 +
        // 60) x 4 = 86,640 floats.
        const float* p = &values[((k * kTile + y) * kTile + x) * 4];
        return std::array<float, 4>{p[0], p[1], p[2], p[3]};
    };
    const auto red = [](const std::array<float, 4>& p) { return p[0] > 2.0f * p[1] + 0.1f && p[0] > 2.0f * p[2] + 0.1f; };
    EXPECT_TRUE(red(pixel(1, 60, 60))) << "world 1's box under its camera";
    EXPECT_FALSE(red(pixel(0, 60, 60))) << "world 0's ground";
    EXPECT_EQ(pixel(0, 60, 60)[3], 1.0f) << "the ground fills world 0's tile";
    // Two worlds leave tiles 2 and 3 of the four unused. Zero alpha tells such a tile from a drawn
    // one, whose ground has alpha 1.
    EXPECT_EQ(pixel(2, 60, 60), (std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f})) << "a tile without a world";

}

// A build that failed: the init message says why, once, and a batch buffer is not ready.
TEST(ExportedBuffers, AFailedBuildIsReportedOnceAndItsBatchBuffersAreNotReady) {
    options::AppOptions options;
    options.headless = true;
    options.export_enabled = true;
    test_support::HeadlessService service(options);
    service.app->update();
    const gpu_ext::ExportBuildError failed{gpu_ext::ExportBuildError::Kind::AcquireDevice, "no device to export from"};
    // Puts the failed status in place by hand, so the reporting path runs whether or not the
    // machine can export.
    service.world().insert_resource(gpu_ext::ExportStatus{failed});
    service.app->update();
    auto message = service.init.try_recv();
    ASSERT_TRUE(message);
    ASSERT_TRUE(std::holds_alternative<msg::FailedBuildBuffer>(*message));
    EXPECT_EQ(std::get<msg::FailedBuildBuffer>(*message).message, failed.text());
    service.app->update();
    EXPECT_FALSE(service.init.try_recv()) << "sent once";

    auto [tx, rx] = velor_utils::sync::oneshot<capture::CaptureResult>();
    std::vector<capture::CaptureReq> requests;
    // The id 7 links this request to the completion call below.
    requests.emplace_back(capture::CaptureTarget::batch_buffer(0), std::move(tx), 7);
    capture::SyncCaptures(std::move(requests)).apply(service.world());
    // The counter goes up while a buffer capture is outstanding and has to come down on failure as
    // well, as the last check shows.
    EXPECT_EQ(required<gpu_readback::GpuReadbacks>(service.world()).count, 1u);
    // Completed directly with the request's id, so the answer is already there for a receive that
    // does not wait.
    capture::complete_buffer(service.world(), 7, 0);
    auto answer = rx.try_recv();
    ASSERT_TRUE(answer);
    EXPECT_EQ(std::get<capture::CaptureFailure>(*answer).message, "Export data is not available:ExportIsNotReady");
    EXPECT_EQ(required<gpu_readback::GpuReadbacks>(service.world()).count, 0u);
}

TEST(ExportedBuffers, FiveCamerasAWorldBuildNoBatchAndSayTheLimit) {
    auto loaded = velorin::loader::load_model(std::filesystem::path(VELORIN_SCENES_DIR) / "five_cameras.xml");
    ASSERT_TRUE(loaded);
    const auto model = std::make_shared<const velorin_core::model::Model>(std::move(*loaded));
    options::AppOptions options;
    options.export_enabled = true;
    options.batch_enabled = true;
    auto app = test_support::start_headless(kWidth, kHeight, options);
    // The helper moves the link named box, so this scene needs one too, besides its five cameras.
    launch_box_under_world1(*app, model);
    const std::string limit =
        "Too many scene cameras : 5 in one model (Valid count : 4). Failed to enable batch render mode.";
    {
        // The capture lives for this block alone, and the whole list is compared: one message,
        // with nothing else logged to that target.
        velor_log_test::LogCapture log{std::string(platform::kDesktopTarget)};
        // Loading reports success although no buffer was built; the reason reaches the client as a
        // log message.
        ASSERT_TRUE(app->load_export_buffers());
        EXPECT_EQ(log.messages(), std::vector<std::string>{"FailedBuildBuffer: \"" + limit + "\""});
    }
    // The launch itself went through, so the missing batch shows up as a failed capture and not as
    // a failed sync.
    auto image = app->capture(capture::CaptureTarget::batch_image(0));
    ASSERT_TRUE(app->sync(true));
    EXPECT_EQ(failure_of(app->states().required<capture::Captures>(), image), capture::kNoBatchImage)
        << "no batch was built";
}

}  // namespace
}  // namespace velor_render
