/*
 * Creates two small cubes and a recording that fills each face and level with one pushed colour,
 * without any descriptor set. Support and pipeline are checked before the images are allocated, so
 * a failure leaves nothing behind. The recording later takes the cubes as arguments, moves them to
 * the attachment layout, runs 6 + 5 * 6 = 36 render passes and makes them readable again.
 */
#include "uniform_cubes.hpp"

#include <fmt/format.h>

#include <memory>
#include <string>

#include "../compute_passes.hpp"
#include "../pass_recording.hpp"

namespace velor_pbr::env_prefilter {

namespace {

constexpr VkImageLayout kReadable = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
constexpr VkImageLayout kAttachment = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;

}  // namespace

velor_utils::Result<CubeJob> uniform_cubes_job(velor_gpu::Device& device, velor_gpu::PipelineCache& pipelines,
                                                 const std::array<float, 4>& color) {
    VkFormatProperties properties{};
    vkGetPhysicalDeviceFormatProperties(device.physical(), kCubeFormat, &properties);
    // Only rendering is tested, as neither storage nor filtering is used in this job.
    if ((properties.optimalTilingFeatures & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT) == 0) {
        return velor_utils::error(std::string("the device cannot render to rgba16float images"));
    }
    auto pipeline = pipelines.get(velor_gpu::GraphicsPipelineDesc{
        .vertex_shader = "fullscreen.vert", .fragment_shader = "simple_env.frag",
        .push_constant_bytes = sizeof(color), .color_targets = {{kCubeFormat}}, .cull = VK_CULL_MODE_NONE,
        .depth_test = false, .depth_write = false});
    if (!pipeline) return velor_utils::error(pipeline.error());
    Cubes out{velor_gpu::Image(device, cube_desc(kUniformDiffuseSize, 1, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT)),
              velor_gpu::Image(device, cube_desc(kUniformSpecularSize, kUniformSpecularLevels,
                                                 VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT))};
    // The face views live as long as the recording, until its work has run.
    auto views = std::make_shared<compute::LevelViews>(device.handle());
    // The device is captured by reference and must outlive the recording. The pipeline and the
    // colour are copies, so the caller's array may go away. The views sit behind a shared pointer,
    // which keeps the callable copyable as std::function requires.
    CubeRecording record = [&device, pipeline = *pipeline, color, views](
                               VkCommandBuffer commands, const velor_gpu::Image& diffuse,
                               const velor_gpu::Image& specular) {
        const velor_gpu::TimedLabel group(device, commands, "simple_env");
        const auto face_pass = [&](const velor_gpu::Image& cube, uint32_t level, uint32_t face, std::string_view label) {
            const velor_gpu::LabelScope pass(device, commands, label);
            // Halves the side for each level: the specular cube goes 64, 32, 16, 8, 4. Render area
            // and viewport have to match the level that the view selects.
            const uint32_t side = cube.desc().width >> level;
            const VkRenderingAttachmentInfo target =
                attachment(views->make(cube, VK_IMAGE_VIEW_TYPE_2D, level, 1, face, 1), kAttachment,
                           VK_ATTACHMENT_LOAD_OP_CLEAR, VkClearValue{});
            begin_rendering(commands, side, side, std::span(&target, 1), nullptr);
            set_viewport(commands, side, side);
            vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.pipeline);
            // Pushes the four floats, 16 bytes, again in every pass, so no pass depends on state
            // left by the one before.
            vkCmdPushConstants(commands, pipeline.layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
                               0, sizeof(color), color.data());
            // Three vertices with no vertex buffer bound; the vertex shader has to derive their
            // positions itself.
            vkCmdDraw(commands, 3, 1, 0, 0);
            vkCmdEndRendering(commands);
        };
        // Pass labels are formatted on the stack.
        char label[velor_gpu::LabelScope::kMaxName];
        // format_to_n writes no terminator and stops at the buffer's size, so the length comes
        // from the returned end pointer. The view is valid only until the next label is formatted
        // into the same buffer.
        const auto text = [&](char* end) { return std::string_view(label, static_cast<size_t>(end - label)); };
        // The cubes must already be in the readable layout when this runs, as that is the old
        // layout given.
        for (const velor_gpu::Image* cube : {&diffuse, &specular}) {
            velor_gpu::transition(commands, cube->handle(), VK_IMAGE_ASPECT_COLOR_BIT, kReadable, kAttachment);
        }
        for (uint32_t face = 0; face < 6; ++face) {
            face_pass(diffuse, 0, face, text(fmt::format_to_n(label, sizeof(label), "env_diffuse_face_{}", face).out));
        }
        for (uint32_t level = 0; level < kUniformSpecularLevels; ++level) {
            for (uint32_t face = 0; face < 6; ++face) {
                face_pass(specular, level, face,
                          text(fmt::format_to_n(label, sizeof(label), "env_specular_mip_{}_face_{}", level, face).out));
            }
        }
        // Runs once after all passes, as no face reads another one.
        for (const velor_gpu::Image* cube : {&diffuse, &specular}) {
            velor_gpu::transition(commands, cube->handle(), VK_IMAGE_ASPECT_COLOR_BIT, kAttachment, kReadable);
        }
    };
    return CubeJob{std::move(out), std::move(record)};
}

}  // namespace velor_pbr::env_prefilter
