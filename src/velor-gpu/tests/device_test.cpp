// GPU cases: they need a Vulkan device (lavapipe on CI) and fail without one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "velor_gpu/caches.hpp"
#include "velor_gpu/device.hpp"
#include "velor_gpu/dynamic_uniforms.hpp"
#include "velor_gpu/resources.hpp"

namespace velor_gpu {
namespace {

// ADD_FAILURE records the error text but does not leave the function, so a failed creation still
// returns null. Callers follow up with ASSERT_TRUE(device) to stop before they dereference it.
std::unique_ptr<Device> make_device() {
    auto device = Device::create();
    if (!device) ADD_FAILURE() << device.error();
    return device ? std::move(*device) : nullptr;
}

// Invocation i writes 3i + 1, which is never 0 for the indices used, so an untouched zeroed buffer
// cannot pass. The local size of 64 is what the dispatch divides the element count by.
constexpr const char* kFillShader = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Values { uint values[]; };
void main() { values[gl_GlobalInvocationID.x] = gl_GlobalInvocationID.x * 3u + 1u; }
)";

// A compute dispatch end to end: the probe that a created device really runs work.
TEST(Device, RunsAComputeDispatch) {
    auto device = make_device();
    ASSERT_TRUE(device);
    ShaderLibrary shaders;
    shaders.add("fill.comp", kFillShader);
    const auto spirv = shaders.compile(ShaderStage::Compute, "fill.comp");
    ASSERT_TRUE(spirv) << spirv.error();
    const VkDevice vk = device->handle();

    // Has to stay a multiple of the shader's local size: 256 / 64 gives 4 groups, while a
    // remainder would be cut off by the integer division and leave the last values unwritten.
    constexpr uint32_t kCount = 256;
    Buffer values(*device, kCount * sizeof(uint32_t), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true);
    SetLayoutCache layouts(*device);
    VkDescriptorSetLayout set_layout =
        layouts.get({{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT}});
    // Equal bindings give back the same layout handle. The layout comes from the cache, which is
    // why the cleanup at the end destroys the pipeline layout but not this one.
    EXPECT_EQ(layouts.get({{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT}}), set_layout);

    VkShaderModuleCreateInfo module_info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    // Vulkan wants the code size in bytes, while the compiled result is counted in 32-bit words.
    module_info.codeSize = spirv->size() * 4;
    module_info.pCode = spirv->data();
    VkShaderModule module = VK_NULL_HANDLE;
    check(vkCreateShaderModule(vk, &module_info, nullptr, &module), "vkCreateShaderModule");
    VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layout_info.setLayoutCount = 1;
    layout_info.pSetLayouts = &set_layout;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    check(vkCreatePipelineLayout(vk, &layout_info, nullptr, &layout), "vkCreatePipelineLayout");
    VkComputePipelineCreateInfo pipeline_info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    pipeline_info.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0,
                           VK_SHADER_STAGE_COMPUTE_BIT, module, "main", nullptr};
    pipeline_info.layout = layout;
    VkPipeline pipeline = VK_NULL_HANDLE;
    check(vkCreateComputePipelines(vk, VK_NULL_HANDLE, 1, &pipeline_info, nullptr, &pipeline),
          "vkCreateComputePipelines");
    VkDescriptorPoolSize pool_size{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1};
    VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    // Room for exactly the one set with its one storage buffer that is allocated below.
    pool_info.maxSets = 1;
    pool_info.poolSizeCount = 1;
    pool_info.pPoolSizes = &pool_size;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    check(vkCreateDescriptorPool(vk, &pool_info, nullptr, &pool), "vkCreateDescriptorPool");
    VkDescriptorSetAllocateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    set_info.descriptorPool = pool;
    set_info.descriptorSetCount = 1;
    set_info.pSetLayouts = &set_layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    check(vkAllocateDescriptorSets(vk, &set_info, &set), "vkAllocateDescriptorSets");
    VkDescriptorBufferInfo buffer_info{values.handle(), 0, VK_WHOLE_SIZE};
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = set;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    write.pBufferInfo = &buffer_info;
    vkUpdateDescriptorSets(vk, 1, &write, 0, nullptr);

    // The call returns after the work has finished, so the values can be read and the pipeline
    // objects destroyed right after it without another wait.
    device->submit_and_wait([&](VkCommandBuffer commands) {
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
        vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, 1, &set, 0, nullptr);
        vkCmdDispatch(commands, kCount / 64, 1, 1);
    });
    const auto* out = static_cast<const uint32_t*>(values.data());
    for (uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(out[i], i * 3 + 1) << i;

    // Destroying the pool also frees the descriptor set taken from it, so the set needs no call of
    // its own.
    vkDestroyDescriptorPool(vk, pool, nullptr);
    vkDestroyPipeline(vk, pipeline, nullptr);
    vkDestroyPipelineLayout(vk, layout, nullptr);
    vkDestroyShaderModule(vk, module, nullptr);
}

