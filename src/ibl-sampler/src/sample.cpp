/*
 * Turns a panorama file into a filtered cube map file and, when a path is given, a LUT image, by
 * running Vulkan fragment shaders over full-screen draws. sample owns the context, calls run, and
 * shuts the context down whatever run returned. run uploads the panorama in a submission of its
 * own, then records projection onto six faces, the mip chain, one filter draw per output level and
 * an optional format conversion into a single command buffer. That work executes only when run
 * submits the buffer, after which the images are read back and saved. Layouts are handed on by
 * argument, so each step must be told the layout the previous one left. run_sizes is shared with
 * the panorama checks, so both work from the same sizes.
 */
#include "ibl_sampler/sample.hpp"

#include <cmath>
#include <cstdio>
#include <vector>

#include "ibl_sampler/files.hpp"
#include "ibl_sampler/ktx_image.hpp"
#include "ibl_sampler/panorama.hpp"
#include "ibl_sampler/shader_compiler.hpp"
#include "ibl_sampler/shaders.hpp"

namespace IBLLib {

namespace {

// Used for the panorama texture and both cubes. run compares the target format with this same
// format, spelled out, to decide whether to convert, so the two must change together.
constexpr VkFormat kCubeFormat = VK_FORMAT_R32G32B32A32_SFLOAT;
// Four bytes a texel: download2DImage steps through the read-back data in fours and relies on
// this.
constexpr VkFormat kLutFormat = VK_FORMAT_R8G8B8A8_UNORM;

// Push constants of the filter shader, copied byte for byte, so field order and types must match
// the block the shader declares.
struct FilterParameters {
    // 0 at output level 0 rising evenly to 1 at the last level: with 9 levels, level 4 gets 4 / 8
    // = 0.5.
    float roughness;
    uint32_t sample_count;
    uint32_t current_mip_level;
    // The face size of level 0, the same for each draw, not the size of the level being drawn.
    uint32_t width;
    float lod_bias;
    uint32_t distribution;
};
// Six four-byte fields without padding. The push range and the push call both take their size from
// this struct, so a stray field would change what the shader receives.
static_assert(sizeof(FilterParameters) == 24);

// The mip pair comes before the layer pair, and each pair is first index, then count. Cube faces
// are layers 0 to 5.
VkImageSubresourceRange colour_range(uint32_t base_level, uint32_t levels, uint32_t base_layer, uint32_t layers) {
    return {VK_IMAGE_ASPECT_COLOR_BIT, base_level, levels, base_layer, layers};
}

// Folds each code other than VK_SUCCESS into VulkanError, including the positive status codes
// Vulkan does not class as errors.
Result gpu(VkResult r) { return r == VK_SUCCESS ? Result::Success : Result::VulkanError; }

// Zero initialisation leaves blending off, but it also leaves the write mask empty. Without the
// mask set here the draws would store nothing.
VkPipelineColorBlendAttachmentState opaque_writes() {
    VkPipelineColorBlendAttachmentState state{};
    state.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    return state;
}

// The fill call has to come first, since info starts uninitialised and maxLod then replaces the
// value it set. Callers pass the level count plus one, which lies above the last level index, so
// the clamp cuts off no level.
VkSamplerCreateInfo run_sampler(uint32_t max_level) {
    VkSamplerCreateInfo info;
    vkHelper::fillSamplerCreateInfo(info);
    info.maxLod = float(max_level);
    return info;
}

// Reads and checks the panorama, then copies it through a staging buffer into a new sampled image,
// left in shader-read layout. Only the file reading step writes message; a Vulkan failure here
// leaves it as it was.
Result uploadImage(vkHelper& context, const SampleOptions& options, VkImage& image, std::string& message) {
    STBImage panorama;
    const VkPhysicalDeviceLimits& device = context.limits();
    // The device limits go in with the options, so a panorama or cube face too large for this
    // device is refused before any buffer or image is made for it.
    if (Result r = readPanoramaFile(options.input_path, options, {device.maxImageDimension2D,
                                                                  device.maxImageDimensionCube},
                                    panorama, message);
        r != Result::Success)
        return r;
    // The image uses optimal tiling as far as the host is concerned, so pixels go into
    // host-visible memory first and the GPU copies them over. Coherent memory makes the write
    // visible without a flush.
    VkBuffer staging = VK_NULL_HANDLE;
    const size_t bytes = panorama.getByteSize();
    if (context.createBufferAndAllocate(staging, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                                        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) !=
            VK_SUCCESS ||
        context.writeBufferData(staging, panorama.data(), bytes) != VK_SUCCESS)
        return Result::VulkanError;
    if (context.createImage2DAndAllocate(image, uint32_t(panorama.width), uint32_t(panorama.height), kCubeFormat,
                                         VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT) != VK_SUCCESS)
        return Result::VulkanError;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    if (context.createCommandBuffer(cmd) != VK_SUCCESS) return Result::VulkanError;
    Result result = gpu(context.beginCommandBuffer(cmd, VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));
    if (result == Result::Success) {
        // Starting from UNDEFINED discards the old contents, which is fine for an image just
        // created. The copy needs the transfer layout, and the later sampling needs the
        // shader-read one.
        context.transitionImageToTransferWrite(cmd, image, VK_IMAGE_LAYOUT_UNDEFINED);
        context.copyBufferToBasicImage2D(cmd, staging, image);
        context.transitionImageToShaderRead(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        result = gpu(context.endCommandBuffer(cmd));
    }
    // The staging buffer is destroyed just below, so this call must not return before the GPU has
    // finished the copy.
    if (result == Result::Success) result = gpu(context.executeCommandBuffer(cmd));
    context.destroyCommandBuffer(cmd);
    context.destroyBuffer(staging);
    return result;
}

// The shaders of one full-screen pass: the shared vertex stage and a fragment entry.
struct PassShaders {
    VkShaderModule vertex;
    VkShaderModule fragment;
    // Has to be the entry name that was given to compileShader for the fragment module. The vertex
    // stage is fixed to main.
    const char* entry;
};

// One full-screen pass's descriptor set, pipeline layout and pipeline,
// writing every colour attachment of its render pass over a square extent.
// The context releases them at shutdown.
struct FullScreenPass {
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;

    // Builds in dependency order: the set layout goes into the pipeline layout, and that into the
    // pipeline. The attachment count must equal the number of colour attachments in the render
    // pass: 6 for the projection, 7 for the filter. A failure part way leaves the later handles
    // null.
    Result create(vkHelper& context, DescriptorSetInfo& set_info, const std::vector<VkPushConstantRange>& push_ranges,
                  const PassShaders& shaders, VkRenderPass pass, uint32_t attachments, uint32_t extent) {
        VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
        if (set_info.create(context, set_layout, set) != VK_SUCCESS ||
            context.createPipelineLayout(layout, set_layout, push_ranges) != VK_SUCCESS)
            return Result::VulkanError;
        GraphicsPipelineDesc pipeline_desc;
        pipeline_desc.addShaderStage(shaders.vertex, VK_SHADER_STAGE_VERTEX_BIT, "main");
        pipeline_desc.addShaderStage(shaders.fragment, VK_SHADER_STAGE_FRAGMENT_BIT, shaders.entry);
        pipeline_desc.addColorBlendAttachment(opaque_writes(), attachments);
        pipeline_desc.setRenderPass(pass);
        pipeline_desc.setPipelineLayout(layout);
        pipeline_desc.setViewportExtent({extent, extent});
        return context.createPipeline(pipeline, pipeline_desc.getInfo()) == VK_SUCCESS ? Result::Success
                                                                                          : Result::VulkanError;
    }
};

// Records one draw that fills level 0 of all six faces, each face being its own colour attachment.
// The caller must already have begun the command buffer, and the smaller levels hold no data until
// generateMipmapLevels runs.
Result panoramaToCubemap(vkHelper& context, VkCommandBuffer cmd, VkShaderModule vertex, VkImage panorama,
                         VkImage cube) {
    VkShaderModule fragment = VK_NULL_HANDLE;
    if (Result r = compileShader(context, shaders::kFilter, "panoramaToCubeMap", fragment, 4); r != Result::Success)
        return r;
    // The pointer stays in use to the end of the function, which creates no further image while
    // holding it.
    const VkImageCreateInfo* info = context.getCreateInfo(cube);
    if (info == nullptr) return Result::InvalidArgument;
    const uint32_t size = info->extent.width;
    RenderPassDesc pass_desc;
    for (int f = 0; f < 6; ++f) pass_desc.addAttachment(info->format);
    VkRenderPass pass = VK_NULL_HANDLE;
    if (context.createRenderPass(pass, pass_desc.getInfo()) != VK_SUCCESS) return Result::VulkanError;
    VkSampler sampler = VK_NULL_HANDLE;
    if (context.createSampler(sampler, run_sampler(info->mipLevels + 1)) != VK_SUCCESS) return Result::VulkanError;
    VkImageView panorama_view = VK_NULL_HANDLE;
    if (context.createImageView(panorama_view, panorama, colour_range(0, 1, 0, 1)) != VK_SUCCESS)
        return Result::VulkanError;
    DescriptorSetInfo set_info;
    set_info.addCombinedImageSampler(sampler, panorama_view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0,
                                     VK_SHADER_STAGE_FRAGMENT_BIT);
    FullScreenPass full_screen;
    if (Result r = full_screen.create(context, set_info, {}, {vertex, fragment, "panoramaToCubeMap"}, pass, 6, size);
        r != Result::Success)
        return r;
    const auto& [set, layout, pipeline] = full_screen;
    // A framebuffer attachment must be a view of a single mip level, so each face gets a view of
    // one level and one layer. Their order decides which shader output lands on which face.
    std::vector<VkImageView> faces(6);
    for (uint32_t f = 0; f < 6; ++f)
        if (context.createImageView(faces[f], cube, colour_range(0, 1, f, 1)) != VK_SUCCESS) return Result::VulkanError;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    if (context.createFramebuffer(framebuffer, pass, size, size, faces) != VK_SUCCESS) return Result::VulkanError;
    // Covers all levels although only level 0 is drawn, because generateMipmapLevels takes a
    // single starting layout for the whole chain.
    context.imageBarrier(cmd, cube, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                         VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                         VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, colour_range(0, info->mipLevels, 0, 6));
    context.bindDescriptorSet(cmd, layout, set);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    // One clear value per attachment, so the count has to follow the number of faces in the render
    // pass.
    const std::vector<VkClearValue> clear(6, VkClearValue{{{0.0f, 0.0f, 0.0f, 1.0f}}});
    context.beginRenderPass(cmd, pass, framebuffer, {{0, 0}, {size, size}}, clear);
    // Three vertices make one triangle over the whole target. No vertex buffer is bound, so the
    // vertex shader has to derive the positions from the vertex index.
    vkCmdDraw(cmd, 3, 1, 0, 0);
    vkCmdEndRenderPass(cmd);
    return Result::Success;
}

// Fills each level by halving the one above it, all six faces at once. On entry every level must
// be in the given layout and levels must be at least 1; on return the whole cube is in shader-read
// layout, as the filter's descriptor expects. A cube of 512 with 10 levels is blitted 512 to 256,
// then on down to 2 to 1.
void generateMipmapLevels(vkHelper& context, VkCommandBuffer cmd, VkImage cube, uint32_t levels, uint32_t size,
                          VkImageLayout layout) {
    for (uint32_t i = 1; i < levels; ++i) {
        // The level above becomes the source. Level 0 still has the caller's layout, while later
        // ones were the destination of the previous round. The barrier also makes that round's
        // blit finish before it is read.
        context.imageBarrier(cmd, cube, i == 1 ? layout : VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                             VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                             VK_ACCESS_MEMORY_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                             colour_range(i - 1, 1, 0, 6));
        // Source access is 0 because nothing has been written to this level yet; only its layout
        // has to change.
        context.imageBarrier(cmd, cube, layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                             0, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                             colour_range(i, 1, 0, 6));
        VkImageBlit blit{};
        blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, i - 1, 0, 6};
        // The first offset stays zero, so the region runs from the corner to these bounds. The
        // lower limit of 1 keeps a level from shrinking to an empty region.
        blit.srcOffsets[1] = {int32_t(std::max(1u, size >> (i - 1))), int32_t(std::max(1u, size >> (i - 1))), 1};
        blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, i, 0, 6};
        blit.dstOffsets[1] = {int32_t(std::max(1u, size >> i)), int32_t(std::max(1u, size >> i)), 1};
        vkCmdBlitImage(cmd, cube, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, cube, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                       &blit, VK_FILTER_LINEAR);
    }
    // The last level was never a source, so it is still a transfer destination, or still in the
    // caller's layout when there is just one level and the loop did not run. Bringing it to the
    // source layout lets one final barrier move all levels together.
    const VkImageLayout last = levels > 1 ? VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL : layout;
    context.imageBarrier(cmd, cube, last, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                         VK_ACCESS_MEMORY_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                         colour_range(levels - 1, 1, 0, 6));
    context.imageBarrier(cmd, cube, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                         VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                         VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT,
                         colour_range(0, levels, 0, 6));
}

// Makes a new image of the same size, levels and layers in another format and lets the blit
// convert the texels. On return out is in transfer-destination layout and image in transfer-source
// layout; run depends on the former when it reads the result back.
Result convertVkFormat(vkHelper& context, VkCommandBuffer cmd, VkImage image, VkImage& out, VkFormat format,
                       VkImageLayout layout) {
    // The new handle is written to out, so one already held there would be lost.
    if (out != VK_NULL_HANDLE) {
        std::printf("Expecting empty outImage");
        return Result::InvalidArgument;
    }
    const VkImageCreateInfo* info = context.getCreateInfo(image);
    if (info == nullptr) return Result::InvalidArgument;
    const VkImageCreateInfo source = *info;  // the registry may grow
    // Transfer destination is for the blits below, transfer source for the copy to buffers in
    // read_back.
    if (context.createImage2DAndAllocate(out, source.extent.width, source.extent.height, format,
                                         VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                                         source.mipLevels, source.arrayLayers) != VK_SUCCESS)
        return Result::VulkanError;
    const auto all = colour_range(0, source.mipLevels, 0, source.arrayLayers);
    context.imageBarrier(cmd, out, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                         VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT,
                         VK_ACCESS_TRANSFER_WRITE_BIT, all);
    // Waits for colour attachment writes only, so this has to follow the filter draws directly,
    // with image still in the layout they left.
    context.imageBarrier(cmd, image, layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                         VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                         VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT, all);
    for (uint32_t level = 0; level < source.mipLevels; ++level) {
        const int32_t w = int32_t(std::max(1u, source.extent.width >> level));
        const int32_t h = int32_t(std::max(1u, source.extent.height >> level));
        VkImageBlit blit{};
        blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, source.arrayLayers};
        // Source and destination bounds are equal, so the linear filter mixes no neighbouring
        // texels and only the format changes.
        blit.srcOffsets[1] = {w, h, 1};
        blit.dstSubresource = blit.srcSubresource;
        blit.dstOffsets[1] = {w, h, 1};
        vkCmdBlitImage(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, out, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                       &blit, VK_FILTER_LINEAR);
    }
    return Result::Success;
}

