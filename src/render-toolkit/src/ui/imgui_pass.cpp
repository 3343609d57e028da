/*
 * Renders ImGui draw data with Vulkan into an offscreen image and returns the pixels to the CPU.
 * create builds the descriptor pool and layout and uploads the font atlas; both render overloads
 * end in draw, which validates, fills the buffers, records the commands, waits for them and copies
 * the result out. Textures are known by small integer ids that index a table of descriptor sets,
 * shared by the font and by set_texture's images. Since draw waits for the GPU, the buffers,
 * target and descriptors can be reused or rewritten between calls.
 */
#include "render_toolkit/ui/imgui_pass.hpp"

#include <fmt/format.h>

#include <cstring>
#include <map>

namespace render_toolkit::ui {

namespace {

// Largest width and height in framebuffer pixels that draw accepts.
constexpr uint32_t kMaxDisplay = 8192;
// Each registered texture takes one set from the pool and holds it until the pass is destroyed, so
// this bounds the registrations over a pass's lifetime, the font included.
constexpr uint32_t kMaxTextures = 256;
constexpr VkFormat kTargetFormat = VK_FORMAT_R8G8B8A8_UNORM;

// The locations and the push constant block must agree with the attributes and the 16 bytes given
// to the pipeline in draw.
constexpr const char* kVertexShader = R"(#version 450
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 colour;
layout(push_constant) uniform Transform { vec2 scale; vec2 translate; } transform;
layout(location = 0) out vec2 out_uv;
layout(location = 1) out vec4 out_colour;
void main() {
    out_uv = uv;
    out_colour = colour;
    gl_Position = vec4(position * transform.scale + transform.translate, 0.0, 1.0);
}
)";

// Premultiplied output for the pipeline's (one, one − source alpha) blend.
constexpr const char* kFragmentShader = R"(#version 450
layout(set = 0, binding = 0) uniform sampler2D atlas;
layout(location = 0) in vec2 uv;
layout(location = 1) in vec4 colour;
layout(location = 0) out vec4 out_colour;
void main() {
    vec4 c = colour * texture(atlas, uv);
    out_colour = vec4(c.rgb * c.a, c.a);
}
)";

// A view only: the data must stay alive while the span is in use.
std::span<const std::byte> bytes_of(const void* data, size_t size) {
    return {static_cast<const std::byte*>(data), size};
}

}  // namespace

// Holds the Vulkan objects behind the pass. The device is kept by reference and must outlive it.
// Member order matters: device and shaders come before the caches that are built from them.
struct ImGuiPass::State {
    velor_gpu::Device& device;
    velor_gpu::ShaderLibrary shaders;
    velor_gpu::SetLayoutCache set_layouts{device};
    velor_gpu::SamplerCache samplers{device};
    velor_gpu::PipelineCache pipelines{device, shaders};
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    // Entry 0 serves id 1, which leaves id 0 free to mean no texture.
    std::vector<VkDescriptorSet> textures;  // by ImTextureID − 1
    velor_gpu::Image font;
    // The font image is kept apart, so set_texture cannot replace it by its id.
    std::map<uintptr_t, velor_gpu::Image> owned;  // set_texture's images, by ImTextureID
    velor_gpu::Buffer vertices, indices, readback;
    velor_gpu::Image target;

    explicit State(velor_gpu::Device& d) : device(d) {}
    ~State() {
        // The GPU must be done with the sets, images and buffers before they go. The pool is
        // destroyed here in the body, ahead of the members, so the sets disappear before the
        // images they refer to.
        vkDeviceWaitIdle(device.handle());
        if (pool != VK_NULL_HANDLE) vkDestroyDescriptorPool(device.handle(), pool, nullptr);
    }
};