// Memory that a released buffer filled is handed to the next image; the image
// still reads back zero, cleared or (block-compressed) copied from zeros.
TEST(Device, ImagesStartZeroedOnReusedMemory) {
    auto device = make_device();
    ASSERT_TRUE(device);
    constexpr uint32_t kSide = 32;
    for (VkFormat format : {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_BC3_UNORM_BLOCK}) {
        // BC3 stores each 4x4 texel block in 16 bytes: 8 * 8 * 16 = 1024 bytes for the 32x32
        // image. RGBA8 takes 4 bytes a texel, 32 * 32 * 4 = 4096.
        const uint64_t bytes = format == VK_FORMAT_BC3_UNORM_BLOCK ? (kSide / 4) * (kSide / 4) * 16 : kSide * kSide * 4;
        {
            // The inner scope releases this buffer before the image is created, which is what lets
            // its memory be reused. At 1 MiB it is far larger than either image, so the image can
            // land wholly on 0xAB bytes.
            Buffer dirty(*device, 1 << 20, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true);
            std::memset(dirty.data(), 0xAB, dirty.size());
        }
        ImageDesc desc;
        desc.width = desc.height = kSide;
        desc.format = format;
        desc.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
        // The image starts out in the layout that the copy below names, so the readback records no
        // transition. The matching transfer source usage is needed for the same copy.
        desc.initial_layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        Image image(*device, desc);
        Buffer readback(*device, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true);
        // Filled with a non-zero pattern first, so a copy that wrote nothing would not pass for a
        // zeroed image.
        std::memset(readback.data(), 0xCD, bytes);
        device->submit_and_wait([&](VkCommandBuffer commands) {
            VkBufferImageCopy copy{};
            copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            // The extent is given in texels for the block-compressed format too, not in blocks.
            copy.imageExtent = {kSide, kSide, 1};
            vkCmdCopyImageToBuffer(commands, image.handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback.handle(), 1,
                                   &copy);
        });
        const auto* data = static_cast<const uint8_t*>(readback.data());
        for (uint64_t i = 0; i < bytes; ++i) ASSERT_EQ(data[i], 0) << "format " << format << " byte " << i;
    }
}

// A new image filled by its upload, never zeroed, holds exactly the uploaded
// bytes in every level, even on memory a released buffer left dirty.
TEST(Device, NewImagesHoldTheirUploadInEveryLevel) {
    auto device = make_device();
    ASSERT_TRUE(device);
    {
        Buffer dirty(*device, 1 << 20, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true);
        std::memset(dirty.data(), 0xAB, dirty.size());
    }
    // Byte sizes from the largest level to the smallest: 256, 64, 16 and 4. The pixel data holds
    // the levels back to back in that order, 340 bytes in all.
    const std::vector<uint64_t> level_bytes{8 * 8 * 4, 4 * 4 * 4, 2 * 2 * 4, 1 * 1 * 4};
    std::vector<std::byte> pixels(8 * 8 * 4 + 4 * 4 * 4 + 2 * 2 * 4 + 4);
    // The cast keeps the low 8 bits. As 7 is odd, the pattern takes all 256 byte values before it
    // repeats, so data that is shifted or written to the wrong level shows up in the comparison.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::byte>(i * 7 + 1);
    const Image image = upload_new_image(
        *device, ImageDesc{.width = 8, .height = 8, .mip_levels = 4,
                           .usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT},
        pixels, level_bytes);
    Buffer readback(*device, pixels.size(), VK_BUFFER_USAGE_TRANSFER_DST_BIT, true);
    device->submit_and_wait([&](VkCommandBuffer commands) {
        // The old layout must be the one in which upload_new_image leaves the image; naming
        // another would break the transition and could lose the contents.
        transition(commands, image.handle(), VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                   VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        uint64_t offset = 0;
        // Copies each level to where it sat in the upload, at offsets 0, 256, 320 and 336, so that
        // one memcmp covers all four. The extent halves along with it: 8, 4, 2, 1.
        for (uint32_t level = 0; level < 4; ++level) {
            VkBufferImageCopy copy{};
            copy.bufferOffset = offset;
            copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1};
            copy.imageExtent = {8u >> level, 8u >> level, 1};
            vkCmdCopyImageToBuffer(commands, image.handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback.handle(), 1,
                                   &copy);
            offset += level_bytes[level];
        }
    });
    EXPECT_EQ(std::memcmp(readback.data(), pixels.data(), pixels.size()), 0);
}

