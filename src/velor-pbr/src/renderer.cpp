#include "velor_pbr/renderer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "velor_gpu/caches.hpp"
#include "velor_gpu/dynamic_uniforms.hpp"
#include "velor_gpu/resources.hpp"
#include "velor_log/log.hpp"
#include "velor_pbr/embedded_shaders.hpp"
#include "velor_pbr/gpu_records.hpp"

namespace velor_pbr {
namespace {

using velor_gpu::Buffer;
using velor_gpu::Image;
using velor_gpu::ImageDesc;
using velor_gpu::SetLayoutBinding;

constexpr std::string_view kTarget = "velor_pbr::renderer";
constexpr VkFormat kHdrFormat = VK_FORMAT_R16G16B16A16_SFLOAT;
constexpr VkFormat kDepthFormat = VK_FORMAT_D32_SFLOAT;
constexpr VkFormat kOutputFormat = VK_FORMAT_R8G8B8A8_SRGB;
constexpr uint32_t kMaxViewSide = 16384;
constexpr uint32_t kMaterialSetsPerPool = 64;

struct GpuMesh {
    Buffer vertices;
    Buffer indices;
    uint32_t index_count = 0;
    Vec3 center = Vec3::zero();  // bounding sphere in the mesh's frame
    float radius = 0.0f;
};

struct GpuMaterial {
    Material material;
    Buffer uniform;
    VkDescriptorSet set = VK_NULL_HANDLE;
};

enum class MeshPass { Shadow, Prepass, Lit };

float srgb_to_linear(uint8_t value) {
    const float c = static_cast<float>(value) / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

std::string_view tonemap_define(ToneMapping mapping) {
    switch (mapping) {
        case ToneMapping::None: return "TONEMAP_NONE";
        case ToneMapping::Reinhard: return "TONEMAP_REINHARD";
        case ToneMapping::ReinhardLuminance: return "TONEMAP_REINHARD_LUMINANCE";
        case ToneMapping::AcesFitted: return "TONEMAP_ACES_FITTED";
    }
    return "TONEMAP_NONE";
}

VkRenderingAttachmentInfo attachment(VkImageView view, VkImageLayout layout, VkAttachmentLoadOp load,
                                     VkClearValue clear) {
    VkRenderingAttachmentInfo info{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    info.imageView = view;
    info.imageLayout = layout;
    info.loadOp = load;
    info.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    info.clearValue = clear;
    return info;
}

void set_viewport(VkCommandBuffer commands, uint32_t width, uint32_t height) {
    // Negative height: y up in clip space, rows top first in the image.
    const VkViewport viewport{0.0f, static_cast<float>(height), static_cast<float>(width),
                              -static_cast<float>(height), 0.0f, 1.0f};
    const VkRect2D scissor{{0, 0}, {width, height}};
    vkCmdSetViewport(commands, 0, 1, &viewport);
    vkCmdSetScissor(commands, 0, 1, &scissor);
}

}  // namespace

std::array<uint8_t, 4> RenderedImage::pixel(uint32_t x, uint32_t y) const {
    const size_t at = (static_cast<size_t>(y) * width + x) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

struct Renderer::State {
    velor_gpu::Device& device;
    RendererOptions options;
    velor_gpu::ShaderLibrary shaders;
    velor_gpu::SetLayoutCache set_layouts;
    velor_gpu::SamplerCache samplers;
    velor_gpu::PipelineCache pipelines;
    velor_gpu::TextureCache targets;
    velor_gpu::DynamicUniforms uniforms;
    std::vector<GpuMesh> meshes;
    std::vector<Image> textures;
    std::vector<GpuMaterial> materials;
    std::vector<VkDescriptorPool> material_pools;
    uint32_t material_sets_in_last_pool = kMaterialSetsPerPool;
    VkDescriptorPool frame_pool = VK_NULL_HANDLE;
    Image white;
    Image no_shadow;  // bound while the shadow map itself is drawn: sampling a target stalls every draw
    Buffer lights;
    Buffer readback;
    VkDescriptorSetLayout view_layout = VK_NULL_HANDLE;
    VkDescriptorSetLayout material_layout = VK_NULL_HANDLE;
    VkDescriptorSetLayout tonemap_layout = VK_NULL_HANDLE;

    State(velor_gpu::Device& d, const RendererOptions& o)
        : device(d), options(o), set_layouts(d), samplers(d), pipelines(d, shaders), targets(d), uniforms(d) {}

    ~State() {
        vkDeviceWaitIdle(device.handle());
        for (VkDescriptorPool pool : material_pools) vkDestroyDescriptorPool(device.handle(), pool, nullptr);
        if (frame_pool != VK_NULL_HANDLE) vkDestroyDescriptorPool(device.handle(), frame_pool, nullptr);
    }

    VkDescriptorSet allocate_material_set() {
        if (material_sets_in_last_pool == kMaterialSetsPerPool) {
            const VkDescriptorPoolSize sizes[] = {
                {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, kMaterialSetsPerPool},
                {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 3 * kMaterialSetsPerPool}};
            VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
            info.maxSets = kMaterialSetsPerPool;
            info.poolSizeCount = 2;
            info.pPoolSizes = sizes;
            VkDescriptorPool pool = VK_NULL_HANDLE;
            velor_gpu::check(vkCreateDescriptorPool(device.handle(), &info, nullptr, &pool), "vkCreateDescriptorPool");
            material_pools.push_back(pool);
            material_sets_in_last_pool = 0;
        }
        ++material_sets_in_last_pool;
        return allocate_set(material_pools.back(), material_layout);
    }

    VkDescriptorSet allocate_set(VkDescriptorPool pool, VkDescriptorSetLayout layout) {
        VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        info.descriptorPool = pool;
        info.descriptorSetCount = 1;
        info.pSetLayouts = &layout;
        VkDescriptorSet set = VK_NULL_HANDLE;
        velor_gpu::check(vkAllocateDescriptorSets(device.handle(), &info, &set), "vkAllocateDescriptorSets");
        return set;
    }

    void write_material(GpuMaterial& gpu) {
        const Material& m = gpu.material;
        MaterialRecord record{};
        record.base_color = m.base_color;
        record.emissive = m.emissive;
        record.params = {m.metallic, m.perceptual_roughness, m.reflectance, m.alpha_cutoff};
        record.uv_linear = m.uv_linear;
        record.uv_offset = {m.uv_offset[0], m.uv_offset[1], 0.0f, 0.0f};
        uint32_t flags = 0;
        if (m.unlit) flags |= kMaterialUnlit;
        if (m.base_color_texture) flags |= kMaterialBaseTexture;
        if (m.metallic_roughness_texture) flags |= kMaterialMetallicRoughnessTexture;
        if (m.emissive_texture) flags |= kMaterialEmissiveTexture;
        if (m.double_sided) flags |= kMaterialDoubleSided;
        if (m.alpha_mode == AlphaMode::Mask) flags |= kMaterialAlphaMask;
        record.flags = {flags, 0, 0, 0};
        gpu.uniform.write(0, std::as_bytes(std::span(&record, 1)));

        const VkSampler sampler = samplers.get({});
        const auto image_info = [&](const std::optional<TextureId>& id) {
            const Image& image = id ? textures[*id] : white;
            return VkDescriptorImageInfo{sampler, image.view(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        };
        const VkDescriptorBufferInfo buffer_info{gpu.uniform.handle(), 0, sizeof(MaterialRecord)};
        const VkDescriptorImageInfo images[] = {image_info(m.base_color_texture),
                                                image_info(m.metallic_roughness_texture),
                                                image_info(m.emissive_texture)};
        VkWriteDescriptorSet writes[4]{};
        for (uint32_t i = 0; i < 4; ++i) {
            writes[i] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
            writes[i].dstSet = gpu.set;
            writes[i].dstBinding = i;
            writes[i].descriptorCount = 1;
            writes[i].descriptorType = i == 0 ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER
                                              : VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
            if (i == 0) {
                writes[i].pBufferInfo = &buffer_info;
            } else {
                writes[i].pImageInfo = &images[i - 1];
            }
        }
        vkUpdateDescriptorSets(device.handle(), 4, writes, 0, nullptr);
    }

    velor_utils::Result<void> check_material(const Material& m) const {
        for (const auto& id : {m.base_color_texture, m.metallic_roughness_texture, m.emissive_texture}) {
            if (id && *id >= textures.size()) {
                return velor_utils::error(fmt::format(fmt::runtime(kUnknownTexture), *id));
            }
        }
        return {};
    }

    velor_utils::Result<velor_gpu::Pipeline> mesh_pipeline(MeshPass pass, VkSampleCountFlagBits samples,
                                                           const Material* material, bool prepassed) {
        velor_gpu::GraphicsPipelineDesc desc;
        desc.vertex_shader = "mesh.vert";
        desc.vertex_stride = sizeof(Vertex);
        desc.attributes = {{0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(Vertex, position)},
                           {1, VK_FORMAT_R32G32B32_SFLOAT, offsetof(Vertex, normal)},
                           {2, VK_FORMAT_R32G32_SFLOAT, offsetof(Vertex, uv)}};
        desc.set_layouts = {view_layout, material_layout};
        desc.push_constant_bytes = sizeof(DrawConstants);
        desc.depth_format = kDepthFormat;
        desc.samples = samples;
        desc.cull = material != nullptr && material->double_sided ? VK_CULL_MODE_NONE : VK_CULL_MODE_BACK_BIT;
        if (pass == MeshPass::Lit) {
            desc.fragment_shader = "pbr.frag";
            desc.color_format = kHdrFormat;
            const bool blend = material->alpha_mode == AlphaMode::Blend;
            desc.blend = blend;
            desc.depth_write = !blend && !prepassed;
            desc.depth_compare = prepassed && !blend ? VK_COMPARE_OP_EQUAL : VK_COMPARE_OP_GREATER;
        } else {
            desc.defines = {{"DEPTH_ONLY"}};
            if (pass == MeshPass::Shadow) desc.cull = VK_CULL_MODE_NONE;
        }
        return pipelines.get(desc);
    }
};

Renderer::Renderer(std::unique_ptr<State> state) : state_(std::move(state)) {}
Renderer::~Renderer() = default;

velor_utils::Result<std::unique_ptr<Renderer>> Renderer::create(velor_gpu::Device& device,
                                                                const RendererOptions& options) {
    auto state = std::make_unique<State>(device, options);
    add_embedded_shaders(state->shaders);
    constexpr VkShaderStageFlags kGraphics = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    state->view_layout = state->set_layouts.get({{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, kGraphics},
                                                 {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, kGraphics},
                                                 {2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, kGraphics}});
    state->material_layout = state->set_layouts.get({{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, kGraphics},
                                                     {1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, kGraphics},
                                                     {2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, kGraphics},
                                                     {3, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, kGraphics}});
    state->tonemap_layout =
        state->set_layouts.get({{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT}});

    state->white = Image(device, ImageDesc{.usage = VK_IMAGE_USAGE_SAMPLED_BIT});
    state->no_shadow = Image(device, ImageDesc{.format = kDepthFormat, .usage = VK_IMAGE_USAGE_SAMPLED_BIT});
    const uint8_t white[] = {255, 255, 255, 255};
    velor_gpu::upload_image(device, state->white, std::as_bytes(std::span(white)));

    const VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 64},
                                          {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 64},
                                          {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 128}};
    VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pool_info.maxSets = 128;
    pool_info.poolSizeCount = 3;
    pool_info.pPoolSizes = sizes;
    velor_gpu::check(vkCreateDescriptorPool(device.handle(), &pool_info, nullptr, &state->frame_pool),
                     "vkCreateDescriptorPool");

    // Compile the fixed pipelines now, so that a broken shader fails start-up.
    for (VkSampleCountFlagBits samples : {VK_SAMPLE_COUNT_1_BIT, VK_SAMPLE_COUNT_4_BIT}) {
        const Material standard;
        auto lit = state->mesh_pipeline(MeshPass::Lit, samples, &standard, false);
        if (!lit) return velor_utils::error(lit.error());
    }
    return std::unique_ptr<Renderer>(new Renderer(std::move(state)));
}

velor_utils::Result<MeshId> Renderer::add_mesh(const MeshData& mesh) {
    if (mesh.indices.size() < 3 || mesh.vertices.empty()) return velor_utils::error(std::string(kMeshEmpty));
    for (uint32_t index : mesh.indices) {
        if (index >= mesh.vertices.size()) {
            return velor_utils::error(fmt::format(fmt::runtime(kMeshIndexOutOfRange), index, mesh.vertices.size()));
        }
    }
    State& s = *state_;
    GpuMesh gpu;
    const size_t index_count = mesh.indices.size() / 3 * 3;
    gpu.vertices = Buffer(s.device, mesh.vertices.size() * sizeof(Vertex), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, true);
    gpu.vertices.write(0, std::as_bytes(std::span(mesh.vertices)));
    gpu.indices = Buffer(s.device, index_count * sizeof(uint32_t), VK_BUFFER_USAGE_INDEX_BUFFER_BIT, true);
    gpu.indices.write(0, std::as_bytes(std::span(mesh.indices.data(), index_count)));
    gpu.index_count = static_cast<uint32_t>(index_count);
    Vec3 low{{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::max()}};
    Vec3 high = -low;
    for (const Vertex& v : mesh.vertices) {
        for (int a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], v.position[a]);
            high[a] = std::max(high[a], v.position[a]);
        }
    }
    gpu.center = 0.5f * (low + high);
    for (const Vertex& v : mesh.vertices) {
        const Vec3 p{{v.position[0], v.position[1], v.position[2]}};
        gpu.radius = std::max(gpu.radius, korvane_math::norm(p - gpu.center));
    }
    s.meshes.push_back(std::move(gpu));
    return static_cast<MeshId>(s.meshes.size() - 1);
}

velor_utils::Result<TextureId> Renderer::add_texture(const TextureData& texture) {
    const uint64_t texel = texture.format == TextureFormat::Rgba32Float ? 16 : 4;
    const uint64_t needed = uint64_t{texture.width} * texture.height * texel;
    if (texture.width == 0 || texture.height == 0 || texture.width > kMaxViewSide || texture.height > kMaxViewSide ||
        needed != texture.pixels.size()) {
        return velor_utils::error(
            fmt::format(fmt::runtime(kTextureSize), texture.width, texture.height, needed, texture.pixels.size()));
    }
    State& s = *state_;
    ImageDesc desc;
    desc.width = texture.width;
    desc.height = texture.height;
    desc.format = texture.format == TextureFormat::Rgba8Srgb     ? VK_FORMAT_R8G8B8A8_SRGB
                  : texture.format == TextureFormat::Rgba8Linear ? VK_FORMAT_R8G8B8A8_UNORM
                                                                 : VK_FORMAT_R32G32B32A32_SFLOAT;
    desc.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
    Image image(s.device, desc);
    velor_gpu::upload_image(s.device, image, std::as_bytes(std::span(texture.pixels)));
    s.textures.push_back(std::move(image));
    return static_cast<TextureId>(s.textures.size() - 1);
}

velor_utils::Result<MaterialId> Renderer::add_material(const Material& material) {
    State& s = *state_;
    if (auto checked = s.check_material(material); !checked) return velor_utils::error(checked.error());
    GpuMaterial gpu;
    gpu.material = material;
    gpu.uniform = Buffer(s.device, sizeof(MaterialRecord), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, true);
    gpu.set = s.allocate_material_set();
    s.write_material(gpu);
    s.materials.push_back(std::move(gpu));
    return static_cast<MaterialId>(s.materials.size() - 1);
}

velor_utils::Result<void> Renderer::set_material(MaterialId id, const Material& material) {
    State& s = *state_;
    if (id >= s.materials.size()) return velor_utils::error(fmt::format(fmt::runtime(kUnknownMaterial), id));
    if (auto checked = s.check_material(material); !checked) return checked;
    // The previous frame has finished: render waits for its work.
    s.materials[id].material = material;
    s.write_material(s.materials[id]);
    return {};
}

velor_utils::Result<std::vector<RenderedImage>> Renderer::render(const Frame& frame, std::span<const View> views) {
    State& s = *state_;
    for (const Instance& instance : frame.instances) {
        if (instance.mesh >= s.meshes.size()) {
            return velor_utils::error(fmt::format(fmt::runtime(kUnknownMesh), instance.mesh));
        }
        if (instance.material >= s.materials.size()) {
            return velor_utils::error(fmt::format(fmt::runtime(kUnknownMaterial), instance.material));
        }
        if (instance.group >= kLayersPerWorld) {
            return velor_utils::error(fmt::format(fmt::runtime(kBadGroup), instance.group, kLayersPerWorld));
        }
    }
    for (const View& view : views) {
        if (view.msaa != 1 && view.msaa != 4) return velor_utils::error(fmt::format(fmt::runtime(kBadSampleCount), view.msaa));
        if (view.width == 0 || view.height == 0 || view.width > kMaxViewSide || view.height > kMaxViewSide) {
            return velor_utils::error(fmt::format(fmt::runtime(kBadViewSize), view.width, view.height, kMaxViewSide));
        }
    }
    const auto offset_of = [&](uint32_t world) {
        return world < frame.world_offsets.size() ? frame.world_offsets[world] : Vec3::zero();
    };
    std::vector<Mat4> models;
    std::vector<LayerMask> instance_layers;
    models.reserve(frame.instances.size());
    for (const Instance& instance : frame.instances) {
        models.push_back(compose(offset_of(instance.world), Quat::identity()) * instance.transform);
        instance_layers.push_back(render_layers_for_mesh(instance.world, instance.group));
    }
    size_t light_count = frame.lights.size();
    if (light_count > kMaxLights) {
        velor_log::warn(kTarget, fmt::runtime(kTooManyLights), light_count, kMaxLights);
        light_count = kMaxLights;
    }

    std::vector<RenderedImage> images;
    for (const View& view : views) {
        const Camera& camera = view.camera;
        const auto sees = [&](size_t i) { return !camera.layers || camera.layers->intersects(instance_layers[i]); };
        const VkSampleCountFlagBits samples = view.msaa == 4 ? VK_SAMPLE_COUNT_4_BIT : VK_SAMPLE_COUNT_1_BIT;

        // Bounding sphere of what the view sees: the shadow map covers it.
        Vec3 low{{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                  std::numeric_limits<float>::max()}};
        Vec3 high = -low;
        bool any = false;
        std::vector<std::pair<Vec3, float>> spheres(frame.instances.size());
        for (size_t i = 0; i < frame.instances.size(); ++i) {
            const GpuMesh& mesh = s.meshes[frame.instances[i].mesh];
            const Mat4& model = models[i];
            float scale = 0.0f;
            for (int c = 0; c < 3; ++c) {
                scale = std::max(scale, std::sqrt(model(0, c) * model(0, c) + model(1, c) * model(1, c) +
                                                  model(2, c) * model(2, c)));
            }
            spheres[i] = {transform_point(model, mesh.center), mesh.radius * scale};
            if (!sees(i)) continue;
            any = true;
            for (int a = 0; a < 3; ++a) {
                low[a] = std::min(low[a], spheres[i].first[a] - spheres[i].second);
                high[a] = std::max(high[a], spheres[i].first[a] + spheres[i].second);
            }
        }
        const Vec3 scene_center = any ? 0.5f * (low + high) : Vec3::zero();
        const float scene_radius = any ? std::max(0.5f * korvane_math::norm(high - low), 1e-3f) : 1.0f;

        std::vector<LightRecord> lights(std::max<size_t>(light_count, 1));
        std::optional<size_t> shadow_light;
        for (size_t i = 0; i < light_count; ++i) {
            const Light& light = frame.lights[i];
            LightRecord& record = lights[i];
            const float kind = light.kind == LightKind::Directional ? kLightDirectional
                               : light.kind == LightKind::Point     ? kLightPoint
                                                                    : kLightSpot;
            // Lumens to candela over the full sphere, for point and spot lights alike.
            const float scale = (light.kind == LightKind::Directional ? 1.0f : 1.0f / (4.0f * 3.14159265f)) *
                                light.intensity * camera.exposure;
            const Vec3 position = light.position + (light.world ? offset_of(*light.world) : Vec3::zero());
            record.position_range = {position[0], position[1], position[2], light.range};
            record.direction_kind = {light.direction[0], light.direction[1], light.direction[2], kind};
            record.color = {light.color[0] * scale, light.color[1] * scale, light.color[2] * scale, 0.0f};
            record.spot = {std::cos(light.outer_angle), std::cos(light.inner_angle), 0.0f, 0.0f};
            if (light.shadows && light.kind == LightKind::Directional && !shadow_light && any) {
                shadow_light = i;
                record.spot[2] = 1.0f;
            }
        }
        ViewRecord view_record{};
        const float aspect = static_cast<float>(view.width) / static_cast<float>(view.height);
        const Mat4 projection = perspective_infinite_reversed(camera.fovy, aspect, camera.near);
        view_record.view_projection = (projection * rigid_inverse(camera.position, camera.rotation)).m;
        view_record.camera_position = {camera.position[0], camera.position[1], camera.position[2], 1.0f};
        for (int c = 0; c < 3; ++c) {
            view_record.ambient[c] = frame.ambient.color[c] * frame.ambient.brightness * camera.exposure;
            view_record.clear_color[c] = srgb_to_linear(view.clear_color[c]);
        }
        view_record.counts = {static_cast<uint32_t>(light_count), shadow_light ? 1u : 0u, 0, 0};
        const uint32_t shadow_size = s.options.shadow_map_size;
        ViewRecord shadow_record = view_record;
        if (shadow_light) {
            const Vec3 d = frame.lights[*shadow_light].direction;
            const Vec3 eye = scene_center - (2.0f * scene_radius) * d;
            const Mat4 light_view = rigid_inverse(eye, rotation_from_negative_z(d));
            const Mat4 light_projection = orthographic_reversed(scene_radius, scene_radius, scene_radius,
                                                                3.0f * scene_radius);
            shadow_record.view_projection = (light_projection * light_view).m;
            view_record.shadow_projection = shadow_record.view_projection;
            view_record.shadow_params = {s.options.shadow_depth_bias, s.options.shadow_normal_bias,
                                         1.0f / static_cast<float>(shadow_size), 0.0f};
        }
        s.uniforms.clear();
        const uint32_t view_offset = s.uniforms.push_record(view_record);
        const uint32_t shadow_offset = s.uniforms.push_record(shadow_record);
        s.uniforms.upload();
        const uint64_t light_bytes = lights.size() * sizeof(LightRecord);
        if (s.lights.size() < light_bytes) {
            s.lights = Buffer(s.device, std::max<uint64_t>(light_bytes, 64 * sizeof(LightRecord)),
                              VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true);
        }
        s.lights.write(0, std::as_bytes(std::span(lights)));

        // Render targets; the shadow map is one texel when unused.
        const uint32_t w = view.width;
        const uint32_t h = view.height;
        Image& shadow_map = s.targets.get(
            ImageDesc{.width = shadow_light ? shadow_size : 1, .height = shadow_light ? shadow_size : 1,
                      .format = kDepthFormat,
                      .usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                      .initial_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
        Image& depth = s.targets.get(ImageDesc{.width = w, .height = h, .format = kDepthFormat,
                                               .usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                                               .samples = samples,
                                               .initial_layout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL});
        Image& hdr = s.targets.get(ImageDesc{.width = w, .height = h, .format = kHdrFormat,
                                             .usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                                             .initial_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
        Image* hdr_multisampled = nullptr;
        if (view.msaa == 4) {
            hdr_multisampled = &s.targets.get(ImageDesc{.width = w, .height = h, .format = kHdrFormat,
                                                        .usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                                                                 VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT,
                                                        .samples = samples,
                                                        .initial_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
        }
        Image& output = s.targets.get(ImageDesc{.width = w, .height = h, .format = kOutputFormat,
                                                .usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                                                         VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                                .initial_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
        const uint64_t image_bytes = uint64_t{w} * h * 4;
        if (s.readback.size() < image_bytes) {
            s.readback = Buffer(s.device, image_bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true);
        }

        // Per-view descriptor sets.
        velor_gpu::check(vkResetDescriptorPool(s.device.handle(), s.frame_pool, 0), "vkResetDescriptorPool");
        const VkDescriptorSet view_set = s.allocate_set(s.frame_pool, s.view_layout);
        const VkDescriptorSet shadow_pass_set = s.allocate_set(s.frame_pool, s.view_layout);
        const VkDescriptorSet tonemap_set = s.allocate_set(s.frame_pool, s.tonemap_layout);
        {
            const VkDescriptorBufferInfo uniform_info{s.uniforms.buffer(), 0, sizeof(ViewRecord)};
            const VkDescriptorBufferInfo light_info{s.lights.handle(), 0, VK_WHOLE_SIZE};
            const VkDescriptorImageInfo shadow_info{
                s.samplers.get({.filter = VK_FILTER_LINEAR, .address = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                .compare = true, .compare_op = VK_COMPARE_OP_GREATER_OR_EQUAL}),
                shadow_map.view(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
            const VkDescriptorImageInfo hdr_info{s.samplers.get({.filter = VK_FILTER_NEAREST}), hdr.view(),
                                                 VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
            VkDescriptorImageInfo no_shadow_info = shadow_info;
            no_shadow_info.imageView = s.no_shadow.view();
            VkWriteDescriptorSet writes[7]{};
            for (auto& write : writes) write = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
            writes[0].dstSet = view_set;
            writes[0].dstBinding = 0;
            writes[0].descriptorCount = 1;
            writes[0].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
            writes[0].pBufferInfo = &uniform_info;
            writes[1].dstSet = view_set;
            writes[1].dstBinding = 1;
            writes[1].descriptorCount = 1;
            writes[1].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
            writes[1].pBufferInfo = &light_info;
            writes[2].dstSet = view_set;
            writes[2].dstBinding = 2;
            writes[2].descriptorCount = 1;
            writes[2].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
            writes[2].pImageInfo = &shadow_info;
            writes[3].dstSet = tonemap_set;
            writes[3].dstBinding = 0;
            writes[3].descriptorCount = 1;
            writes[3].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
            writes[3].pImageInfo = &hdr_info;
            for (int i = 0; i < 3; ++i) {
                writes[4 + i] = writes[i];
                writes[4 + i].dstSet = shadow_pass_set;
            }
            writes[6].pImageInfo = &no_shadow_info;
            vkUpdateDescriptorSets(s.device.handle(), 7, writes, 0, nullptr);
        }

        // Draw order: opaque and masked first, then blended ones back to front.
        std::vector<size_t> opaque;
        std::vector<std::pair<float, size_t>> blended;
        for (size_t i = 0; i < frame.instances.size(); ++i) {
            if (!sees(i)) continue;
            if (s.materials[frame.instances[i].material].material.alpha_mode == AlphaMode::Blend) {
                const Vec3 to = spheres[i].first - camera.position;
                blended.emplace_back(-korvane_math::dot(to, to), i);
            } else {
                opaque.push_back(i);
            }
        }
        std::sort(blended.begin(), blended.end());
        const auto light_mask = [&](size_t instance) {
            uint32_t mask = 0;
            for (size_t l = 0; l < light_count; ++l) {
                if (frame.lights[l].layers.empty() || frame.lights[l].layers.intersects(instance_layers[instance])) {
                    mask |= 1u << l;
                }
            }
            return mask;
        };

        // Pipelines before recording: a failure leaves nothing half recorded.
        struct Draw {
            size_t instance;
            velor_gpu::Pipeline pipeline;
        };
        std::vector<Draw> shadow_draws;
        std::vector<Draw> prepass_draws;
        std::vector<Draw> lit_draws;
        for (size_t i : opaque) {
            const Material& material = s.materials[frame.instances[i].material].material;
            if (view.depth_prepass && material.alpha_mode == AlphaMode::Opaque) {
                auto pipeline = s.mesh_pipeline(MeshPass::Prepass, samples, &material, false);
                if (!pipeline) return velor_utils::error(pipeline.error());
                prepass_draws.push_back({i, *pipeline});
            }
            const bool prepassed = view.depth_prepass && material.alpha_mode == AlphaMode::Opaque;
            auto pipeline = s.mesh_pipeline(MeshPass::Lit, samples, &material, prepassed);
            if (!pipeline) return velor_utils::error(pipeline.error());
            lit_draws.push_back({i, *pipeline});
        }
        for (const auto& [distance, i] : blended) {
            const Material& material = s.materials[frame.instances[i].material].material;
            auto pipeline = s.mesh_pipeline(MeshPass::Lit, samples, &material, false);
            if (!pipeline) return velor_utils::error(pipeline.error());
            lit_draws.push_back({i, *pipeline});
        }
        if (shadow_light) {
            for (size_t i = 0; i < frame.instances.size(); ++i) {
                const Material& material = s.materials[frame.instances[i].material].material;
                if (!material.cast_shadows || material.alpha_mode == AlphaMode::Blend) continue;
                if (!frame.lights[*shadow_light].layers.empty() &&
                    !frame.lights[*shadow_light].layers.intersects(instance_layers[i])) {
                    continue;
                }
                auto pipeline = s.mesh_pipeline(MeshPass::Shadow, VK_SAMPLE_COUNT_1_BIT, &material, false);
                if (!pipeline) return velor_utils::error(pipeline.error());
                shadow_draws.push_back({i, *pipeline});
            }
        }
        velor_gpu::GraphicsPipelineDesc tonemap_desc{
            .vertex_shader = "fullscreen.vert", .fragment_shader = "tonemap.frag",
            .defines = {{std::string(tonemap_define(view.tone_mapping))}}, .set_layouts = {s.tonemap_layout},
            .push_constant_bytes = 16, .color_format = kOutputFormat, .cull = VK_CULL_MODE_NONE,
            .depth_test = false, .depth_write = false};
        auto tonemap = s.pipelines.get(tonemap_desc);
        if (!tonemap) return velor_utils::error(tonemap.error());

        const auto record_draws = [&](VkCommandBuffer commands, const std::vector<Draw>& draws, VkDescriptorSet set,
                                      uint32_t offset) {
            VkPipeline bound = VK_NULL_HANDLE;
            for (const Draw& draw : draws) {
                const Instance& instance = frame.instances[draw.instance];
                const GpuMesh& mesh = s.meshes[instance.mesh];
                if (draw.pipeline.pipeline != bound) {
                    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, draw.pipeline.pipeline);
                    bound = draw.pipeline.pipeline;
                }
                const VkDescriptorSet sets[] = {set, s.materials[instance.material].set};
                vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, draw.pipeline.layout, 0, 2, sets,
                                        1, &offset);
                DrawConstants constants{};
                constants.model = models[draw.instance].m;
                constants.light_mask = light_mask(draw.instance);
                vkCmdPushConstants(commands, draw.pipeline.layout,
                                   VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(constants),
                                   &constants);
                const VkDeviceSize zero = 0;
                const VkBuffer vertex_buffer = mesh.vertices.handle();
                vkCmdBindVertexBuffers(commands, 0, 1, &vertex_buffer, &zero);
                vkCmdBindIndexBuffer(commands, mesh.indices.handle(), 0, VK_INDEX_TYPE_UINT32);
                vkCmdDrawIndexed(commands, mesh.index_count, 1, 0, 0, 0);
            }
        };

        s.device.submit_and_wait([&](VkCommandBuffer commands) {
            const VkClearValue zero_depth{.depthStencil = {0.0f, 0}};
            const VkClearValue transparent{.color = {{0.0f, 0.0f, 0.0f, 0.0f}}};
            if (shadow_light) {
                velor_gpu::transition(commands, shadow_map.handle(), VK_IMAGE_ASPECT_DEPTH_BIT,
                                      VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL);
                VkRenderingAttachmentInfo depth_attachment = attachment(
                    shadow_map.view(), VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, VK_ATTACHMENT_LOAD_OP_CLEAR, zero_depth);
                VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
                rendering.renderArea = {{0, 0}, {shadow_size, shadow_size}};
                rendering.layerCount = 1;
                rendering.pDepthAttachment = &depth_attachment;
                vkCmdBeginRendering(commands, &rendering);
                set_viewport(commands, shadow_size, shadow_size);
                record_draws(commands, shadow_draws, shadow_pass_set, shadow_offset);
                vkCmdEndRendering(commands);
                velor_gpu::transition(commands, shadow_map.handle(), VK_IMAGE_ASPECT_DEPTH_BIT,
                                      VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
            }
            velor_gpu::transition(commands, depth.handle(), VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                                  VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL);
            velor_gpu::transition(commands, hdr.handle(), VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                                  VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
            if (hdr_multisampled != nullptr) {
                velor_gpu::transition(commands, hdr_multisampled->handle(), VK_IMAGE_ASPECT_COLOR_BIT,
                                      VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
            }
            VkRenderingAttachmentInfo depth_attachment =
                attachment(depth.view(), VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, VK_ATTACHMENT_LOAD_OP_CLEAR,
                           zero_depth);
            if (!prepass_draws.empty()) {
                VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
                rendering.renderArea = {{0, 0}, {w, h}};
                rendering.layerCount = 1;
                rendering.pDepthAttachment = &depth_attachment;
                vkCmdBeginRendering(commands, &rendering);
                set_viewport(commands, w, h);
                record_draws(commands, prepass_draws, view_set, view_offset);
                vkCmdEndRendering(commands);
                depth_attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
            }
            VkRenderingAttachmentInfo color_attachment =
                attachment(hdr_multisampled ? hdr_multisampled->view() : hdr.view(),
                           VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_ATTACHMENT_LOAD_OP_CLEAR, transparent);
            if (hdr_multisampled != nullptr) {
                color_attachment.resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
                color_attachment.resolveImageView = hdr.view();
                color_attachment.resolveImageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
                color_attachment.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
            }
            VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
            rendering.renderArea = {{0, 0}, {w, h}};
            rendering.layerCount = 1;
            rendering.colorAttachmentCount = 1;
            rendering.pColorAttachments = &color_attachment;
            rendering.pDepthAttachment = &depth_attachment;
            vkCmdBeginRendering(commands, &rendering);
            set_viewport(commands, w, h);
            record_draws(commands, lit_draws, view_set, view_offset);
            vkCmdEndRendering(commands);

            velor_gpu::transition(commands, hdr.handle(), VK_IMAGE_ASPECT_COLOR_BIT,
                                  VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
            velor_gpu::transition(commands, output.handle(), VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                                  VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
            VkRenderingAttachmentInfo output_attachment = attachment(
                output.view(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_ATTACHMENT_LOAD_OP_DONT_CARE, transparent);
            VkRenderingInfo tonemap_rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
            tonemap_rendering.renderArea = {{0, 0}, {w, h}};
            tonemap_rendering.layerCount = 1;
            tonemap_rendering.colorAttachmentCount = 1;
            tonemap_rendering.pColorAttachments = &output_attachment;
            vkCmdBeginRendering(commands, &tonemap_rendering);
            set_viewport(commands, w, h);
            vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, tonemap->pipeline);
            vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, tonemap->layout, 0, 1, &tonemap_set, 0,
                                    nullptr);
            const std::array<float, 4> clear{view_record.clear_color[0], view_record.clear_color[1],
                                             view_record.clear_color[2], 1.0f};
            vkCmdPushConstants(commands, tonemap->layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
                               0, sizeof(clear), clear.data());
            vkCmdDraw(commands, 3, 1, 0, 0);
            vkCmdEndRendering(commands);

            velor_gpu::transition(commands, output.handle(), VK_IMAGE_ASPECT_COLOR_BIT,
                                  VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
            VkBufferImageCopy copy{};
            copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            copy.imageExtent = {w, h, 1};
            vkCmdCopyImageToBuffer(commands, output.handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                   s.readback.handle(), 1, &copy);
        });
        RenderedImage image{w, h, std::vector<uint8_t>(image_bytes)};
        std::memcpy(image.rgba.data(), s.readback.data(), image_bytes);
        images.push_back(std::move(image));
    }
    s.targets.end_frame();
    return images;
}

}  // namespace velor_pbr
