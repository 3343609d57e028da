// Captures of camera outputs through the frame-pipelined request flow:
// delivered a frame later with the resolved pixels, failures with their
// texts. The GPU cases need a Vulkan device (lavapipe on CI) and fail
// without one.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "velor_pbr/outputs/capture.hpp"
#include "velor_pbr/outputs/id_depth.hpp"
#include "velor_pbr/png_file.hpp"
#include "velor_pbr/tonemap.hpp"

namespace velor_pbr::outputs {
namespace {

using velor_gpu::Image;
using velor_gpu::ImageDesc;

TEST(CaptureTexts, EveryFailureReadsAsItsText) {
    // Only the unsupported format carries a mode, which its text names; the other failures are
    // built from the error alone.
    const struct {
        CaptureFailure failure;
        const char* text;
    } cases[] = {
        {{CaptureError::UnsupportedFormat, CameraRenderMode::RgbDepth},
         "The target image format : RgbDepth is not supported for capturing"},
        {{CaptureError::ReadBackFailed}, "Unable to get data from gpu image"},
        {{CaptureError::MissingRenderEntity}, "Failed to get the render entity for the target camera"},
        {{CaptureError::MissingCameraComponents}, "Failed to get necessary components on the target camera"},
        {{CaptureError::MissingColorTarget}, "Missing color target for capturing"},
        {{CaptureError::MissingGpuImage}, "Missing gpu image"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.failure.text(), c.text);
}

TEST(CaptureRows, PaddingComesOffRowByRow) {
    // Width 1: rows of 256 bytes of which the first 4 are the pixel.
    std::vector<uint8_t> bytes(256 * 3, 0xEE);
    // Row y starts at byte 256 * y and has y + 1 in its 4 pixel bytes. Any 0xEE in the result
    // would mean that padding was kept.
    for (uint8_t y = 0; y < 3; ++y) std::memset(bytes.data() + y * 256, y + 1, 4);
    // The bytes are moved within the vector, which also shrinks, here from 768 bytes to 12.
    remove_row_padding(bytes, 1, 3, 4);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}));
    // Tight rows stay as they are; a one-row copy is already tight.
    std::vector<uint8_t> tight(64 * 2 * 4, 7);
    // 64 pixels of 4 bytes make 256, a whole padded row, so there is nothing to take off.
    remove_row_padding(tight, 64, 2, 4);
    EXPECT_EQ(tight.size(), 64u * 2 * 4);
}

// Drives a CaptureFlow by hand, one call of frame for each application frame, over images the
// tests fill themselves. A camera's source holds plain pointers to these images, so they have to
// live until the last frame that uses them.
class CaptureFlowTest : public ::testing::Test {
protected:
    static constexpr CaptureCameraId kCamera = 7;

    void SetUp() override {
        auto device = velor_gpu::Device::create();
        ASSERT_TRUE(device) << device.error();
        device_ = std::move(*device);
        // The flow is created on the device that device_ owns, so device_ has to be set before
        // this.
        auto flow = CaptureFlow::create(*device_);
        ASSERT_TRUE(flow) << flow.error();
        flow_ = std::move(*flow);
    }
    // GoogleTest also runs this when SetUp stopped at a failed assertion. The pointers may then
    // still be null, and resetting a null pointer does nothing.
    void TearDown() override {
        // The flow and the images were made on the device and have to be gone before it. The flow
        // goes ahead of the images, which its captures read.
        flow_.reset();
        images_.clear();
        device_.reset();
    }

    // A sampled image of these pixels, in the shader-read layout.
    const Image& image_of(uint32_t width, uint32_t height, VkFormat format, std::span<const std::byte> pixels) {
        // Each image is held by its own pointer, so the references handed out earlier stay valid
        // when the vector grows. The usage flags cover the upload below and the sampling by the
        // capture.
        images_.push_back(std::make_unique<Image>(
            *device_, ImageDesc{.width = width, .height = height, .format = format,
                                .usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT}));
        velor_gpu::upload_image(*device_, *images_.back(), pixels);
        return *images_.back();
    }