// push_record returns the byte offset of the record. Offsets are rounded up to the device's limit
// because Vulkan demands that of dynamic uniform offsets; with a limit of 256, the second 4-byte
// record would start at 256.
TEST(Device, DynamicUniformRecordsSitOnTheDeviceAlignment) {
    auto device = make_device();
    ASSERT_TRUE(device);
    DynamicUniforms uniforms(*device);
    const uint32_t first = uniforms.push_record(1.0f);
    const uint32_t second = uniforms.push_record(2.0f);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second % device->properties().limits.minUniformBufferOffsetAlignment, 0u);
    // The modulo check alone would accept 0, so this one makes sure the second record does not
    // overlap the first float.
    EXPECT_GE(second, 4u);
    // True reports that the upload had to make a buffer. After the clear, a single record needs
    // less room than the two before it, so the next upload reuses that buffer and returns false.
    EXPECT_TRUE(uniforms.upload());
    uniforms.clear();
    uniforms.push_record(3.0f);
    EXPECT_FALSE(uniforms.upload());  // the buffer is big enough and stays
}

TEST(Device, TextureCacheKeepsTexturesAcrossFramesAndDropsUnusedOnes) {
    auto device = make_device();
    ASSERT_TRUE(device);
    TextureCache textures(*device);
    ImageDesc color{.width = 8, .height = 8, .usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT};
    ImageDesc depth{.width = 8, .height = 8, .format = VK_FORMAT_D32_SFLOAT,
                    .usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                    .initial_layout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL};
    const VkImage first = textures.get(color).handle();
    // The second argument tells apart textures of equal description, so one frame can hold two of
    // them at once.
    EXPECT_NE(textures.get(color, 1).handle(), first);
    textures.get(depth);
    textures.end_frame();
    // This request marks the first colour texture as used in the second frame. The other colour
    // texture and the depth texture are not asked for again, so the next end_frame drops both and
    // leaves one.
    EXPECT_EQ(textures.get(color).handle(), first);
    textures.end_frame();
    EXPECT_EQ(textures.size(), 1u);
}

TEST(Device, ATextureCacheWithIdleFramesKeepsATextureThatManyFramesUnasked) {
    auto device = make_device();
    ASSERT_TRUE(device);
    // The 2 is the number of whole frames a texture may go without a request before it is dropped.
    TextureCache textures(*device, 2);
    ImageDesc color{.width = 8, .height = 8, .usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT};
    bool created = false;
    const VkImage first = textures.get(color, 0, &created).handle();
    EXPECT_TRUE(created);
    // The end of the frame that asked for it, then two frames without it: kept.
    for (int i = 0; i < 3; ++i) textures.end_frame();
    // The request finds the old texture and also restarts its idle count, which is why it takes
    // four more end_frame calls to lose it: one for this frame and three idle ones. The flag is
    // written on a hit as well, turning the earlier true into false.
    EXPECT_EQ(textures.get(color, 0, &created).handle(), first);
    EXPECT_FALSE(created);
    for (int i = 0; i < 4; ++i) textures.end_frame();  // a third frame without it drops it
    EXPECT_EQ(textures.size(), 0u);
    textures.get(color, 0, &created);
    EXPECT_TRUE(created);
}

TEST(Device, PipelineCacheBuildsOnePipelinePerDescription) {
    auto device = make_device();
    ASSERT_TRUE(device);
    ShaderLibrary shaders;
    shaders.add("triangle.vert",
                "#version 450\nvoid main() { gl_Position = vec4(vec2(gl_VertexIndex & 1, gl_VertexIndex >> 1), "
                "0.5, 1.0); }\n");
    // VALUE is defined nowhere in the source, so the shader compiles only when the description
    // supplies it.
    shaders.add("flat.frag",
                "#version 450\nlayout(location = 0) out vec4 color;\nvoid main() { color = vec4(VALUE); }\n");
    PipelineCache pipelines(*device, shaders);
    GraphicsPipelineDesc desc{.vertex_shader = "triangle.vert", .fragment_shader = "flat.frag",
                              .defines = {{"VALUE", "1.0"}}, .color_targets = {{VK_FORMAT_R8G8B8A8_UNORM}}};
    const auto a = pipelines.get(desc);
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(pipelines.get(desc)->pipeline, a->pipeline);
    // Only a define changes here, yet the pipeline must differ: the defines count towards what the
    // cache looks up, not just the shader names.
    desc.defines[0].value = "0.5";
    const auto b = pipelines.get(desc);
    ASSERT_TRUE(b) << b.error();
    EXPECT_NE(b->pipeline, a->pipeline);
    desc.defines.clear();
    // With VALUE gone the fragment shader fails to compile and the caller gets an error. The
    // failure adds no entry, so the size stays at the two pipelines built before.
    EXPECT_FALSE(pipelines.get(desc));
    EXPECT_EQ(pipelines.size(), 2u);
}