// Needs a current ImGui context, because both the backend flag and the font atlas are reached
// through GetIO.
velor_utils::Result<std::unique_ptr<ImGuiPass>> ImGuiPass::create(velor_gpu::Device& device) {
    auto state = std::make_unique<State>(device);
    // draw asks for the shaders by these same names.
    state->shaders.add("imgui.vert", kVertexShader);
    state->shaders.add("imgui.frag", kFragmentShader);
    state->layout = state->set_layouts.get({{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT}});
    const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kMaxTextures};
    VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pool_info.maxSets = kMaxTextures;
    pool_info.poolSizeCount = 1;
    pool_info.pPoolSizes = &size;
    velor_gpu::check(vkCreateDescriptorPool(device.handle(), &pool_info, nullptr, &state->pool), "vkCreateDescriptorPool");

    // Tells ImGui that it may emit commands with a vertex offset, which lets a list with 16-bit
    // indices go past 65,536 vertices. draw adds that offset to each call.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    auto pass = std::unique_ptr<ImGuiPass>(new ImGuiPass(std::move(state)));
    // Comes last because registering the font allocates from the pool with the layout set up
    // above.
    pass->upload_font_atlas();
    return pass;
}

namespace {

// Expects width * height * 4 bytes of tightly packed pixels at rgba.
velor_gpu::Image sampled_image(velor_gpu::Device& device, uint32_t width, uint32_t height, const void* rgba) {
    velor_gpu::ImageDesc desc;
    desc.width = width;
    desc.height = height;
    desc.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    velor_gpu::Image image(device, desc);
    velor_gpu::upload_image(device, image, bytes_of(rgba, size_t(width) * size_t(height) * 4));
    return image;
}

}  // namespace

// Can be called again after the fonts change, with the same context current; it then swaps the
// image behind the existing id, so draw data that carries the id stays usable.
void ImGuiPass::upload_font_atlas() {
    State& s = *state_;
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    // Must be read before the next line fills the font image.
    const bool first = s.font.handle() == VK_NULL_HANDLE;
    s.font = sampled_image(s.device, uint32_t(width), uint32_t(height), pixels);
    if (first) {
        atlas.SetTexID(register_texture(s.font));
    } else {
        // The atlas keeps its id: the descriptor behind it now samples the new image.
        const uintptr_t id = reinterpret_cast<uintptr_t>(atlas.TexID);
        // An id of 0 or one beyond the table has no descriptor here, so the atlas is registered
        // anew.
        if (id == 0 || id > s.textures.size()) {
            atlas.SetTexID(register_texture(s.font));
        } else {
            point_texture(ImTextureID(id), s.font);
        }
    }
}

// Creates a texture, or updates the one named by replace and returns the same id. An id that
// set_texture did not make, such as null or the font's, is not replaced: a new texture is made
// instead.
ImTextureID ImGuiPass::set_texture(const velor_pbr::RenderedImage& image, ImTextureID replace) {
    State& s = *state_;
    const uintptr_t id = reinterpret_cast<uintptr_t>(replace);
    auto old = s.owned.find(id);
    if (old != s.owned.end()) {
        // With an equal size the pixels go into the existing image, so its view and descriptor
        // stay as they are. Another size needs a new image, and the descriptor must then be
        // pointed at the new view.
        if (old->second.desc().width == image.width && old->second.desc().height == image.height) {
            velor_gpu::upload_image(s.device, old->second, bytes_of(image.rgba.data(), image.rgba.size()));
        } else {
            old->second = sampled_image(s.device, image.width, image.height, image.rgba.data());
            point_texture(replace, old->second);
        }
        return replace;
    }
    velor_gpu::Image made = sampled_image(s.device, image.width, image.height, image.rgba.data());
    const ImTextureID made_id = register_texture(made);
    // The pass has to keep the image: the descriptor refers to its view but does not own it, and
    // the local would be destroyed on return.
    s.owned.emplace(reinterpret_cast<uintptr_t>(made_id), std::move(made));
    return made_id;
}

ImGuiPass::ImGuiPass(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here, where State is complete, as its unique_ptr needs in order to delete it.
ImGuiPass::~ImGuiPass() = default;

// Gives the image a descriptor set and an id, but does not take ownership, so the caller must keep
// the image alive while the id is in use.
ImTextureID ImGuiPass::register_texture(const velor_gpu::Image& image) {
    State& s = *state_;
    VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    info.descriptorPool = s.pool;
    info.descriptorSetCount = 1;
    info.pSetLayouts = &s.layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    velor_gpu::check(vkAllocateDescriptorSets(s.device.handle(), &info, &set), "vkAllocateDescriptorSets");
    s.textures.push_back(set);
    // The size after the push is the id: the first texture gets 1, the second 2.
    const auto id = reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(s.textures.size()));
    point_texture(id, image);
    return id;
}