// Reads every level and face back through host-visible buffers.
Result read_back(vkHelper& context, VkImage image, VkImageLayout layout, uint32_t faces,
                 std::vector<std::vector<std::vector<uint8_t>>>& out) {
    const VkImageCreateInfo* info = context.getCreateInfo(image);
    if (info == nullptr) return Result::InvalidArgument;
    // A copy, since creating the buffers and the command buffer below should not depend on a
    // pointer into the context.
    const VkImageCreateInfo source = *info;
    const uint32_t texel = getFormatSize(uint32_t(source.format));
    std::vector<std::vector<VkBuffer>> buffers(source.mipLevels, std::vector<VkBuffer>(faces, VK_NULL_HANDLE));
    for (uint32_t level = 0; level < source.mipLevels; ++level) {
        const uint32_t size = std::max(1u, source.extent.width >> level);
        // The cast comes first so that the product is 64 bits wide: a 16384 face at 16 bytes a
        // texel is 2 to the 32nd bytes, which would wrap to 0 in 32 bits.
        for (uint32_t f = 0; f < faces; ++f)
            if (context.createBufferAndAllocate(buffers[level][f], VkDeviceSize(texel) * size * size,
                                                VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                                VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                                    VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != VK_SUCCESS)
                return Result::VulkanError;
    }
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    if (context.createCommandBuffer(cmd) != VK_SUCCESS) return Result::VulkanError;
    Result result = gpu(context.beginCommandBuffer(cmd, VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));
    if (result == Result::Success) {
        context.imageBarrier(cmd, image, layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                             VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_MEMORY_WRITE_BIT,
                             VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                             colour_range(0, source.mipLevels, 0, faces));
        for (uint32_t level = 0; level < source.mipLevels; ++level) {
            const uint32_t size = std::max(1u, source.extent.width >> level);
            for (uint32_t f = 0; f < faces; ++f) {
                // Row length and image height stay zero, which in Vulkan means tightly packed.
                // That matches the buffer size of texel times size squared.
                VkBufferImageCopy region{};
                region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, f, 1};
                region.imageExtent = {size, size, 1};
                context.copyImage2DToBuffer(cmd, image, buffers[level][f], region);
            }
        }
        result = gpu(context.endCommandBuffer(cmd));
    }
    if (result == Result::Success) result = gpu(context.executeCommandBuffer(cmd));
    context.destroyCommandBuffer(cmd);
    // Sized even when the submission failed, so the loop below can walk all buffers and release
    // them. The contents then stay zero, and callers drop them on the error result.
    out.assign(source.mipLevels, std::vector<std::vector<uint8_t>>(faces));
    for (uint32_t level = 0; level < source.mipLevels; ++level) {
        const uint32_t size = std::max(1u, source.extent.width >> level);
        for (uint32_t f = 0; f < faces; ++f) {
            out[level][f].resize(size_t(texel) * size * size);
            // After the first failure no further buffer is read, but the loop carries on so that
            // the remaining ones are still destroyed.
            if (result == Result::Success &&
                context.readBufferData(buffers[level][f], out[level][f].data(), out[level][f].size()) != VK_SUCCESS)
                result = Result::VulkanError;
            context.destroyBuffer(buffers[level][f]);
        }
    }
    return result;
}