    // One frame in the order the application schedules it; the device's
    // work is finished before the next frame, so that the earliest delivery
    // shows. Returns what the main side heard this frame.
    std::vector<ImageCaptured> frame(const CaptureCameras& cameras, bool wait = true) {
        // Requests delivered in the last frame are dropped before new results are handed out; the
        // other way round, a request would vanish in the frame that delivers it. Results collected
        // further down wait for the next call of trigger_captures, which makes the delay of one
        // frame.
        flow_->clear_captures();
        std::vector<ImageCaptured> heard = flow_->trigger_captures();
        flow_->extract_captures();
        flow_->prepare_captures(cameras);
        flow_->submit_capture_commands();
        // Finished work can be collected in this same frame. Without the wait, the device may
        // still be busy when collect_captures looks, and the result may come frames later.
        if (wait) vkDeviceWaitIdle(device_->handle());
        flow_->collect_captures();
        // Compiling comes last, so pipelines queued during this frame serve the next one at the
        // earliest. Tests that count frames therefore run one frame before their request.
        flow_->compile_queued_pipelines();
        return heard;
    }

    std::unique_ptr<velor_gpu::Device> device_;
    std::unique_ptr<CaptureFlow> flow_;
    std::vector<std::unique_ptr<Image>> images_;
};

// A 3 x 2 colour output (rows of 12 bytes, padded to 256 on the way back).
std::vector<uint8_t> colour_pixels() {
    // Red, green and blue come first, as bytes of 0 and 255 are the same before and after sRGB
    // encoding. The fourth pixel has alpha 40 and the last is fully transparent, so a changed
    // alpha shows.
    return {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 40, 128, 64, 32, 255, 0, 0, 0, 0};
}

TEST_F(CaptureFlowTest, AColourCaptureArrivesOneFrameLaterWithItsPixelsSrgbEncoded) {
    const auto pixels = colour_pixels();
    const Image& colour = image_of(3, 2, VK_FORMAT_R8G8B8A8_UNORM, std::as_bytes(std::span(pixels)));
    const CaptureCameras cameras{{kCamera, CaptureSource{.width = 3, .height = 2, .color = &colour}}};
    frame(cameras);  // the resolve pipelines compile at the end of the first frame
    ASSERT_TRUE(flow_->pipelines_ready());

    const CaptureRequestId request = flow_->request(kCamera);
    // The request is resolved and collected during this frame, but trigger_captures has already
    // run by then, so the result is heard at the start of the next.
    EXPECT_TRUE(frame(cameras).empty()) << "nothing in the frame of the request";
    const auto heard = frame(cameras);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].request, request);
    const auto* image = std::get_if<RenderedImage>(&heard[0].result);
    // The streamed text is evaluated only if the assertion fails, so std::get is not asked for a
    // failure when the result is an image.
    ASSERT_NE(image, nullptr) << std::get<CaptureFailure>(heard[0].result).text();
    ASSERT_EQ(image->width, 3u);
    ASSERT_EQ(image->height, 2u);
    ASSERT_EQ(image->rgba.size(), 3u * 2 * 4);
    // Each fourth byte is alpha, which passes unencoded, while colour is encoded: 128 is 0.502
    // linear and comes back as about 188. The tolerance of 1 allows for the device rounding
    // differently.
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint8_t expected =
            i % 4 == 3 ? pixels[i] : linear_to_srgb_byte(static_cast<float>(pixels[i]) / 255.0f);
        EXPECT_NEAR(image->rgba[i], expected, 1) << i;
    }
    // The request lives through its delivery frame's observers, gone in the next.
    EXPECT_TRUE(flow_->exists(request));
    // clear_captures removes the request before trigger_captures runs, so the same capture is not
    // delivered twice.
    EXPECT_TRUE(frame(cameras).empty());
    EXPECT_FALSE(flow_->exists(request));
}