// Rewrites the set behind an id that must lie between 1 and the table size; it is not checked
// here. Vulkan forbids updating such a set while submitted work uses it, which draw's wait rules
// out.
void ImGuiPass::point_texture(ImTextureID id, const velor_gpu::Image& image) {
    State& s = *state_;
    const VkDescriptorSet set = s.textures[reinterpret_cast<uintptr_t>(id) - 1];
    const VkDescriptorImageInfo image_info{s.samplers.get({VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR,
                                                           VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE}),
                                           image.view(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    // The binding is left at zero, where the fragment shader has its sampler.
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = set;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &image_info;
    vkUpdateDescriptorSets(s.device.handle(), 1, &write, 0, nullptr);
}

velor_utils::Result<velor_pbr::RenderedImage> ImGuiPass::render(const ImDrawData& data,
                                                                const velor_pbr::RenderedImage* background) {
    // The clear colour counts only without a background; the result is then a transparent layer
    // with premultiplied colour.
    return draw(data, background, {0.0f, 0.0f, 0.0f, 0.0f});
}

velor_utils::Result<velor_pbr::RenderedImage> ImGuiPass::render(const ImDrawData& data, std::array<uint8_t, 3> fill) {
    // The target is UNORM and stores the sRGB bytes as they are.
    return draw(data, nullptr, {float(fill[0]) / 255.0f, float(fill[1]) / 255.0f, float(fill[2]) / 255.0f, 1.0f});
}

// Checks the size, background and texture ids before it touches any buffer or image, so a rejected
// frame leaves the pass as it was.
velor_utils::Result<velor_pbr::RenderedImage> ImGuiPass::draw(const ImDrawData& data,
                                                              const velor_pbr::RenderedImage* background,
                                                              std::array<float, 4> clear) {
    State& s = *state_;
    // ImGui lays out in display units, and the scale turns them into pixels: 800 x 600 at scale 2
    // gives 1600 x 1200.
    const float dw = data.DisplaySize.x * data.FramebufferScale.x, dh = data.DisplaySize.y * data.FramebufferScale.y;
    // Written as a negated conjunction so that NaN, which fails every comparison, is rejected too.
    if (!(dw >= 1.0f && dh >= 1.0f && dw <= float(kMaxDisplay) && dh <= float(kMaxDisplay))) {
        return velor_utils::error(fmt::format(fmt::runtime(kBadDisplay), dw, dh, kMaxDisplay));
    }
    // Fractions are cut off, so 1000.6 becomes 1000, and the background has to match the cut size.
    const uint32_t w = uint32_t(dw), h = uint32_t(dh);
    if (background != nullptr && (background->width != w || background->height != h)) {
        return velor_utils::error(fmt::format(fmt::runtime(kBadBackground), background->width, background->height, w, h));
    }
    for (int l = 0; l < data.CmdListsCount; ++l) {
        for (const ImDrawCmd& cmd : data.CmdLists[l]->CmdBuffer) {
            const uintptr_t id = reinterpret_cast<uintptr_t>(cmd.GetTexID());
            // Commands with a callback are exempt because the draw loop skips them. For the rest,
            // this check is what makes the unchecked table access there valid.
            if (cmd.UserCallback == nullptr && (id == 0 || id > s.textures.size())) {
                return velor_utils::error(fmt::format(fmt::runtime(kUnknownTexture), id));
            }
        }
    }
    auto pipeline = s.pipelines.get({.vertex_shader = "imgui.vert",
                                     .fragment_shader = "imgui.frag",
                                     .vertex_stride = sizeof(ImDrawVert),
                                     .attributes = {{0, VK_FORMAT_R32G32_SFLOAT, offsetof(ImDrawVert, pos)},
                                                    {1, VK_FORMAT_R32G32_SFLOAT, offsetof(ImDrawVert, uv)},
                                                    {2, VK_FORMAT_R8G8B8A8_UNORM, offsetof(ImDrawVert, col)}},
                                     .set_layouts = {s.layout},
                                     .push_constant_bytes = 16,
                                     .color_targets = {{kTargetFormat, velor_gpu::Blend::PremultipliedAlpha}},
                                     .cull = VK_CULL_MODE_NONE,
                                     .depth_test = false,
                                     .depth_write = false});
    if (!pipeline) return velor_utils::error(pipeline.error());

    // Vulkan does not allow buffers of size zero, so an empty frame still asks for 4 bytes.
    const uint64_t vertex_bytes = std::max<uint64_t>(uint64_t(data.TotalVtxCount) * sizeof(ImDrawVert), 4);
    const uint64_t index_bytes = std::max<uint64_t>(uint64_t(data.TotalIdxCount) * sizeof(ImDrawIdx), 4);
    // The buffers only grow; a smaller frame reuses the larger buffer and fills its front.
    if (s.vertices.size() < vertex_bytes) s.vertices = velor_gpu::Buffer(s.device, vertex_bytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, true);
    if (s.indices.size() < index_bytes) s.indices = velor_gpu::Buffer(s.device, index_bytes, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, true);
    // Byte offsets: the lists are packed one after another, and the draw loop walks them in the
    // same order to find them again.
    uint64_t vo = 0, io = 0;
    for (int l = 0; l < data.CmdListsCount; ++l) {
        const ImDrawList& list = *data.CmdLists[l];
        s.vertices.write(vo, bytes_of(list.VtxBuffer.Data, size_t(list.VtxBuffer.Size) * sizeof(ImDrawVert)));
        s.indices.write(io, bytes_of(list.IdxBuffer.Data, size_t(list.IdxBuffer.Size) * sizeof(ImDrawIdx)));
        vo += uint64_t(list.VtxBuffer.Size) * sizeof(ImDrawVert);
        io += uint64_t(list.IdxBuffer.Size) * sizeof(ImDrawIdx);
    }

    velor_gpu::ImageDesc desc;
    desc.width = w;
    desc.height = h;
    desc.format = kTargetFormat;
    desc.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                 VK_IMAGE_USAGE_SAMPLED_BIT;
    // The target is kept while the size stays the same and is made anew otherwise.
    if (!(s.target.desc() == desc) || s.target.handle() == VK_NULL_HANDLE) s.target = velor_gpu::Image(s.device, desc);
    const uint64_t image_bytes = uint64_t(w) * h * 4;
    if (background != nullptr) {
        // The background goes straight into the target and must hold image_bytes bytes; the LOAD
        // operation below then keeps it under the UI.
        velor_gpu::upload_image(s.device, s.target, bytes_of(background->rgba.data(), image_bytes));
    }
    if (s.readback.size() < image_bytes) s.readback = velor_gpu::Buffer(s.device, image_bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true);

    // Capturing locals by reference works because the call returns only after the commands have
    // run.
    s.device.submit_and_wait([&](VkCommandBuffer commands) {
        // Counts on the target being in the shader-read layout at this point, which is also the
        // layout each frame leaves it in.
        velor_gpu::transition(commands, s.target.handle(), VK_IMAGE_ASPECT_COLOR_BIT,
                              VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        VkRenderingAttachmentInfo colour{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        colour.imageView = s.target.view();
        colour.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        colour.loadOp = background != nullptr ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_CLEAR;
        colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        colour.clearValue.color = {{clear[0], clear[1], clear[2], clear[3]}};
        VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
        rendering.renderArea = {{0, 0}, {w, h}};
        rendering.layerCount = 1;
        rendering.colorAttachmentCount = 1;
        rendering.pColorAttachments = &colour;
        vkCmdBeginRendering(commands, &rendering);
        const VkViewport viewport{0.0f, 0.0f, float(w), float(h), 0.0f, 1.0f};
        vkCmdSetViewport(commands, 0, 1, &viewport);
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->pipeline);
        const VkDeviceSize zero = 0;
        const VkBuffer vertex_buffer = s.vertices.handle();
        vkCmdBindVertexBuffers(commands, 0, 1, &vertex_buffer, &zero);
        // The width of ImDrawIdx is a build option of ImGui, so the index type follows it.
        vkCmdBindIndexBuffer(commands, s.indices.handle(), 0,
                             sizeof(ImDrawIdx) == 2 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
        // Maps DisplayPos to -1 and DisplayPos + DisplaySize to +1. With a width of 800 at
        // position 0, the scale is 0.0025 and the offset -1, so x = 400 lands on 0. Vulkan's clip
        // space has y pointing down like ImGui's, so no flip is needed.
        const float transform[4] = {2.0f / data.DisplaySize.x, 2.0f / data.DisplaySize.y,
                                    -1.0f - data.DisplayPos.x * 2.0f / data.DisplaySize.x,
                                    -1.0f - data.DisplayPos.y * 2.0f / data.DisplaySize.y};
        vkCmdPushConstants(commands, pipeline->layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                           sizeof(transform), transform);
        // These count elements, not bytes as vo and io do.
        int32_t vertex_base = 0;
        uint32_t index_base = 0;
        for (int l = 0; l < data.CmdListsCount; ++l) {
            const ImDrawList& list = *data.CmdLists[l];
            for (const ImDrawCmd& cmd : list.CmdBuffer) {
                if (cmd.UserCallback != nullptr) continue;  // no callbacks are registered with this pass
                const float sx = data.FramebufferScale.x, sy = data.FramebufferScale.y;
                // The clip rectangle moves from display units to target pixels and is cut to the
                // target, since Vulkan rejects negative scissor offsets.
                const float x0 = std::max((cmd.ClipRect.x - data.DisplayPos.x) * sx, 0.0f);
                const float y0 = std::max((cmd.ClipRect.y - data.DisplayPos.y) * sy, 0.0f);
                const float x1 = std::min((cmd.ClipRect.z - data.DisplayPos.x) * sx, float(w));
                const float y1 = std::min((cmd.ClipRect.w - data.DisplayPos.y) * sy, float(h));
                // An empty or inverted rectangle draws nothing, and a negative extent would wrap
                // around when cast to unsigned.
                if (x1 <= x0 || y1 <= y0) continue;
                const VkRect2D scissor{{int32_t(x0), int32_t(y0)}, {uint32_t(x1 - x0), uint32_t(y1 - y0)}};
                vkCmdSetScissor(commands, 0, 1, &scissor);
                const VkDescriptorSet set = s.textures[reinterpret_cast<uintptr_t>(cmd.GetTexID()) - 1];
                vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->layout, 0, 1, &set, 0,
                                        nullptr);
                // Indices and offsets are relative to their own list. If the first list has 100
                // vertices and 150 indices, the second list's first command starts at index 150
                // and adds 100 to each index.
                vkCmdDrawIndexed(commands, cmd.ElemCount, 1, index_base + cmd.IdxOffset,
                                 vertex_base + int32_t(cmd.VtxOffset), 0);
            }
            // Advances by the whole list, so skipped commands do not shift the lists after it.
            vertex_base += list.VtxBuffer.Size;
            index_base += uint32_t(list.IdxBuffer.Size);
        }
        vkCmdEndRendering(commands);
        velor_gpu::transition(commands, s.target.handle(), VK_IMAGE_ASPECT_COLOR_BIT,
                              VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        // The zeroed row length and image height mean tightly packed rows of w * 4 bytes, the
        // layout RenderedImage gets below.
        VkBufferImageCopy copy{};
        copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        copy.imageExtent = {w, h, 1};
        vkCmdCopyImageToBuffer(commands, s.target.handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, s.readback.handle(), 1,
                               &copy);
        // Restores the layout that the next frame's first transition names as its old one.
        velor_gpu::transition(commands, s.target.handle(), VK_IMAGE_ASPECT_COLOR_BIT,
                              VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    });
    velor_pbr::RenderedImage image{w, h, std::vector<uint8_t>(image_bytes)};
    // The readback buffer may be larger than this frame, so the copy length comes from the image,
    // not from the buffer.
    std::memcpy(image.rgba.data(), s.readback.data(), image_bytes);
    return image;
}

}  // namespace render_toolkit::ui