// Debug labels and GPU time spans (lavapipe offers both).
void fill(VkCommandBuffer commands, const Buffer& buffer, uint32_t value) {
    // Repeats the 32-bit value over the whole buffer, which must have been created with transfer
    // destination usage.
    vkCmdFillBuffer(commands, buffer.handle(), 0, VK_WHOLE_SIZE, value);
}

TEST(TimeSpans, TimeTheirWorkOnlyWhileEnabledAndAddUpByName) {
    auto device = make_device();
    ASSERT_TRUE(device);
    TimeSpans& spans = device->time_spans();
    ASSERT_TRUE(spans.supported()) << "the queue writes timestamps";
    // 64 MiB makes each fill long enough for the time to come out above zero.
    Buffer buffer(*device, 64 << 20, VK_BUFFER_USAGE_TRANSFER_DST_BIT, false);
    std::vector<TimeSpan> taken;

    device->submit_and_wait([&](VkCommandBuffer commands) {
        SpanScope off(*device, commands, "off");
        fill(commands, buffer, 1);
    });
    spans.take(taken);
    EXPECT_TRUE(taken.empty()) << "spans are off until enabled";

    spans.set_enabled(true);
    for (int submission = 0; submission < 2; ++submission) {
        device->submit_and_wait([&](VkCommandBuffer commands) {
            // Scopes end in reverse order of declaration, so this span closes after both fill
            // spans and its time encloses theirs.
            SpanScope outer(*device, commands, "outer");
            {
                SpanScope inner(*device, commands, "fill");
                fill(commands, buffer, 2);
            }
            SpanScope again(*device, commands, "fill");
            fill(commands, buffer, 3);
        });
    }
    spans.take(taken);
    // Four fill spans and two outer ones from two submissions add up to one entry per name. The
    // outer span comes first because it is opened first, although it ends last.
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].name, "outer");
    EXPECT_EQ(taken[1].name, "fill");
    EXPECT_GT(taken[1].milliseconds, 0.0);
    EXPECT_GE(taken[0].milliseconds, taken[1].milliseconds) << "the outer span holds both fills of each submission";
    // The vector still holds the two earlier entries when passed in, so take must replace its
    // contents rather than append.
    spans.take(taken);
    EXPECT_TRUE(taken.empty()) << "a take starts the next frame's totals";

    // Past the pool's capacity spans go untimed and the submission still runs.
    device->submit_and_wait([&](VkCommandBuffer commands) {
        for (uint32_t i = 0; i < TimeSpans::kCapacity + 5; ++i) {
            SpanScope span(*device, commands, "many");
            fill(commands, buffer, i);
        }
    });
    spans.take(taken);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_GT(taken[0].milliseconds, 0.0);
    spans.set_enabled(false);
}

// The hooks below are stored in plain function pointers, so their lambdas cannot capture. They
// reach the label list and the real entry points through these globals instead.
std::vector<std::string>* g_labels = nullptr;
PFN_vkCmdBeginDebugUtilsLabelEXT g_begin = nullptr;
PFN_vkCmdEndDebugUtilsLabelEXT g_end = nullptr;

TEST(DebugLabels, WrapRecordedWorkThroughTheExtension) {
    auto device = make_device();
    ASSERT_TRUE(device);
    DebugLabelCalls& calls = device->debug_labels();
    ASSERT_TRUE(calls.available()) << "the instance offers VK_EXT_debug_utils";
    std::vector<std::string> labels;
    g_labels = &labels;
    g_begin = calls.begin;
    g_end = calls.end;
    // Notes the name, then passes the call on, so the command buffer still receives its real
    // label.
    calls.begin = [](VkCommandBuffer c, const VkDebugUtilsLabelEXT* label) {
        g_labels->push_back(label->pLabelName);
        g_begin(c, label);
    };
    calls.end = [](VkCommandBuffer c) {
        g_labels->push_back("end");
        g_end(c);
    };
    Buffer buffer(*device, 1 << 16, VK_BUFFER_USAGE_TRANSFER_DST_BIT, false);
    device->submit_and_wait([&](VkCommandBuffer commands) {
        LabelScope group(*device, commands, "group");
        LabelScope pass(*device, commands, std::string(100, 'x'));
        fill(commands, buffer, 7);
    });
    // The 100-character name arrives cut to kMaxName, and each scope adds its end when the
    // recording lambda returns.
    EXPECT_EQ(labels, (std::vector<std::string>{"group", std::string(LabelScope::kMaxName, 'x'), "end", "end"}));
    // The real functions go back before the test ends: labels is destroyed ahead of device, and a
    // hook called after that would write to a dead vector.
    calls.begin = g_begin;
    calls.end = g_end;
}

}  // namespace
}  // namespace velor_gpu