TEST_F(CaptureFlowTest, ARequestWhileThePipelinesCompileWaitsForThemInsteadOfABlankImage) {
    const auto pixels = colour_pixels();
    const Image& colour = image_of(3, 2, VK_FORMAT_R8G8B8A8_UNORM, std::as_bytes(std::span(pixels)));
    const CaptureCameras cameras{{kCamera, CaptureSource{.width = 3, .height = 2, .color = &colour}}};
    // No frame has run since SetUp, so the request below is made before the pipelines exist.
    ASSERT_FALSE(flow_->pipelines_ready());
    flow_->request(kCamera);
    std::vector<ImageCaptured> heard;
    // The loop ends at the first frame that hears anything. A blank image sent too early would
    // thus be the one examined, and would fail the pixel checks.
    for (int f = 0; f < 4 && heard.empty(); ++f) heard = frame(cameras);
    ASSERT_EQ(heard.size(), 1u);
    const auto* image = std::get_if<RenderedImage>(&heard[0].result);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixel(0, 0), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(image->pixel(2, 0), (std::array<uint8_t, 4>{0, 0, 255, 255}));
}

TEST_F(CaptureFlowTest, AnImageAlreadyOnTheHostIsAnsweredWithItsBytesAndValuesWithoutWaitingForTheDevice) {
    const RenderedImage drawn{3, 2, colour_pixels()};
    const std::vector<float> depth{1.5f, 2.0f, 0.25f, 4.0f, 5.0f, 6.0f};
    const std::vector<uint32_t> ids{0, 1, 2, 3, 4, 4000000000u};
    const CaptureCameras cameras{
        {1, CaptureSource{.width = 3, .height = 2, .pixels = &drawn, .depth_values = depth}},
        {2, CaptureSource{.width = 3, .height = 2, .pixels = &drawn, .id_values = ids}},
        // Only a Default camera's host image stands for its device image.
        {3, CaptureSource{.mode = CameraRenderMode::Segmentation, .width = 3, .height = 2, .pixels = &drawn}},
    };
    ASSERT_FALSE(flow_->pipelines_ready());  // answered all the same
    // Answers are matched by request id, so the test does not depend on the order in which they
    // arrive.
    std::map<CaptureRequestId, CaptureCameraId> asked;
    for (const CaptureCameraId camera : {1, 2, 3}) asked[flow_->request(camera)] = camera;
    // With wait false and no pipelines compiled, an answer in the next frame cannot have needed a
    // resolve on the device.
    EXPECT_TRUE(frame(cameras, false).empty());
    const auto heard = frame(cameras, false);
    ASSERT_EQ(heard.size(), 3u);
    for (const ImageCaptured& captured : heard) {
        const CaptureCameraId camera = asked.at(captured.request);
        if (camera == 3) {
            ASSERT_TRUE(std::holds_alternative<CaptureFailure>(captured.result));
            EXPECT_EQ(std::get<CaptureFailure>(captured.result).text(), "Missing gpu image");
            continue;
        }
        const auto* image = std::get_if<RenderedImage>(&captured.result);
        ASSERT_NE(image, nullptr) << std::get<CaptureFailure>(captured.result).text();
        EXPECT_EQ(image->width, 3u);
        EXPECT_EQ(image->height, 2u);
        // A host image is handed over byte for byte: its 128 stays 128, where the same pixel in a
        // device image would be sRGB-encoded.
        EXPECT_EQ(image->rgba, drawn.rgba);
        // Depth values and ids are filled in just for the camera that supplied them; otherwise the
        // vectors are empty.
        EXPECT_EQ(image->depth, camera == 1 ? depth : std::vector<float>{});
        EXPECT_EQ(image->ids, camera == 2 ? ids : std::vector<uint32_t>{});
    }
}