// Saves all six faces and every level of the image to one file, in the image's own format. The
// read-back data is indexed level first, whereas writeFace takes the face before the level.
Result downloadCubemap(vkHelper& context, VkImage image, const char* path, VkImageLayout layout) {
    const VkImageCreateInfo* info = context.getCreateInfo(image);
    if (info == nullptr) return Result::InvalidArgument;
    const VkImageCreateInfo source = *info;
    std::vector<std::vector<std::vector<uint8_t>>> levels;
    if (Result r = read_back(context, image, layout, 6, levels); r != Result::Success) return r;
    KtxImage ktx(source.extent.width, source.extent.height, uint32_t(source.format), source.mipLevels, true);
    for (uint32_t level = 0; level < source.mipLevels; ++level)
        for (uint32_t f = 0; f < 6; ++f)
            if (Result r = ktx.writeFace(levels[level][f], f, level); r != Result::Success) return r;
    if (ktx.save(path) != Result::Success) {
        std::printf("Could not save to path %s \n", path);
        return Result::KtxError;
    }
    return Result::Success;
}

// Saves level 0 of a square image with four bytes a texel as a PNG with three channels, dropping
// the fourth.
Result download2DImage(vkHelper& context, VkImage image, const char* path, VkImageLayout layout) {
    const VkImageCreateInfo* info = context.getCreateInfo(image);
    if (info == nullptr) return Result::InvalidArgument;
    const uint32_t size = info->extent.width;
    std::vector<std::vector<std::vector<uint8_t>>> levels;
    if (Result r = read_back(context, image, layout, 1, levels); r != Result::Success) return r;
    const std::vector<uint8_t>& rgba = levels[0][0];
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t(size) * size * 3);
    // Each step takes one whole texel: 8 bytes in give texels at 0 and 4, hence 6 bytes out. The
    // bound stops before an incomplete texel.
    for (size_t t = 0; t + 3 < rgba.size(); t += 4) rgb.insert(rgb.end(), {rgba[t], rgba[t + 1], rgba[t + 2]});
    return STBImage::savePng(path, int(size), int(size), 3, rgb.data());
}

