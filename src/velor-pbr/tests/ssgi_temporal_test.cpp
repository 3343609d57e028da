// The screen-space light chain's temporal filter on a 16 x 16 view of known
// inputs: a near strip that moved four pixels right since the last frame over
// a far background, this frame's values in alternating columns (so that the
// neighbourhood clamp lets a history through) and a history of its own per
// place. The strip takes its history from where its surface was; the
// background it uncovered keeps this frame's value; the still background
// blends in place.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "../src/compute_passes.hpp"
#include "../src/descriptor_writes.hpp"
#include "../src/pass_recording.hpp"
#include "../src/ssgi/ssgi_chain.hpp"
#include "gpu_fixture.hpp"
#include "velor_pbr/embedded_shaders.hpp"

namespace velor_pbr::testing {
namespace {

using velor_gpu::Buffer;
using velor_gpu::Image;
using velor_gpu::ImageDesc;

// Runs the temporal filter's compute shader once over hand-filled images and compares its output
// with the same blend worked out on the CPU. The vectors filled per pixel become sampled images,
// the tile list, counters and settings become storage buffers, and the result is copied to a
// buffer and decoded from half floats. The loop that fills the inputs and the loop that checks the
// result both derive the strip's columns from kStripFirst and kShift and repeat the same column
// pattern, so a change to one must be made in the other.
constexpr uint32_t kSide = 16;
constexpr int kShift = 4;       // pixels the strip moved right
constexpr int kStripFirst = 6;  // its columns now: 6 to 9
constexpr float kNear = 0.4f;   // reversed depths
constexpr float kFar = 0.1f;

bool in_strip(int x, int first) { return x >= first && x < first + 4; }
// Maps a pixel's centre, not its corner, to -1..1: column 0 gives -0.9375 and column 15 gives
// 0.9375. The row version is flipped, so row 0 is at the top with +0.9375.
float ndc_x(int x) { return (static_cast<float>(x) + 0.5f) / kSide * 2.0f - 1.0f; }
float ndc_y(int y) { return 1.0f - (static_cast<float>(y) + 0.5f) / kSide * 2.0f; }

// A zero exponent means a subnormal, the mantissa times 2^-24. Otherwise the implicit leading bit
// 0x400 is added and the scale is 2^(exponent - 25): 0x3800 has exponent 14 and mantissa 0, so
// 1024 x 2^-11 = 0.5.
float from_half(uint16_t half) {
    const uint32_t exponent = (half >> 10) & 0x1fu;
    const uint32_t mantissa = half & 0x3ffu;
    const float magnitude = exponent == 0
                                ? std::ldexp(static_cast<float>(mantissa), -24)
                                : std::ldexp(static_cast<float>(mantissa | 0x400u), static_cast<int>(exponent) - 25);
    return (half & 0x8000u) != 0 ? -magnitude : magnitude;
}

class SsgiTemporalTest : public DeviceTest<Renderer> {
protected:
    // A sampled float texture of one value (four channels) a pixel.
    Image texture(VkFormat format, uint32_t channels, const std::vector<float>& values) {
        const ImageDesc desc{.width = kSide, .height = kSide, .format = format};
        const uint64_t bytes = values.size() * sizeof(float);
        // Catches a vector whose length does not fit the channel count before its bytes are taken
        // for a full image.
        EXPECT_EQ(values.size(), size_t{kSide} * kSide * channels);
        return velor_gpu::upload_new_image(*device_, desc, std::as_bytes(std::span(values)), std::span(&bytes, 1));
    }
    // The buffer is exactly as long as its data, so a descriptor over VK_WHOLE_SIZE exposes the
    // data and no more.
    Buffer storage(std::span<const std::byte> bytes) {
        Buffer buffer(*device_, bytes.size(), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true);
        buffer.write(0, bytes);
        return buffer;
    }
};

TEST_F(SsgiTemporalTest, AMovedSurfaceTakesItsHistoryFromWhereItWas) {
    std::vector<float> previous_position, depth, radiance, history, tags, previous_depth;
    for (int y = 0; y < static_cast<int>(kSide); ++y) {
        for (int x = 0; x < static_cast<int>(kSide); ++x) {
            const bool strip = in_strip(x, kStripFirst);
            // Positions are clip points: the previous world-to-clip matrix is the identity.
            const int before = strip ? x - kShift : x;
            // Column 6 now was column 2 before, so it stores x = -0.6875. Its z is the strip's own
            // depth, the same value previous_depth holds at column 2, so the surface and its
            // history agree there.
            previous_position.insert(previous_position.end(), {ndc_x(before), ndc_y(y), strip ? kNear : kFar, 1.0f});
            depth.push_back(strip ? kNear : kFar);
            // The strip covered columns 2 to 5 in the last frame. These columns show the far
            // background now but the near depth then, which marks their history as another
            // surface's.
            previous_depth.push_back(in_strip(x, kStripFirst - kShift) ? kNear : kFar);
            const float now = x % 2 == 0 ? 1.0f : 0.0f;
            // The alpha of 0.7 differs from the history's 0, so any blending of alpha would show
            // in the result.
            radiance.insert(radiance.end(), {now, now, now, 0.7f});
            const float past = in_strip(x, kStripFirst - kShift) ? 0.5f : 0.25f;
            history.insert(history.end(), {past, past, past, 0.0f});
            // The tag is stored as the number 1024, not as a bit pattern; a float holds it
            // exactly.
            tags.push_back(static_cast<float>(4u << 8));  // the diffuse chain's tag
        }
    }
    Image previous_position_image = texture(VK_FORMAT_R32G32B32A32_SFLOAT, 4, previous_position);
    Image depth_image = texture(VK_FORMAT_R32_SFLOAT, 1, depth);
    Image radiance_image = texture(VK_FORMAT_R32G32B32A32_SFLOAT, 4, radiance);
    Image history_image = texture(VK_FORMAT_R32G32B32A32_SFLOAT, 4, history);
    Image tags_image = texture(VK_FORMAT_R32_SFLOAT, 1, tags);
    Image previous_depth_image = texture(VK_FORMAT_R32_SFLOAT, 1, previous_depth);
    // The image stays in the general layout throughout, which serves both the shader's writes and
    // the copy out. Its half-float format goes with the USE_R16FLOAT define given to the shader.
    Image result(*device_, ImageDesc{.width = kSide,
                                     .height = kSide,
                                     .format = VK_FORMAT_R16G16B16A16_SFLOAT,
                                     .usage = VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                     .initial_layout = VK_IMAGE_LAYOUT_GENERAL});
    // The corners of the four 8 x 8 tiles that cover the 16 x 16 view, each packed as two 16-bit
    // coordinates.
    const std::array<uint32_t, 4> tiles = {0u, 8u, 8u << 16, (8u << 16) | 8u};
    // The 4 matches the number of entries in the tile list; the two have to change together.
    const std::array<uint32_t, 3> counters = {0u, 4u, 0u};
    ssgi::CommonRecord record{};
    record.settings.viewport = {float(kSide), float(kSide), 1.0f / kSide, 1.0f / kSide};
    record.view_to_clip = perspective_infinite_reversed(1.0f, 1.0f, 0.1f).m;
    record.prev_world_to_clip = Mat4::identity().m;
    Buffer tile_list = storage(std::as_bytes(std::span(tiles)));
    Buffer ray_counters = storage(std::as_bytes(std::span(counters)));
    Buffer common = storage(std::as_bytes(std::span(&record, 1)));

    velor_gpu::ShaderLibrary shaders;
    add_embedded_shaders(shaders);
    auto spirv = shaders.compile(velor_gpu::ShaderStage::Compute, "ssgi_denoise_temporal.comp",
                                 {{"INDIRECT_RAY"}, {"USE_R16FLOAT"}});
    ASSERT_TRUE(spirv) << spirv.error();
    const VkDevice d = device_->handle();
    constexpr VkDescriptorType kTex = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    constexpr VkDescriptorType kBuf = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    // An entry's position is its binding number, so this order has to match the descriptor writes
    // below: buffers at 4 and 7, the storage image at 6, sampled images elsewhere.
    const std::array<VkDescriptorType, 9> types = {kTex, kTex, kTex, kTex, kBuf, kTex, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                                                   kBuf, kTex};
    const VkDescriptorSetLayout layouts[] = {compute::make_set_layout(d, types),
                                             compute::make_set_layout(d, std::array{kBuf})};
    compute::Pipeline pipeline = compute::make_pipeline(d, *spirv, layouts);
    // The two sets need six sampled images, three storage buffers and one storage image, so these
    // sizes leave some room. A new binding may need more.
    const VkDescriptorPoolSize sizes[] = {{kTex, 8}, {kBuf, 4}, {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1}};
    VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pool_info.maxSets = 2;
    pool_info.poolSizeCount = 3;
    pool_info.pPoolSizes = sizes;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateDescriptorPool(d, &pool_info, nullptr, &pool), VK_SUCCESS);
    const VkDescriptorSet sets[] = {compute::allocate_set(d, pool, layouts[0]),
                                    compute::allocate_set(d, pool, layouts[1])};
    // Nearest filtering keeps texels unmixed: a linear fetch at the strip's edge could blend near
    // and far depths.
    const VkSampler nearest = compute::make_clamp_sampler(d, VK_FILTER_NEAREST);
    const auto read = [&](uint32_t binding, const Image& image) {
        write_image_descriptor(d, sets[0], binding, kTex,
                               {nearest, image.view(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
    };
    const auto buffer = [&](VkDescriptorSet set, uint32_t binding, const Buffer& b) {
        write_buffer_descriptor(d, set, binding, kBuf, {b.handle(), 0, VK_WHOLE_SIZE});
    };
    read(0, previous_position_image);
    read(1, depth_image);
    read(2, radiance_image);
    read(3, history_image);
    buffer(sets[0], 4, tile_list);
    read(5, tags_image);
    write_image_descriptor(d, sets[0], 6, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                           {VK_NULL_HANDLE, result.view(), VK_IMAGE_LAYOUT_GENERAL});
    buffer(sets[0], 7, ray_counters);
    read(8, previous_depth_image);
    buffer(sets[1], 0, common);

    // Four half floats make 8 bytes a pixel, 2048 bytes in all.
    Buffer readback(*device_, uint64_t{kSide} * kSide * 8, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true);
    device_->submit_and_wait([&](VkCommandBuffer commands) {
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.pipeline);
        vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.layout, 0, 2, sets, 0, nullptr);
        // One workgroup for each of the four tiles.
        vkCmdDispatch(commands, 4, 1, 1);
        // Without this barrier the copy could read the image before the shader's writes are
        // finished and visible to it.
        compute::barrier(commands, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT,
                         VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT);
        copy_to_buffer(commands, result, VK_IMAGE_LAYOUT_GENERAL, readback.handle());
    });
    // Destroying these is allowed only because the submission was waited for. The descriptor sets
    // go with their pool.
    vkDestroySampler(d, nearest, nullptr);
    vkDestroyDescriptorPool(d, pool, nullptr);
    compute::destroy(d, pipeline);
    for (VkDescriptorSetLayout layout : layouts) vkDestroyDescriptorSetLayout(d, layout, nullptr);

    std::vector<uint16_t> halves(size_t{kSide} * kSide * 4);
    std::memcpy(halves.data(), readback.data(), halves.size() * sizeof(uint16_t));
    for (int y = 0; y < static_cast<int>(kSide); ++y) {
        for (int x = 0; x < static_cast<int>(kSide); ++x) {
            // Index of the pixel's red value; its alpha is three further on. Green and blue are
            // not compared, as the inputs hold the same value in all three colours.
            const size_t at = (static_cast<size_t>(y) * kSide + x) * 4;
            const float now = x % 2 == 0 ? 1.0f : 0.0f;
            // This stands for columns 2 to 5, which the strip uncovered: their history is refused.
            float expected = now;
            // Column 6 has 1 now and 0.5 as its history, giving 1 - 0.5 x 0.25 = 0.875; column 7
            // has 0 now and gives 0.125. Had the strip read its history in place, column 6 would
            // have found the background's 0.25 and come to 0.8125 at the same weight, far outside
            // the tolerance.
            if (in_strip(x, kStripFirst)) {
                // Its history four pixels back, weighted 0.5 (1 - 2 x 4 / 16).
                expected = now + (0.5f - now) * 0.25f;
            } else if (!in_strip(x, kStripFirst - kShift)) {
                // Column 0 gives 1 - 0.75 x 0.5 = 0.625 and column 1 gives 0.125.
                expected = now + (0.25f - now) * 0.5f;  // still background: in place, weighted 0.5
            }
            // The edge columns' neighbourhoods are clamped to the view: their boxes stay wide enough.
            EXPECT_NEAR(from_half(halves[at]), expected, 2e-3f) << x << ", " << y;
            // A half float cannot hold 0.7 exactly; its steps there are 2^-11, about 0.0005, well
            // inside the tolerance.
            EXPECT_NEAR(from_half(halves[at + 3]), 0.7f, 2e-3f) << "the alpha is this frame's";
        }
    }
}

}  // namespace
}  // namespace velor_pbr::testing