TEST_F(CaptureFlowTest, SegmentationCapturesShowIdsByTheViewsKey) {
    // Width 70: rows of 280 bytes, padded to 512.
    constexpr uint32_t kWidth = 70;
    // Marked pixels in both rows would reveal a second row read from byte 280 of the padded copy
    // instead of 512. Id 300 lies above 255, so it also covers the saturated red of the plain key.
    std::vector<uint32_t> ids(kWidth * 2, 0);
    ids[1] = 5;
    ids[kWidth + 3] = 300;
    ids[kWidth + 4] = 42;
    const Image& id_image = image_of(kWidth, 2, VK_FORMAT_R32_UINT, std::as_bytes(std::span(ids)));
    const CaptureSource plain{.mode = CameraRenderMode::Segmentation, .width = kWidth, .height = 2, .color = &id_image};
    CaptureSource colourful = plain;
    colourful.key = ViewResolveKey::SegmentationColorful;
    const CaptureCameras cameras{{1, plain}, {2, colourful}};
    frame(cameras);
    const CaptureRequestId plain_request = flow_->request(1);
    const CaptureRequestId colourful_request = flow_->request(2);
    frame(cameras);
    const auto heard = frame(cameras);
    ASSERT_EQ(heard.size(), 2u);
    for (const ImageCaptured& captured : heard) {
        const auto* image = std::get_if<RenderedImage>(&captured.result);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->rgba.size(), size_t{kWidth} * 2 * 4);
        const SegmentationKey key =
            captured.request == plain_request ? SegmentationKey::Plain : SegmentationKey::Colourful;
        // The choice of key treats any id other than the plain request's as the colourful one, so
        // an unknown id has to be caught here.
        EXPECT_TRUE(captured.request == plain_request || captured.request == colourful_request);
        for (uint32_t y = 0; y < 2; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                // The expected colour comes from the CPU function, which holds the device's
                // resolve to the same formula within one step a channel.
                const auto expected = segmentation_color(ids[y * kWidth + x], key);
                const auto got = image->pixel(x, y);
                for (int ch = 0; ch < 4; ++ch) ASSERT_NEAR(got[ch], expected[ch], 1) << x << "," << y << " " << ch;
            }
        }
    }
}