const char* filter_line(uint32_t distribution) {
    if (distribution == 0) return "Filtering lambertian";
    if (distribution == 1) return "Filtering GGX";
    return "Filtering Charlie";
}

// Carries out the whole bake in order and returns at the first failure, leaving the clean-up to
// the context's shutdown in sample. Only the panorama step fills message; later failures give a
// result code and, in places, a line on standard output.
Result run(vkHelper& context, const SampleOptions& options, std::string& message) {
    if (context.initialize(0, 1, options.debug_output,
                           options.pipeline_cache_enabled ? options.pipeline_cache_path : nullptr) != VK_SUCCESS)
        return Result::VulkanInitializationFailed;
    VkImage panorama = VK_NULL_HANDLE;
    if (Result r = uploadImage(context, options, panorama, message); r != Result::Success) return r;
    VkShaderModule vertex = VK_NULL_HANDLE, filter = VK_NULL_HANDLE;
    if (Result r = compileShader(context, shaders::kFullscreenVertex, "main", vertex, 0); r != Result::Success)
        return r;
    if (Result r = compileShader(context, shaders::kFilter, "filterCubeMap", filter, 4); r != Result::Success) return r;

    const VkImageCreateInfo* panorama_info = context.getCreateInfo(panorama);
    // The height comes from the uploaded image, the same one the panorama checks used, so the face
    // size agrees with what they accepted.
    const RunSizes sizes = run_sizes(options, panorama_info->extent.height);
    if (!sizes.valid) {
        std::printf("Error: CubemapResolution incompatible with MipmapCount");
        return Result::InvalidArgument;
    }
    // A panorama 1024 high, with no size or level options and a non-zero distribution, gives s =
    // 512, c = 10 and n = 9.
    const uint32_t s = sizes.face, c = sizes.input_levels, n = sizes.output_levels;
    VkSampler sampler = VK_NULL_HANDLE;
    if (context.createSampler(sampler, run_sampler(c + 1)) != VK_SUCCESS) return Result::VulkanError;

    VkImage input = VK_NULL_HANDLE, output = VK_NULL_HANDLE, lut = VK_NULL_HANDLE;
    VkImageView input_view = VK_NULL_HANDLE, lut_view = VK_NULL_HANDLE, output_view = VK_NULL_HANDLE;
    // The usages follow the cube's path: colour attachment for the projection, transfer both ways
    // for the mip blits, sampled for the filter. The cube-compatible flag is required for the cube
    // view made of it.
    if (context.createImage2DAndAllocate(input, s, s, kCubeFormat,
                                         VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                             VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                                         c, 6, VK_IMAGE_TILING_OPTIMAL, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT,
                                         VK_SHARING_MODE_EXCLUSIVE, VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT) != VK_SUCCESS ||
        context.createImageView(input_view, input, colour_range(0, c, 0, 6), VK_FORMAT_UNDEFINED,
                                VK_IMAGE_VIEW_TYPE_CUBE) != VK_SUCCESS)
        return Result::VulkanError;
    if (context.createImage2DAndAllocate(output, s, s, kCubeFormat,
                                         VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                                             VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                                         n, 6, VK_IMAGE_TILING_OPTIMAL, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT,
                                         VK_SHARING_MODE_EXCLUSIVE, VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT) != VK_SUCCESS)
        return Result::VulkanError;
    // The filter draws one level at a time to six attachments, so each level and face needs a view
    // of its own.
    std::vector<std::vector<VkImageView>> output_faces(n, std::vector<VkImageView>(6, VK_NULL_HANDLE));
    for (uint32_t level = 0; level < n; ++level)
        for (uint32_t f = 0; f < 6; ++f)
            if (context.createImageView(output_faces[level][f], output, colour_range(level, 1, f, 1)) != VK_SUCCESS)
                return Result::VulkanError;
    if (context.createImageView(output_view, output, colour_range(0, n, 0, 6), VK_FORMAT_UNDEFINED,
                                VK_IMAGE_VIEW_TYPE_CUBE) != VK_SUCCESS)
        return Result::VulkanError;
    if (context.createImage2DAndAllocate(lut, s, s, kLutFormat,
                                         VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT) !=
            VK_SUCCESS ||
        context.createImageView(lut_view, lut, colour_range(0, 1, 0, 1)) != VK_SUCCESS)
        return Result::VulkanError;

    // Attachment order is six faces, then the LUT. The views pushed for each framebuffer must
    // follow the same order.
    RenderPassDesc pass_desc;
    for (int f = 0; f < 6; ++f) pass_desc.addAttachment(kCubeFormat);
    pass_desc.addAttachment(kLutFormat);
    VkRenderPass pass = VK_NULL_HANDLE;
    if (context.createRenderPass(pass, pass_desc.getInfo()) != VK_SUCCESS) return Result::VulkanError;
    DescriptorSetInfo set_info;
    set_info.addCombinedImageSampler(sampler, input_view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 1,
                                     VK_SHADER_STAGE_FRAGMENT_BIT);
    FullScreenPass full_screen;
    // The stage and size of this range must match the vkCmdPushConstants call in the loop below.
    if (Result r = full_screen.create(context, set_info, {{VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(FilterParameters)}},
                                      {vertex, filter, "filterCubeMap"}, pass, 7, s);
        r != Result::Success)
        return r;
    const auto& [set, layout, pipeline] = full_screen;

    VkCommandBuffer cmd = VK_NULL_HANDLE;
    if (context.createCommandBuffer(cmd) != VK_SUCCESS ||
        context.beginCommandBuffer(cmd, VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) != VK_SUCCESS)
        return Result::VulkanError;
    // From here to the submission commands are only recorded, so these progress lines tell how far
    // recording has got, not the GPU.
    std::printf("Transform panorama image to cube map\n");
    if (Result r = panoramaToCubemap(context, cmd, vertex, panorama, input); r != Result::Success) {
        std::printf("Failed to transform panorama image to cube map\n");
        return r;
    }
    std::printf("Generating mipmap levels\n");
    generateMipmapLevels(context, cmd, input, c, s, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    std::printf("%s\n", filter_line(options.distribution));
    // Needed again because panoramaToCubemap bound its own descriptor set and pipeline on this
    // command buffer.
    context.bindDescriptorSet(cmd, layout, set);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    const std::vector<VkClearValue> clear(7, VkClearValue{{{0.0f, 0.0f, 0.0f, 1.0f}}});
    // Runs from the smallest level to level 0; testing before the decrement keeps the unsigned
    // counter from wrapping. All draws share the LUT attachment, and ending on level 0 makes the
    // last one span its full s by s area.
    for (uint32_t level = n; level-- > 0;) {
        const uint32_t size = s >> level;
        std::vector<VkImageView> views = output_faces[level];
        views.push_back(lut_view);
        VkFramebuffer framebuffer = VK_NULL_HANDLE;
        if (context.createFramebuffer(framebuffer, pass, size, size, views) != VK_SUCCESS) return Result::VulkanError;
        // Old contents may be discarded because each level is drawn once. The range names this
        // level alone, so levels already finished keep their texels.
        context.imageBarrier(cmd, output, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                             VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT,
                             VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                             colour_range(level, 1, 0, 6));
        // One output level has no roughness steps: it is pushed as 0.
        const FilterParameters parameters{n > 1 ? float(level) / float(n - 1) : 0.0f, options.sample_count, level, s,
                                          options.lod_bias, options.distribution};
        // The values are copied into the command buffer at this call, so a local that ends with
        // the iteration is enough.
        vkCmdPushConstants(cmd, layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(parameters), &parameters);
        context.beginRenderPass(cmd, pass, framebuffer, {{0, 0}, {size, size}}, clear);
        vkCmdDraw(cmd, 3, 1, 0, 0);
        vkCmdEndRenderPass(cmd);
    }
    VkImage result_image = output;
    // The cube is rendered in 32-bit floats, so that target needs no conversion and output is
    // saved directly.
    if (options.target_format != uint32_t(VK_FORMAT_R32G32B32A32_SFLOAT)) {
        VkImage converted = VK_NULL_HANDLE;
        if (Result r = convertVkFormat(context, cmd, output, converted, VkFormat(options.target_format),
                                       VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
            r != Result::Success) {
            std::printf("Failed to convert Image \n");
            return r;
        }
        result_image = converted;
    }
    // The one submission of projection, mip chain, filtering and conversion. It has to come before
    // the downloads, which submit separate command buffers.
    if (context.endCommandBuffer(cmd) != VK_SUCCESS || context.executeCommandBuffer(cmd) != VK_SUCCESS)
        return Result::VulkanError;
    // read_back needs the actual current layout: the filter leaves output as a colour attachment,
    // while convertVkFormat leaves its result as a transfer destination.
    const VkImageLayout result_layout = result_image == output ? VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL
                                                               : VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    // Whatever code the download gives is reported as VulkanError, so a failed file save also
    // surfaces that way.
    if (downloadCubemap(context, result_image, options.output_cubemap_path, result_layout) != Result::Success) {
        std::printf("Failed to download Image \n");
        return Result::VulkanError;
    }
    // A null path skips only the saving; the LUT is rendered in any case.
    if (options.output_lut_path != nullptr &&
        download2DImage(context, lut, options.output_lut_path, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL) !=
            Result::Success) {
        std::printf("Failed to download Image \n");
        return Result::VulkanError;
    }
    return Result::Success;
}

}  // namespace

// Derives face size and level counts from the options, with zero options meaning automatic. A
// height of 1024 gives face 512 and 9 levels, ending at size 2, since the logarithm leaves out the
// 1 by 1 level. A height of 2 gives face 1 and 0 levels, which is valid only for distribution 0.
RunSizes run_sizes(const SampleOptions& options, uint32_t panorama_height) {
    RunSizes sizes;
    sizes.face = options.cubemap_resolution != 0 ? options.cubemap_resolution : panorama_height / 2;
    sizes.levels = options.mip_level_count != 0 ? options.mip_level_count
                                                : (sizes.face > 0 ? uint32_t(std::floor(std::log2(sizes.face))) : 0);
    // Counts the halvings down to 1, so the input cube has a full chain: 512 gives 10 levels, and
    // so does 600.
    for (uint32_t v = sizes.face; v > 0; v >>= 1) ++sizes.input_levels;
    // Distribution 0 has a single output level, even when the options ask for more.
    sizes.output_levels = options.distribution == 0 ? 1 : sizes.levels;
    // The smallest output level must keep at least one texel: face 4 with 3 levels gives 4 >> 2 =
    // 1 and passes, with 4 levels it gives 0 and fails. A count of zero wraps in the subtraction,
    // and the second test rejects it.
    sizes.valid = (sizes.face >> ((sizes.output_levels - 1) & 31u)) != 0 && sizes.output_levels > 0;
    return sizes;
}

// Compiles one entry point and loads it as a module, telling a compile failure apart from a Vulkan
// one. Callers here pass stage 0 for the vertex shader and 4 for the fragment entries.
Result compileShader(vkHelper& context, const char* source, const char* entry_point, VkShaderModule& out,
                     int stage) {
    std::vector<uint32_t> spirv;
    if (!ShaderCompiler::instance().compile(source, entry_point, ShaderStage(stage), spirv))
        return Result::ShaderCompilationFailed;
    // The vector counts 32-bit words while the module size is given in bytes, hence the factor of
    // 4.
    return context.loadShaderModule(out, spirv.data(), spirv.size() * 4) == VK_SUCCESS ? Result::Success
                                                                                        : Result::VulkanError;
}

// run returns early from many places, so keeping the shutdown here gives all of them the same
// ending, including a failed initialisation.
Result sample(const SampleOptions& options, std::string& message) {
    vkHelper context;
    const Result result = run(context, options, message);
    context.shutdown();  // stores the pipeline cache whatever the outcome
    return result;
}

// For callers that need only the result code: the refusal text is dropped.
Result sample(const SampleOptions& options) {
    std::string message;
    return sample(options, message);
}

}  // namespace IBLLib