TEST_F(CaptureFlowTest, ALinearDepthCaptureShowsTheStoredDeviceDepthInRed) {
    // This image is filled by a clear on the device instead of an upload, and
    // vkCmdClearDepthStencilImage needs the transfer destination usage.
    images_.push_back(std::make_unique<Image>(
        *device_, ImageDesc{.width = 5, .height = 3, .format = VK_FORMAT_D32_SFLOAT,
                            .usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT}));
    const Image& depth = *images_.back();
    device_->submit_and_wait([&](VkCommandBuffer commands) {
        // The old layout named here must be the one the image is in, so this relies on a new Image
        // starting in the shader-read layout.
        velor_gpu::transition(commands, depth.handle(), VK_IMAGE_ASPECT_DEPTH_BIT,
                              VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        const VkClearDepthStencilValue value{0.25f, 0};
        const VkImageSubresourceRange range{VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
        vkCmdClearDepthStencilImage(commands, depth.handle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &value, 1, &range);
        // The capture samples the image in the shader-read layout, so it has to be returned to
        // that layout before the first frame.
        velor_gpu::transition(commands, depth.handle(), VK_IMAGE_ASPECT_DEPTH_BIT,
                              VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    });
    // No colour image: a depth camera needs none.
    const CaptureCameras cameras{{kCamera, CaptureSource{.mode = CameraRenderMode::LinearDepth, .width = 5,
                                                         .height = 3, .has_color_target = false, .depth = &depth}}};
    frame(cameras);
    flow_->request(kCamera);
    frame(cameras);
    const auto heard = frame(cameras);
    ASSERT_EQ(heard.size(), 1u);
    const auto* image = std::get_if<RenderedImage>(&heard[0].result);
    ASSERT_NE(image, nullptr) << std::get<CaptureFailure>(heard[0].result).text();
    for (uint32_t y = 0; y < 3; ++y) {
        for (uint32_t x = 0; x < 5; ++x) {
            const auto pixel = image->pixel(x, y);
            // The stored 0.25 is used as linear red without being turned into a distance; encoded
            // it is about 0.537, or byte 137.
            EXPECT_NEAR(pixel[0], linear_to_srgb_byte(0.25f), 1);
            EXPECT_EQ((std::array<uint8_t, 3>{pixel[1], pixel[2], pixel[3]}), (std::array<uint8_t, 3>{0, 0, 255}));
        }
    }
}

TEST_F(CaptureFlowTest, RefusedRequestsAreAnsweredWithTheirErrorsAndTwoOfOneCameraSeparately) {
    const auto pixels = colour_pixels();
    const Image& colour = image_of(3, 2, VK_FORMAT_R8G8B8A8_UNORM, std::as_bytes(std::span(pixels)));
    // Camera 1 is known but has no source, while 99, requested below, is not in the map at all.
    // Camera 2 has an image and is refused for its mode. Camera 3 declares that it has no colour
    // target; camera 4 leaves that flag at its default and gives no image.
    const CaptureCameras cameras{
        {1, std::nullopt},
        {2, CaptureSource{.mode = CameraRenderMode::RgbDepth, .width = 3, .height = 2, .color = &colour}},
        {3, CaptureSource{.width = 3, .height = 2, .has_color_target = false}},
        {4, CaptureSource{.width = 3, .height = 2}},
        {5, CaptureSource{.width = 3, .height = 2, .color = &colour}},
    };
    frame(cameras);
    const struct {
        CaptureCameraId camera;
        const char* text;  // none: an image
    } cases[] = {
        {99, "Failed to get the render entity for the target camera"},
        {1, "Failed to get necessary components on the target camera"},
        {2, "The target image format : RgbDepth is not supported for capturing"},
        {3, "Missing color target for capturing"},
        {4, "Missing gpu image"},
        {5, nullptr},
        {5, nullptr},
    };
    // The map is keyed by request and not by camera, which lets the two requests for camera 5 each
    // expect an answer.
    std::map<CaptureRequestId, const char*> expected;
    for (const auto& c : cases) expected[flow_->request(c.camera)] = c.text;
    frame(cameras);
    const auto heard = frame(cameras);
    ASSERT_EQ(heard.size(), expected.size());
    for (const ImageCaptured& captured : heard) {
        // at throws for an id that was not requested, so a stray answer fails the test.
        const char* text = expected.at(captured.request);
        if (text == nullptr) {
            ASSERT_TRUE(std::holds_alternative<RenderedImage>(captured.result)) << captured.request;
            EXPECT_EQ(std::get<RenderedImage>(captured.result).pixel(1, 0), (std::array<uint8_t, 4>{0, 255, 0, 255}));
        } else {
            ASSERT_TRUE(std::holds_alternative<CaptureFailure>(captured.result)) << text;
            EXPECT_EQ(std::get<CaptureFailure>(captured.result).text(), text);
        }
    }
}

TEST_F(CaptureFlowTest, ASaveRequestWritesTheCaptureAsRgbAndAFailedOneWritesNothing) {
    const auto pixels = colour_pixels();
    const Image& colour = image_of(3, 2, VK_FORMAT_R8G8B8A8_UNORM, std::as_bytes(std::span(pixels)));
    const CaptureCameras cameras{{kCamera, CaptureSource{.width = 3, .height = 2, .color = &colour}}};
    const auto dir = std::filesystem::path(::testing::TempDir());
    const std::string saved = (dir / "capture_saved.png").string();
    const std::string refused = (dir / "capture_refused.png").string();
    // A file from an earlier run could pass for a new save, or make the refused one look written.
    std::filesystem::remove(saved);
    std::filesystem::remove(refused);
    flow_->save_image(kCamera, saved);
    flow_->save_image(kCamera + 1, refused);  // no such camera
    // No frame has run yet, so the save has to wait for the pipelines, while the unknown camera
    // needs none and may be answered sooner. The count is therefore summed over several frames,
    // and the refused save is heard too.
    size_t heard = 0;
    for (int f = 0; f < 4; ++f) heard += frame(cameras).size();
    ASSERT_EQ(heard, 2u);
    const auto read = read_png(saved);
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->width, 3u);
    EXPECT_EQ(read->pixel(2, 0), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(read->pixel(2, 1)[3], 255) << "the transparent pixel is stored opaque: alpha is dropped";
    EXPECT_FALSE(std::filesystem::exists(refused));
}

}  // namespace
}  // namespace velor_pbr::outputs
