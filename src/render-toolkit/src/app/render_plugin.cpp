#include "render_toolkit/app/render_plugin.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <span>

#include "gpu_ext/extension/plugin.hpp"
#include "render_toolkit/app/cpu_prefilter.hpp"
#include "render_toolkit/app/gizmo_overlay.hpp"
#include "render_toolkit/app/gpu_time_spans.hpp"
#include "render_toolkit/app/image_capture.hpp"
#include "render_toolkit/app/image_textures.hpp"
#include "render_toolkit/app/kvr_player_plugins.hpp"
#include "render_toolkit/app/override_display.hpp"
#include "render_toolkit/app/render_settings.hpp"
#include "render_toolkit/app/segmentation_tag.hpp"
#include "render_toolkit/app/storage_buffers.hpp"
#include "render_toolkit/app/visibility_range.hpp"
#include "render_toolkit/batch_render/display.hpp"
#include "render_toolkit/batch_render/linearization.hpp"
#include "render_toolkit/batch_render/types.hpp"
#include "render_toolkit/render_utils/bake.hpp"
#include "render_toolkit/render_utils/camera_modes.hpp"
#include "render_toolkit/render_utils/override_core.hpp"
#include "render_toolkit/scene/scene_data.hpp"
#include "render_toolkit/ssao/extract_ssao.hpp"
#include "render_toolkit/taa/mip_bias.hpp"
#include "render_toolkit/taa/view_components.hpp"
#include "render_toolkit/visual/ssao_switch.hpp"
#include "velor_app/asset/assets.hpp"
#include "velor_app/asset/plugin.hpp"
#include "velor_app/render/backend.hpp"
#include "velor_app/render/components.hpp"
#include "velor_app/render/env_prefilter.hpp"
#include "velor_gpu/resources.hpp"
#include "velor_log/log.hpp"
#include "velor_utils/fatal.hpp"

namespace render_toolkit::app {

using velor_app::Entity;
using velor_app::SystemContext;
using velor_app::World;
using velor_app::asset::AssetEvent;
using velor_app::asset::AssetId;
using velor_app::asset::Assets;
using velor_app::material::MeshMaterial;
using velor_image::ImageAsset;
using velor_pbr::outputs::CaptureCameraId;
using velor_pbr::outputs::CaptureCameras;
using velor_pbr::outputs::CaptureFlow;
using velor_pbr::outputs::CaptureRequestId;
using velor_pbr::outputs::CaptureSource;

namespace {

constexpr std::string_view kTarget = "render_toolkit::app::render";
constexpr std::string_view kRgbDepthNotResolved =
    "[post_resolve_pass] CameraRenderMode::RgbDepth is not supported for resolving";

using MeshKey = AssetId<MeshAsset>;
using ImageKey = AssetId<ImageAsset>;
// Materials of both kinds: false for StandardMaterial, true for TexturedMaterial.
using MaterialKey = std::pair<bool, velor_app::asset::AssetKey>;

// A textured material's image layers: base colour, metallic-roughness, emissive, normal, detail normal.
constexpr size_t kImageLayers = 5;

// A material as extracted: its parameters and the images of its layers.
struct MaterialSource {
    StandardMaterial material;
    std::array<std::optional<ImageKey>, kImageLayers> images;
};

struct DrawnInstance {
    MeshKey mesh;
    MaterialKey material;
    velor_pbr::Mat4 transform;
    RenderPlacement placement;
    uint32_t segmentation_id = 0;  // 0: untagged
    std::optional<VisibilityRange> range;
};

// A camera's image-based light: its two cube images.
struct ExtractedEnvironment {
    ImageKey diffuse;
    ImageKey specular;
    float intensity = 0.0f;
    velor_pbr::Quat rotation = velor_pbr::Quat::identity();
};

// A light probe as extracted: its volume and its environment light.
struct ExtractedProbe {
    Transform volume;
    ExtractedEnvironment light;
    std::optional<uint32_t> world;  // it lights that world's instances only; none: every world's
};

// Every spawned world's number and render offset, in world order; none without a spawned scene.
std::vector<std::pair<uint32_t, Vec3>> spawned_worlds(const World& main) {
    std::vector<std::pair<uint32_t, Vec3>> worlds;
    for (const Entity e : main.with<scene::SceneMeta>()) {
        const auto& meta = *main.get<scene::SceneMeta>(e);
        worlds.emplace_back(meta.world, meta.offset);
    }
    std::sort(worlds.begin(), worlds.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return worlds;
}

// A point cloud as extracted: its points only when the device copy is older.
struct ExtractedCloud {
    Entity entity;
    velor_pbr::outputs::PointCloud cloud;
    velor_pbr::LayerMask layers;
};

struct ExtractedSkybox {
    ImageKey image;
    float brightness = 0.0f;
    velor_pbr::Quat rotation = velor_pbr::Quat::identity();
};

struct ExtractedView {
    Entity camera;
    velor_pbr::View view;
    std::optional<ExtractedEnvironment> environment;
    std::optional<ExtractedSkybox> skybox;
    bool system_camera = false;  // the debug shapes are drawn over it
    uint8_t mode = render_utils::kModeColor;
    uint8_t resolve_key = render_utils::kResolvePlain;
};

// Render world resource: this frame's copy of the main world, and the assets
// the renderer has to take in before drawing it.
// A batched camera: every world's view, drawn into its tile of one image.
struct ExtractedBatch {
    Entity camera;
    velor_pbr::outputs::BatchColorRequest request;
    std::vector<velor_pbr::Camera> cameras;
    size_t output = 0;  // its place among the batch's outputs
    std::optional<ExtractedEnvironment> environment;
};

// A display camera showing a batched camera's image over its target, and
// over the images of the window cameras of lower order (the window's 3D
// views, a viewport pane among them).
struct ExtractedDisplay {
    Entity camera;
    Entity shown;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<Entity> covered;
};

struct ExtractedScene {
    std::vector<DrawnInstance> instances;
    std::vector<DrawnInstance> batch_instances;  // each world's copy of the shared meshes, placed in its world
    std::vector<ExtractedBatch> batches;
    std::vector<ExtractedDisplay> displays;
    std::vector<velor_pbr::Light> lights;
    velor_pbr::Ambient ambient;
    std::optional<uint32_t> shadow_map_size;
    std::vector<ExtractedView> views;
    std::vector<ExtractedCloud> clouds;
    std::vector<ExtractedProbe> probes;  // they light the instances inside their volumes
    std::vector<ExtractedProbe> batch_probes;  // the same, each copy for its own world's batch instances
    std::vector<std::pair<MeshKey, MeshAsset>> new_meshes;
    std::vector<std::pair<MaterialKey, MaterialSource>> new_materials;
    std::vector<std::pair<ImageKey, ImageAsset>> new_images;
    std::set<MeshKey> copied_meshes;
    std::set<MaterialKey> copied_materials;
    std::set<ImageKey> copied_images;
    // Cameras whose image a capture takes this frame; main-world cameras that are not drawn.
    std::set<CaptureCameraId> capture_wanted;
    std::set<CaptureCameraId> undrawn_cameras;
    Gizmos gizmos;
    GizmoConfig gizmo_config;
};

// The larger side the shadowed lights ask for; none when no light casts shadows.
std::optional<uint32_t> shadow_map_size(const ShadowMapSizes& sizes, const std::vector<velor_pbr::Light>& lights) {
    std::optional<uint32_t> side;
    for (const velor_pbr::Light& light : lights) {
        if (!light.shadows) continue;
        const uint32_t asked = light.kind == velor_pbr::LightKind::Point ? sizes.point : sizes.directional;
        side = std::max(side.value_or(0), asked);
    }
    return side;
}

CaptureCameraId capture_camera_id(Entity e) { return (uint64_t{e.generation} << 32) | e.index; }

struct MaterialRecord {
    velor_pbr::MaterialId id = 0;
    MaterialSource source;
    std::array<std::optional<velor_pbr::TextureId>, kImageLayers> bound;  // the layers as last handed to the renderer
    bool unset = true;                                         // the source changed since it was handed over
};

constexpr velor_pbr::MaterialId kNoMaterial = UINT32_MAX;

}  // namespace

// The device, the renderer and what it holds of the main world's assets.
struct GpuContext {
    std::unique_ptr<velor_gpu::Device> device;
    std::unique_ptr<velor_pbr::Renderer> renderer;
    std::map<MeshKey, velor_pbr::MeshId> meshes;
    std::set<MeshKey> refused_meshes;
    std::map<ImageKey, velor_pbr::TextureId> images;
    std::set<ImageKey> refused_images;
    std::set<ImageKey> stale_images;   // changed since upload: new pixels under the same id
    std::set<ImageKey> filled_images;  // written by recorded work, never uploaded from the main world
    std::set<ImageKey> flat_skyboxes;  // skybox images without a cube view: left out, reported once
    // Panorama sources of waiting prefilter jobs: copied once loaded, awaited until then.
    std::map<ImageKey, ImageAsset> panoramas;
    std::set<ImageKey> awaited_panoramas;
    std::map<MaterialKey, MaterialRecord> materials;
    std::set<MaterialKey> stale_materials;
    std::set<MaterialKey> refused_materials;
    velor_app::MessageCursor<AssetEvent<MeshAsset>> mesh_events;
    velor_app::MessageCursor<AssetEvent<ImageAsset>> image_events;
    velor_app::MessageCursor<AssetEvent<StandardMaterial>> standard_events;
    velor_app::MessageCursor<AssetEvent<TexturedMaterial>> textured_events;
    std::unique_ptr<velor_pbr::outputs::CaptureFlow> captures;
    // Depth and segmentation views: made on first use, with their own copy of the meshes.
    std::unique_ptr<velor_pbr::outputs::IdDepthRenderer> id_depth;
    std::map<MeshKey, velor_pbr::MeshId> id_depth_meshes;
    std::map<MeshKey, MeshAsset> mesh_sources;
    std::map<velor_pbr::outputs::CaptureRequestId, Entity> capture_requests;  // not yet answered
    // Made with the first cloud; a renderer that cannot be made is reported once.
    std::unique_ptr<velor_pbr::outputs::PointCloudRenderer> point_renderer;
    bool point_renderer_failed = false;
    std::unordered_map<Entity, velor_pbr::outputs::GpuPointCloud> clouds;
    std::unordered_map<Entity, uint32_t> history_slots;  // by camera, never reused
    // Frames each camera has drawn: its anti-aliasing jitter's index (its first frame unjittered).
    std::unordered_map<Entity, uint32_t> drawn_frames;

    ~GpuContext() {
        clouds.clear();
        point_renderer.reset();
        captures.reset();  // before its device
        id_depth.reset();
        renderer.reset();
    }
};

namespace {

struct GpuContextRef {
    std::shared_ptr<GpuContext> context;
};

// The render world's jobs, handed at once to this renderer (a panorama's
// prefilter passes, the simple environment's filled cubes), which records
// them into the commands of the frame's first view; on the CPU where the
// device cannot run them. No job waits for pipelines, only a prefilter job
// for its panorama to load.
class ImmediateBackend final : public velor_app::render::RenderBackend {
public:
    explicit ImmediateBackend(std::shared_ptr<GpuContext> gpu) : gpu_(std::move(gpu)) {}
    bool pipeline_ready(std::string_view) const override { return true; }
    bool image_prepared(const velor_app::asset::UntypedAssetId& id) const override {
        return !gpu_->awaited_panoramas.count(ImageKey{id.key});
    }
    void record_env_prefilter(const velor_app::render::PendingEnvEntry& job) override {
        const auto source = gpu_->panoramas.find(job.source.id());
        auto texture = source == gpu_->panoramas.end()
                           ? velor_utils::Result<RendererTexture>(velor_utils::error(std::string("not loaded")))
                           : renderer_texture(source->second);
        const auto* flat = texture ? std::get_if<velor_pbr::TextureData>(&*texture) : nullptr;
        if (flat == nullptr) {
            velor_log::warn(kTarget, fmt::runtime(kPanoramaRefused), texture ? "not a 2D image" : texture.error());
            return;
        }
        if (auto cubes = gpu_->renderer->prefilter_environment(*flat)) {
            place(job.diffuse.id(), cubes->diffuse);
            place(job.specular.id(), cubes->specular);
        } else if (const auto rgba = panorama_texels(*flat)) {
            velor_log::warn(kTarget, fmt::runtime(kPrefilterOnCpu), cubes.error());
            const PrefilteredCubes on_cpu = prefilter_panorama(*rgba, flat->width, flat->height);
            fill(job.diffuse.id(), on_cpu.diffuse);
            fill(job.specular.id(), on_cpu.specular);
        } else {
            velor_log::warn(kTarget, fmt::runtime(kPanoramaRefused), cubes.error());
            return;
        }
        gpu_->panoramas.erase(source);
    }
    void record_simple_env(const velor_app::asset::UntypedAssetId& diffuse,
                           const velor_app::asset::UntypedAssetId& specular,
                           const std::array<float, 4>& color) override {
        if (auto cubes = gpu_->renderer->fill_uniform_environment(color)) {
            place(ImageKey{diffuse.key}, cubes->diffuse);
            place(ImageKey{specular.key}, cubes->specular);
            return;
        }
        // A uniform cube looks the same at every size and level: one texel a face.
        velor_pbr::CubeTextureData cube{1, 1, {}};
        for (int face = 0; face < 6; ++face) cube.pixels.insert(cube.pixels.end(), color.begin(), color.end());
        fill(ImageKey{diffuse.key}, cube);
        fill(ImageKey{specular.key}, cube);
    }

private:
    void fill(const ImageKey& key, const velor_pbr::CubeTextureData& cube) {
        auto texture = gpu_->renderer->add_cube_texture(cube);
        if (!texture) {
            velor_log::error(kTarget, "environment cube refused: {}", texture.error());
            return;
        }
        place(key, *texture);
    }
    void place(const ImageKey& key, velor_pbr::TextureId texture) {
        gpu_->images[key] = texture;
        gpu_->filled_images.insert(key);
        gpu_->stale_images.erase(key);
    }

    std::shared_ptr<GpuContext> gpu_;
};

template <class A, class F>
void read_changes(const World& main, velor_app::MessageCursor<AssetEvent<A>>& cursor, F&& on_change) {
    const Assets<A>* assets = main.resource<Assets<A>>();
    if (assets == nullptr) return;
    cursor.read(assets->events(), [&](const AssetEvent<A>& event) {
        if (event.kind != AssetEvent<A>::Kind::Added) on_change(event.kind == AssetEvent<A>::Kind::Removed, event.id);
    });
}

// Changed assets are copied again when next drawn: meshes as new meshes,
// images under their texture id, materials under their material id.
void forget_changed(const World& main, GpuContext& gpu) {
    read_changes(main, gpu.mesh_events, [&](bool, MeshKey id) {
        gpu.meshes.erase(id);
        gpu.id_depth_meshes.erase(id);
        gpu.mesh_sources.erase(id);
        gpu.refused_meshes.erase(id);
    });
    read_changes(main, gpu.image_events, [&](bool removed, ImageKey id) {
        gpu.refused_images.erase(id);
        if (removed) {
            gpu.images.erase(id);
            gpu.stale_images.erase(id);
        } else if (gpu.images.count(id)) {
            gpu.stale_images.insert(id);
        }
    });
    const auto material_change = [&](bool textured) {
        return [&gpu, textured](bool removed, auto id) {
            const MaterialKey key{textured, id.key};
            gpu.refused_materials.erase(key);
            if (removed) {
                gpu.materials.erase(key);
                gpu.stale_materials.erase(key);
            } else if (gpu.materials.count(key)) {
                gpu.stale_materials.insert(key);
            }
        };
    };
    read_changes(main, gpu.standard_events, material_change(false));
    read_changes(main, gpu.textured_events, material_change(true));
}

void want_image(const World& main, GpuContext& gpu, ExtractedScene& out, const std::optional<ImageHandle>& image) {
    if (!image) return;
    const ImageKey key = image->id();
    if ((gpu.images.count(key) && !gpu.stale_images.count(key)) || gpu.refused_images.count(key) ||
        gpu.filled_images.count(key)) {
        return;
    }
    if (!out.copied_images.insert(key).second) return;
    const Assets<ImageAsset>* images = main.resource<Assets<ImageAsset>>();
    const ImageAsset* asset = images ? images->get(key) : nullptr;
    if (asset == nullptr || !asset->data_present) {  // still loading, or waiting for the work that fills it
        out.copied_images.erase(key);
        return;
    }
    out.new_images.emplace_back(key, *asset);
    gpu.stale_images.erase(key);
}

std::string describe(const ImageKey& key) {
    if (const auto* index = std::get_if<velor_app::asset::AssetIndex>(&key.key)) {
        return fmt::format("{}v{}", index->index, index->generation);
    }
    return "(fixed)";
}

// A loaded skybox image that is not a cube (a picture file read without a grid of faces) would refuse
// every frame it is drawn in: it is left out, with one warning.
bool flat_skybox(const World& main, GpuContext& gpu, const velor_app::render::Skybox& sky) {
    const Assets<ImageAsset>* images = main.resource<Assets<ImageAsset>>();
    const ImageAsset* asset = images ? images->get(sky.image.id()) : nullptr;
    if (asset == nullptr || asset->cube_view) return false;
    if (gpu.flat_skyboxes.insert(sky.image.id()).second) {
        velor_log::warn(kTarget, fmt::runtime(kFlatSkybox), describe(sky.image.id()));
    }
    return true;
}

// An environment light's cubes asked for, and the light as the draw takes it.
ExtractedEnvironment extracted_environment(const World& main, GpuContext& gpu, ExtractedScene& out,
                                           const velor_app::render::EnvironmentMapLight& light) {
    want_image(main, gpu, out, light.diffuse_map);
    want_image(main, gpu, out, light.specular_map);
    const auto& q = light.rotation;
    return ExtractedEnvironment{light.diffuse_map.id(), light.specular_map.id(), light.intensity,
                                velor_pbr::Quat{q[0], q[1], q[2], q[3]}};
}

template <class M>
std::optional<MaterialKey> want_material(const World& main, GpuContext& gpu, ExtractedScene& out, Entity entity) {
    const MeshMaterial<M>* component = main.get<MeshMaterial<M>>(entity);
    if (component == nullptr) return std::nullopt;
    const Assets<M>* assets = main.resource<Assets<M>>();
    const M* material = assets ? assets->get(component->handle.id()) : nullptr;
    if (material == nullptr) return std::nullopt;
    constexpr bool textured = std::is_same_v<M, TexturedMaterial>;
    const MaterialKey key{textured, component->handle.id().key};
    if constexpr (textured) {
        for (const auto* layer : {&material->base_color_texture, &material->metallic_roughness_texture,
                                  &material->emissive_texture, &material->normal_texture,
                                  &material->extension.detail_normal_map_texture}) {
            want_image(main, gpu, out, *layer);
        }
    }
    if (gpu.refused_materials.count(key)) return std::nullopt;
    const bool held = gpu.materials.count(key) && !gpu.stale_materials.count(key);
    if (held || !out.copied_materials.insert(key).second) return key;
    MaterialSource source;
    if constexpr (textured) {
        source.material = material->material;
        source.material.detail = material->extension.detail;
        const auto id = [](const std::optional<ImageHandle>& h) {
            return h ? std::optional<ImageKey>(h->id()) : std::nullopt;
        };
        source.images = {id(material->base_color_texture), id(material->metallic_roughness_texture),
                         id(material->emissive_texture), id(material->normal_texture),
                         id(material->extension.detail_normal_map_texture)};
    } else {
        source.material = *material;
    }
    out.new_materials.emplace_back(key, std::move(source));
    gpu.stale_materials.erase(key);
    return key;
}

// The active batched cameras, each world's active copy of the shared meshes
// and the display cameras showing a batched camera.
template <class WantDrawn>
void extract_batches(const World& main, GpuContext& gpu, ExtractedScene& out, const WantDrawn& want_drawn) {
    using namespace batch_render::types;
    const BatchedWorld* batched = main.resource<BatchedWorld>();
    if (batched == nullptr || batched->cameras.empty() || batched->meshes.empty()) return;
    for (size_t row = 0; row < batched->cameras.size(); ++row) {
        const Entity e = batched->cameras[row];
        const BatchedCamera* camera = main.get<BatchedCamera>(e);
        if (camera == nullptr || !camera->active || camera->views.empty()) continue;
        // The build makes one output a camera row, in row order.
        ExtractedBatch batch{
            e, {camera->width, camera->height, camera->tiles, camera->mode, camera->tone_mapping}, {}, row};
        for (const velor_pbr::Mat4& view : camera->views) {
            const velor_pbr::Mat4 pose = velor_pbr::general_inverse(view);
            korvane_math::Mat3 rotation{};
            for (int r = 0; r < 3; ++r)
                for (int col = 0; col < 3; ++col) rotation(r, col) = pose(r, col);
            velor_pbr::Camera seen;
            seen.position = Vec3{{pose(0, 3), pose(1, 3), pose(2, 3)}};
            seen.rotation = korvane_math::quat_from_rotation(rotation);
            seen.fovy = camera->fovy;
            seen.near = camera->near;
            seen.exposure = camera->exposure;
            batch.cameras.push_back(seen);
        }
        if (const auto* light = main.get<velor_app::render::EnvironmentMapLight>(e)) {
            batch.environment = extracted_environment(main, gpu, out, *light);
        }
        out.batches.push_back(std::move(batch));
    }
    if (out.batches.empty()) return;
    // A world draws its own copy's mesh and material (a shape switched in one world, its own tile of a
    // per-world texture).
    const BatchWorldInfo* info = main.resource<BatchWorldInfo>();
    const auto world_mesh = [&](size_t row, size_t w) -> std::optional<Entity> {
        if (info == nullptr || row >= info->mesh_table.size() || w >= info->mesh_table[row].size()) {
            return std::nullopt;
        }
        const Entity copy = info->mesh_table[row][w];
        if (!main.alive(copy) || !main.has<Mesh3d>(copy)) return std::nullopt;
        return copy;
    };
    for (const auto& [index, e] : batched->meshes) {
        const BatchInstance* instance = main.get<BatchInstance>(e);
        if (instance == nullptr || !main.has<Mesh3d>(e)) continue;
        const auto drawn = want_drawn(e, e);
        if (!drawn) continue;
        const auto& state = instance->state;
        for (size_t w = 0; w < state.world_from_locals.size() && w < state.active.size(); ++w) {
            if (!state.active[w]) continue;
            std::optional<std::pair<MeshKey, MaterialKey>> own = drawn;
            if (const auto copy = world_mesh(index, w)) {
                own = want_drawn(*copy, *copy);
                if (!own) own = want_drawn(*copy, e);  // a respawned part without a material of its own
                if (!own) continue;
            }
            out.batch_instances.push_back(
                {own->first, own->second, state.world_from_locals[w], RenderPlacement{static_cast<uint32_t>(w), 0},
                 velor_pbr::outputs::segmentation_value(instance->segmentation), std::nullopt});
        }
    }
}

void extract_displays(const World& main, ExtractedScene& out) {
    if (out.batches.empty()) return;
    for (const Entity e : main.with<Camera, batch_render::types::DisplayMultiView>()) {
        const Camera& camera = *main.get<Camera>(e);
        const auto& shown = main.get<batch_render::types::DisplayMultiView>(e)->camera;
        if (!camera.is_active || !camera.target || !shown) continue;
        ExtractedDisplay display{e, *shown, camera.target->physical_width, camera.target->physical_height, {}};
        for (const ExtractedView& view : out.views) {
            const Camera* under = main.get<Camera>(view.camera);
            if (main.has<WindowCamera>(view.camera) && under->order < camera.order)
                display.covered.push_back(view.camera);
        }
        out.displays.push_back(std::move(display));
    }
}

void extract(SystemContext& c) {
    const World& main = *c.main_world;
    GpuContext& gpu = *c.world.resource<GpuContextRef>()->context;
    forget_changed(main, gpu);

    ExtractedScene out;
    const auto visible = [&](Entity e) {
        const Visibility* v = main.get<Visibility>(e);
        return v == nullptr || v->visible;
    };
    const Assets<MeshAsset>* meshes = main.resource<Assets<MeshAsset>>();
    // The mesh of one entity and the material of another (mostly the same), copied for upload when new.
    const auto want_drawn = [&](Entity mesh_of, Entity material_of) -> std::optional<std::pair<MeshKey, MaterialKey>> {
        if (meshes == nullptr) return std::nullopt;
        const MeshKey mesh = main.get<Mesh3d>(mesh_of)->handle.id();
        const MeshAsset* data = meshes->get(mesh);
        if (data == nullptr) return std::nullopt;
        std::optional<MaterialKey> material = want_material<TexturedMaterial>(main, gpu, out, material_of);
        if (!material) material = want_material<StandardMaterial>(main, gpu, out, material_of);
        if (!material || gpu.refused_meshes.count(mesh)) return std::nullopt;
        if (!gpu.meshes.count(mesh) && out.copied_meshes.insert(mesh).second) out.new_meshes.emplace_back(mesh, *data);
        return std::pair{mesh, *material};
    };
    for (const Entity e : main.with<Mesh3d, Transform>()) {
        if (!visible(e)) continue;
        const auto drawn = want_drawn(e, e);
        if (!drawn) continue;
        const auto& [mesh, material] = *drawn;
        const Transform& t = *main.get<Transform>(e);
        const RenderPlacement* placement = main.get<RenderPlacement>(e);
        const SegmentationTag* tag = main.get<SegmentationTag>(e);
        const VisibilityRange* range = main.get<VisibilityRange>(e);
        out.instances.push_back({mesh, material, velor_pbr::compose(t.translation, t.rotation, t.scale),
                                 placement ? *placement : RenderPlacement{},
                                 tag ? velor_pbr::outputs::segmentation_value(tag->tag) : 0u,
                                 range ? std::optional<VisibilityRange>(*range) : std::nullopt});
    }
    extract_batches(main, gpu, out, want_drawn);
    // A capture of a batched camera not drawn this frame is answered with the flow's failure.
    if (const auto* batched = main.resource<batch_render::types::BatchedWorld>()) {
        for (const Entity e : batched->cameras) {
            const bool drawn = std::any_of(out.batches.begin(), out.batches.end(),
                                           [&](const ExtractedBatch& b) { return b.camera == e; });
            if (!drawn) out.undrawn_cameras.insert(capture_camera_id(e));
        }
    }
    for (const Entity e : main.with<Light3d, Transform>()) {
        if (!visible(e)) continue;
        velor_pbr::Light light = main.get<Light3d>(e)->light;
        const Transform& t = *main.get<Transform>(e);
        light.position = t.translation;
        light.direction = rotate(t.rotation, Vec3{{0.0f, 0.0f, -1.0f}});
        out.lights.push_back(light);
    }
    if (const AmbientLight* ambient = main.resource<AmbientLight>()) out.ambient = ambient->ambient;
    if (const auto* sizes = main.resource<ShadowMapSizes>()) out.shadow_map_size = shadow_map_size(*sizes, out.lights);
    for (const Entity e : main.with<PointCloud, Transform>()) {
        if (!visible(e)) continue;
        const PointCloud& cloud = *main.get<PointCloud>(e);
        const Transform& t = *main.get<Transform>(e);
        const RenderPlacement* placement = main.get<RenderPlacement>(e);
        const RenderPlacement at = placement ? *placement : RenderPlacement{};
        ExtractedCloud extracted{e, {}, velor_pbr::render_layers_for_mesh(at.world, at.group)};
        extracted.cloud.revision = cloud.revision;
        extracted.cloud.transform = velor_pbr::compose(t.translation, t.rotation, t.scale);
        const auto held = gpu.clouds.find(e);
        if (held == gpu.clouds.end() || held->second.revision() != cloud.revision) {
            extracted.cloud.points = cloud.points;
        }
        out.clouds.push_back(std::move(extracted));
    }
    std::vector<ExtractedProbe> scene_probes;
    for (const Entity e : main.with<velor_app::render::LightProbe, Transform, velor_app::render::EnvironmentMapLight>()) {
        const auto& light = *main.get<velor_app::render::EnvironmentMapLight>(e);
        scene_probes.push_back({*main.get<Transform>(e), extracted_environment(main, gpu, out, light)});
    }
    // A scene's probe stands in every world at that world's render offset
    // (the drawn instances carry theirs), world by world. The batch
    // instances carry their world's offset too, but every world's copy is
    // drawn into its own tile: a copy lights its own world there only.
    const auto worlds = spawned_worlds(main);
    for (const auto& [world, offset] : worlds) {
        for (ExtractedProbe probe : scene_probes) {
            probe.volume.translation = probe.volume.translation + offset;
            out.probes.push_back(probe);
            probe.world = world;
            out.batch_probes.push_back(probe);
        }
    }
    if (worlds.empty()) {
        out.probes = scene_probes;
        out.batch_probes = std::move(scene_probes);
    }
    const auto occlusion = ssao::extract_ssao_settings(main);
    for (const Entity e : main.with<Camera, Transform, Projection>()) {
        const Camera& camera = *main.get<Camera>(e);
        const auto* perspective = std::get_if<PerspectiveProjection>(main.get<Projection>(e));
        if (!camera.is_active || !camera.target || perspective == nullptr) continue;
        const auto [width, height] = camera.target->viewport_physical_size.value_or(
            std::pair{camera.target->physical_width, camera.target->physical_height});
        if (width == 0 || height == 0) continue;  // a minimised window: nothing to draw into
        const ViewSettings* settings_component = main.get<ViewSettings>(e);
        const ViewSettings settings = settings_component ? *settings_component : ViewSettings{};
        const Transform& t = *main.get<Transform>(e);
        velor_pbr::View view;
        view.camera.position = t.translation;
        view.camera.rotation = t.rotation;
        view.camera.fovy = perspective->fov;
        view.camera.near = perspective->near;
        view.camera.far = perspective->far;
        view.camera.exposure = settings.exposure;
        view.camera.layers = settings.layers;
        view.width = width;
        view.height = height;
        view.msaa = settings.msaa;
        view.depth_prepass = settings.depth_prepass;
        view.order_independent_transparency = settings.order_independent_transparency;
        view.tone_mapping = settings.tone_mapping;
        view.clear_color = settings.clear_color;
        view.fog = settings.fog;
        if (const auto* bias = main.get<taa::MipBias>(e)) view.mip_bias = bias->bias;
        const auto camera_occlusion = occlusion.find(e);
        apply_render_effects(view, main.resource<DefaultOpaqueRendererMethod>(), main.resource<visual::VisualConfig>(),
                             gpu.drawn_frames[e]++, main.get<ssgi::ScreenSpaceGlobalIllumination>(e),
                             camera_occlusion != occlusion.end() ? &camera_occlusion->second : nullptr,
                             main.get<taa::TemporalAntiAliasing>(e), main.has<taa::MotionVectorPrepass>(e));
        // The render world has seen the reset: it lasts one frame.
        if (auto* taa = c.main_world->get_mut<taa::TemporalAntiAliasing>(e)) taa->reset = false;
        // Views are drawn in several render calls (by environment light and
        // visibility ranges): each camera keeps its histories in a slot of its own.
        view.history_slot =
            gpu.history_slots.try_emplace(e, static_cast<uint32_t>(gpu.history_slots.size())).first->second;
        std::optional<ExtractedEnvironment> environment;
        // A camera inside a light probe's volume sees by the probe's cubes.
        const auto* light = render_utils::bake::probe_light_at(main, t.translation);
        if (light == nullptr) light = main.get<velor_app::render::EnvironmentMapLight>(e);
        if (light != nullptr) environment = extracted_environment(main, gpu, out, *light);
        ExtractedView extracted{e, view, environment, std::nullopt};
        if (const auto* sky = main.get<velor_app::render::Skybox>(e); sky != nullptr && !flat_skybox(main, gpu, *sky)) {
            want_image(main, gpu, out, sky->image);
            const auto& q = sky->rotation;
            extracted.skybox =
                ExtractedSkybox{sky->image.id(), sky->brightness, velor_pbr::Quat{q[0], q[1], q[2], q[3]}};
        }
        if (const auto* system = main.get<render_utils::SystemCamera>(e)) {
            extracted.system_camera = true;
            extracted.mode = system->mode.value_or(render_utils::kModeColor);
            extracted.resolve_key = system->resolve_key.value_or(render_utils::kResolvePlain);
        }
        out.views.push_back(extracted);
    }
    extract_displays(main, out);
    for (const Entity e : main.with<Camera>()) {
        const bool drawn = std::any_of(out.views.begin(), out.views.end(), [&](const auto& v) { return v.camera == e; });
        if (!drawn) out.undrawn_cameras.insert(capture_camera_id(e));
    }
    out.capture_wanted = gpu.captures->cameras_to_capture();
    if (const Gizmos* gizmos = main.resource<Gizmos>()) out.gizmos = *gizmos;
    if (const auto* store = main.resource<GizmoConfigStore>()) {
        if (const GizmoConfig* config = store->config(GizmoConfigStore::kDefaultGroup)) out.gizmo_config = *config;
    }
    gpu.captures->extract_captures();
    // Prefilter jobs, posted in the main world or waiting in this one, need their panorama's pixels.
    for (const World* w : {&main, static_cast<const World*>(&c.world)}) {
        const auto* pending = w->resource<velor_app::render::PendingEnvPrefilter>();
        if (pending == nullptr || !pending->entry) continue;
        const ImageKey key = pending->entry->source.id();
        if (gpu.panoramas.count(key)) continue;
        const Assets<ImageAsset>* images = main.resource<Assets<ImageAsset>>();
        const ImageAsset* source = images ? images->get(key) : nullptr;
        if (source == nullptr) {
            gpu.awaited_panoramas.insert(key);
            continue;
        }
        gpu.panoramas.emplace(key, *source);
        gpu.awaited_panoramas.erase(key);
    }
    // One render-world view entity per camera, for the per-view 3D schedule. A drawn batched camera is
    // one too: its passes fill the environment cubes the tiles are lit by, also in an app that draws
    // no other view.
    for (const Entity view : c.world.with<velor_app::ExtractedView3d>()) c.world.despawn(view);
    for (const ExtractedView& view : out.views)
        c.world.spawn_with(velor_app::ExtractedView3d{}, ExtractedCamera{view.camera});
    for (const ExtractedBatch& batch : out.batches)
        c.world.spawn_with(velor_app::ExtractedView3d{}, ExtractedCamera{batch.camera});
    c.world.insert_resource(std::move(out));
}

void upload(GpuContext& gpu, ExtractedScene& scene) {
    for (auto& [key, image] : scene.new_images) {
        if (gpu.filled_images.count(key)) continue;
        auto texture = renderer_texture(image);
        velor_utils::Result<velor_pbr::TextureId> id = velor_utils::error(texture ? std::string() : texture.error());
        if (texture) {
            const auto held = gpu.images.find(key);
            if (auto* flat = std::get_if<velor_pbr::TextureData>(&*texture)) {
                if (held != gpu.images.end()) {
                    auto replaced = gpu.renderer->replace_texture(held->second, *flat);
                    id = replaced ? velor_utils::Result<velor_pbr::TextureId>(held->second)
                                  : velor_utils::error(replaced.error());
                } else {
                    id = gpu.renderer->add_texture(*flat);
                }
            } else {
                id = gpu.renderer->add_cube_texture(std::get<velor_pbr::CubeTextureData>(*texture));
            }
        }
        if (!id) {
            velor_log::warn(kTarget, fmt::runtime(kImageNotDrawn), describe(key), id.error());
            gpu.images.erase(key);
            gpu.refused_images.insert(key);
            continue;
        }
        gpu.images[key] = *id;
    }
    for (auto& [key, mesh] : scene.new_meshes) {
        auto id = gpu.renderer->add_mesh(mesh);
        if (!id) {
            velor_log::warn(kTarget, fmt::runtime(kMeshNotDrawn), id.error());
            gpu.refused_meshes.insert(key);
            continue;
        }
        gpu.meshes[key] = *id;
        gpu.mesh_sources[key] = std::move(mesh);
    }
    for (auto& [key, source] : scene.new_materials) {
        const auto [record, added] = gpu.materials.try_emplace(key);
        record->second.source = std::move(source);
        record->second.unset = true;
        if (added) record->second.id = kNoMaterial;
    }
    // Bind each material's layers to the images held now; set it when anything differs.
    for (auto it = gpu.materials.begin(); it != gpu.materials.end();) {
        auto& [key, record] = *it;
        std::array<std::optional<velor_pbr::TextureId>, kImageLayers> bound;
        for (size_t i = 0; i < kImageLayers; ++i) {
            const auto& image = record.source.images[i];
            const auto held = image ? gpu.images.find(*image) : gpu.images.end();
            if (held != gpu.images.end()) bound[i] = held->second;
        }
        if (!record.unset && bound == record.bound) {
            ++it;
            continue;
        }
        velor_pbr::Material material = record.source.material;
        material.base_color_texture = bound[0];
        material.metallic_roughness_texture = bound[1];
        material.emissive_texture = bound[2];
        material.normal_texture = bound[3];
        material.detail_normal_texture = bound[4];
        record.bound = bound;
        record.unset = false;
        // A refused material is not drawn (its entities neither) until it changes.
        const auto refuse = [&](const std::string& why) {
            velor_log::warn(kTarget, fmt::runtime(kMaterialNotDrawn), why);
            gpu.refused_materials.insert(key);
            it = gpu.materials.erase(it);
        };
        if (record.id == kNoMaterial) {
            auto id = gpu.renderer->add_material(material);
            if (!id) {
                refuse(id.error());
                continue;
            }
            record.id = *id;
        } else if (auto set = gpu.renderer->set_material(record.id, material); !set) {
            refuse(set.error());
            continue;
        }
        ++it;
    }
    scene.new_images.clear();
    scene.new_meshes.clear();
    scene.new_materials.clear();
}

// A depth camera's metres, or another override camera's ids, go with its capture.
void hand_on_values(CaptureSource& source, const velor_pbr::outputs::IdDepthImage& products, bool depth) {
    if (depth) {
        source.depth_values = products.depth;
    } else {
        source.id_values = products.ids;
    }
}

// The captured cameras' images of this frame, already read back, handed to
// the capture flow, which answers from them.
void capture(GpuContext& gpu, const ExtractedScene& scene, const RenderedViews& rendered) {
    CaptureCameras cameras;
    for (const CaptureCameraId id : scene.undrawn_cameras) cameras[id] = std::nullopt;
    for (const ExtractedView& view : scene.views) {
        const CaptureCameraId id = capture_camera_id(view.camera);
        if (!scene.capture_wanted.count(id)) continue;
        CaptureSource source{.width = view.view.width, .height = view.view.height};
        const auto image = rendered.images.find(view.camera);
        if (image != rendered.images.end()) source.pixels = &image->second;
        // Colourful ids are a picture for the eye: their capture is the colours shown, where plain ids and
        // depth hand on their values.
        const bool colorful = view.mode == render_utils::kModeSegmentation &&
                              view.resolve_key == render_utils::kResolveColorful;
        if (const auto products = rendered.override_products.find(view.camera);
            !colorful && products != rendered.override_products.end()) {
            hand_on_values(source, products->second, view.mode == render_utils::kModeDepth);
        }
        cameras[id] = std::move(source);
    }
    for (const ExtractedBatch& batch : scene.batches) {
        const CaptureCameraId id = capture_camera_id(batch.camera);
        const auto image = rendered.images.find(batch.camera);
        if (!scene.capture_wanted.count(id)) continue;
        if (image == rendered.images.end()) {
            cameras[id] = std::nullopt;
            continue;
        }
        CaptureSource source{.width = image->second.width,
                             .height = image->second.height,
                             .pixels = &image->second};
        if (const auto products = rendered.batch_products.find(batch.camera);
            products != rendered.batch_products.end()) {
            hand_on_values(source, products->second,
                           batch.request.mode == velor_pbr::outputs::BatchOutputMode::LinearUnnormalizedDepth);
        }
        cameras[id] = std::move(source);
    }
    gpu.captures->prepare_captures(cameras);
    gpu.captures->submit_capture_commands();
    gpu.captures->collect_captures();
    gpu.captures->compile_queued_pipelines();
}

void render_views(GpuContext& gpu, ExtractedScene* scene, RenderedViews& rendered);
void apply_override_cameras(const World& render, ExtractedScene& scene);

velor_utils::Result<void> id_depth_renderer(GpuContext& gpu) {
    if (gpu.id_depth) return {};
    auto made = velor_pbr::outputs::IdDepthRenderer::create(*gpu.device);
    if (!made) return velor_utils::error(made.error());
    gpu.id_depth = std::move(*made);
    return {};
}

// The id and depth renderer's copy of a mesh, added on first use; none while the mesh's data is not held.
velor_utils::Result<std::optional<velor_pbr::MeshId>> id_depth_mesh(GpuContext& gpu, const MeshKey& key) {
    auto mesh = gpu.id_depth_meshes.find(key);
    if (mesh == gpu.id_depth_meshes.end()) {
        const auto source = gpu.mesh_sources.find(key);
        if (source == gpu.mesh_sources.end()) return std::optional<velor_pbr::MeshId>{};
        auto id = gpu.id_depth->add_mesh(source->second);
        if (!id) return velor_utils::error(id.error());
        mesh = gpu.id_depth_meshes.emplace(key, *id).first;
    }
    return std::optional<velor_pbr::MeshId>{mesh->second};
}

bool draws_colour(velor_pbr::outputs::BatchOutputMode mode) {
    using velor_pbr::outputs::BatchOutputMode;
    return mode == BatchOutputMode::Rgb || mode == BatchOutputMode::Rgba || mode == BatchOutputMode::RgbDepth;
}

bool draws_ids(velor_pbr::outputs::BatchOutputMode mode) {
    using velor_pbr::outputs::BatchOutputMode;
    return mode == BatchOutputMode::Segmentation || mode == BatchOutputMode::IdColor;
}

// A depth or segmentation batch: every world's ids and depth drawn into the
// flat buffers of its tiles, and the square target of the tiles rebuilt from
// them.
struct IdDepthBatch {
    velor_pbr::outputs::FlatBatch flat;
    velor_pbr::outputs::IdDepthImage square;
};

velor_utils::Result<IdDepthBatch> render_id_depth_batch(GpuContext& gpu, const ExtractedScene& scene,
                                                        const ExtractedBatch& batch,
                                                        const velor_gpu::Buffer* product_to) {
    if (auto made = id_depth_renderer(gpu); !made) return velor_utils::error(made.error());
    std::vector<velor_pbr::outputs::LabeledInstance> labeled;
    for (const DrawnInstance& drawn : scene.batch_instances) {
        auto mesh = id_depth_mesh(gpu, drawn.mesh);
        if (!mesh) return velor_utils::error(mesh.error());
        if (*mesh) labeled.push_back({**mesh, drawn.transform, drawn.placement.world, drawn.segmentation_id});
    }
    const velor_pbr::outputs::BatchColorRequest& r = batch.request;
    auto flat = product_to != nullptr
                    ? gpu.id_depth->render_flat_into(r.width, r.height, r.batch_resolution, labeled, batch.cameras,
                                                     *product_to, draws_ids(r.mode))
                    : gpu.id_depth->render_flat(r.width, r.height, r.batch_resolution, labeled, batch.cameras);
    if (!flat) return velor_utils::error(flat.error());
    const velor_pbr::outputs::BatchOutputLayout& layout = flat->layout;
    const uint32_t side = layout.texture_size;
    IdDepthBatch out{std::move(*flat), {side, side, {}, {}}};
    out.square.depth.resize(size_t(side) * side);
    out.square.ids.resize(size_t(side) * side);
    for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x) {
            const uint64_t from = layout.element(x, y, 0);
            out.square.depth[size_t(y) * side + x] = out.flat.depth[from];
            out.square.ids[size_t(y) * side + x] = out.flat.ids[from];
        }
    }
    return out;
}

// The image a depth or segmentation batch shows: its depth, or its ids coloured by the mode's key.
velor_pbr::RenderedImage id_depth_batch_display(const velor_pbr::outputs::IdDepthImage& products,
                                                const ExtractedBatch& batch) {
    using velor_pbr::outputs::BatchOutputMode;
    const BatchOutputMode mode = batch.request.mode;
    if (mode == BatchOutputMode::Segmentation) return segmentation_display(products, render_utils::kResolveColorful);
    if (mode == BatchOutputMode::IdColor) return segmentation_display(products, render_utils::kResolvePlain);
    return depth_display(products, batch.cameras.empty() ? 0.1f : batch.cameras.front().near);
}

// The environment light of the draw, once both its cubes are on the device.
std::optional<velor_pbr::EnvironmentLight> environment_light(const GpuContext& gpu,
                                                             const std::optional<ExtractedEnvironment>& environment) {
    if (!environment) return std::nullopt;
    const auto diffuse = gpu.images.find(environment->diffuse);
    const auto specular = gpu.images.find(environment->specular);
    if (diffuse == gpu.images.end() || specular == gpu.images.end()) return std::nullopt;  // not loaded yet
    return velor_pbr::EnvironmentLight{diffuse->second, specular->second, environment->intensity,
                                       environment->rotation};
}

// The view with its skybox, once the skybox's cube is on the device.
velor_pbr::View view_with_skybox(const GpuContext& gpu, const ExtractedView& extracted) {
    velor_pbr::View view = extracted.view;
    if (!extracted.skybox) return view;
    const auto cube = gpu.images.find(extracted.skybox->image);
    if (cube != gpu.images.end()) {
        view.skybox = velor_pbr::Skybox{cube->second, extracted.skybox->brightness, extracted.skybox->rotation};
    }
    return view;
}

// The probes whose cubes are loaded, as many as the renderer takes.
std::vector<velor_pbr::LightProbe> frame_probes(const GpuContext& gpu, const std::vector<ExtractedProbe>& probes) {
    std::vector<velor_pbr::LightProbe> out;
    for (const ExtractedProbe& probe : probes) {
        const auto light = environment_light(gpu, probe.light);
        if (!light || out.size() == velor_pbr::kMaxLightProbes) continue;
        out.push_back(render_utils::bake::frame_probe(probe.volume, *light));
        out.back().world = probe.world;
    }
    return out;
}

// Each batched camera's square image of every world (and its ids and depth
// when its mode has them), under its entity; its flat buffer written on the
// device where the linearisation says (batch_render::linearization).
void render_batches(GpuContext& gpu, const ExtractedScene& scene, World& render, RenderedViews& rendered) {
    rendered.batch_products.clear();
    if (scene.batches.empty()) return;
    velor_pbr::Frame frame;
    frame.lights = scene.lights;
    frame.ambient = scene.ambient;
    frame.probes = frame_probes(gpu, scene.batch_probes);
    for (const DrawnInstance& drawn : scene.batch_instances) {
        const auto mesh = gpu.meshes.find(drawn.mesh);
        const auto material = gpu.materials.find(drawn.material);
        if (mesh == gpu.meshes.end() || material == gpu.materials.end()) continue;
        frame.instances.push_back({mesh->second, material->second.id, drawn.transform, drawn.placement.world, 0});
    }
    const auto refused = [&](const std::string& why) {
        velor_log::error(kTarget, fmt::runtime(kFrameRefused), why);
        rendered.error = why;
    };
    for (const ExtractedBatch& batch : scene.batches) {
        frame.environment = environment_light(gpu, batch.environment);
        const auto* target = batch_render::linearization::linearization_compute(render, batch.output);
        const velor_gpu::Buffer* flat_to = target != nullptr ? target->buffer.get() : nullptr;
        const velor_pbr::outputs::BatchOutputMode mode = batch.request.mode;
        if (mode != velor_pbr::outputs::BatchOutputMode::Rgb && mode != velor_pbr::outputs::BatchOutputMode::Rgba) {
            // The colour draw of RgbDepth writes its flat buffer.
            const bool colour = draws_colour(mode);
            auto products = render_id_depth_batch(gpu, scene, batch, colour ? nullptr : flat_to);
            if (!products) {
                refused(products.error());
                continue;
            }
            if (!colour) rendered.images[batch.camera] = id_depth_batch_display(products->square, batch);
            rendered.batch_products[batch.camera] = std::move(products->square);
            if (!colour) continue;
        }
        auto drawn = gpu.renderer->render_batch(frame, batch.cameras, batch.request, nullptr, flat_to);
        if (!drawn) {
            refused(drawn.error());
            continue;
        }
        rendered.images[batch.camera] = std::move(drawn->target);
    }
}

// The image stretched over width x height, opaque (nothing drawn is black).
velor_pbr::RenderedImage stretched(const velor_pbr::RenderedImage& from, uint32_t width, uint32_t height) {
    velor_pbr::RenderedImage to{width, height, {}};
    to.rgba.resize(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t sy = uint32_t(uint64_t(y) * from.height / height);
        for (uint32_t x = 0; x < width; ++x) {
            const auto p = from.pixel(uint32_t(uint64_t(x) * from.width / width), sy);
            const size_t at = (size_t(y) * width + x) * 4;
            for (int c = 0; c < 3; ++c) to.rgba[at + c] = uint8_t(p[c] * p[3] / 255);
            to.rgba[at + 3] = 255;
        }
    }
    return to;
}

// Each display camera shows its batched camera's image over its target and
// over the window cameras it covers, each at its own size.
void render_displays(const ExtractedScene& scene, RenderedViews& rendered) {
    for (const ExtractedDisplay& display : scene.displays) {
        const auto shown = rendered.images.find(display.shown);
        if (shown == rendered.images.end() || shown->second.width == 0 || shown->second.height == 0) continue;
        const velor_pbr::RenderedImage from = shown->second;
        for (const Entity covered : display.covered) {
            auto image = rendered.images.find(covered);
            if (image != rendered.images.end())
                image->second = stretched(from, image->second.width, image->second.height);
        }
        if (display.width > 0 && display.height > 0) {
            rendered.images[display.camera] = stretched(from, display.width, display.height);
        }
    }
}

void render(SystemContext& c) {
    GpuContext& gpu = *c.world.resource<GpuContextRef>()->context;
    ExtractedScene* scene = c.world.resource_mut<ExtractedScene>();
    if (scene == nullptr) return;
    RenderedViews& rendered = c.world.init_resource<RenderedViews>();
    apply_override_cameras(c.world, *scene);
    render_views(gpu, scene, rendered);
    render_batches(gpu, *scene, c.world, rendered);
    // Captures take each camera's own image, not the display drawn over it.
    capture(gpu, *scene, rendered);
    render_displays(*scene, rendered);
}

// Main side: the requests answered last frame go, with their components.
void clear_captures(GpuContext& gpu, World& main) {
    gpu.captures->clear_captures();
    for (const Entity e : main.with<CaptureImage>()) {
        const CaptureRequestId request = main.get<CaptureImage>(e)->request;
        if (request != 0 && !gpu.captures->exists(request)) main.remove<CaptureImage>(e);
    }
}

void trigger_captures(GpuContext& gpu, World& main) {
    auto& messages = *main.resource_mut<velor_app::Messages<ImageCaptured>>();
    for (auto& answer : gpu.captures->trigger_captures()) {
        const auto camera = gpu.capture_requests.find(answer.request);
        if (camera == gpu.capture_requests.end()) continue;
        messages.write({camera->second, std::move(answer.result)});
        gpu.capture_requests.erase(camera);
    }
}

}  // namespace

void deliver_captures_now(World& render, World& main) {
    GpuContext& gpu = *render.resource<GpuContextRef>()->context;
    velor_gpu::check(vkDeviceWaitIdle(gpu.device->handle()), "vkDeviceWaitIdle");
    gpu.captures->collect_captures();
    trigger_captures(gpu, main);
}

namespace {

// New CaptureImage components become the flow's requests, extracted this frame.
void request_captures(GpuContext& gpu, World& main) {
    for (const Entity e : main.with<CaptureImage>()) {
        CaptureImage& component = *main.get_mut<CaptureImage>(e);
        if (component.request != 0) continue;
        component.request = gpu.captures->request(capture_camera_id(e));
        gpu.capture_requests[component.request] = e;
    }
}

// The device copies follow the extracted clouds (none kept once the clouds
// cannot be drawn).
void update_clouds(GpuContext& gpu, const ExtractedScene& scene) {
    std::unordered_map<Entity, velor_pbr::outputs::GpuPointCloud> kept;
    if (!scene.clouds.empty() && !gpu.point_renderer && !gpu.point_renderer_failed) {
        auto made = velor_pbr::outputs::PointCloudRenderer::create(*gpu.device);
        if (made) {
            gpu.point_renderer = std::move(*made);
        } else {
            velor_log::error(kTarget, fmt::runtime(kPointCloudsNotDrawn), made.error());
            gpu.point_renderer_failed = true;
        }
    }
    if (!gpu.point_renderer) {
        gpu.clouds.clear();
        return;
    }
    for (const ExtractedCloud& extracted : scene.clouds) {
        auto held = gpu.clouds.find(extracted.entity);
        if (held == gpu.clouds.end()) {
            kept.emplace(extracted.entity, velor_pbr::outputs::GpuPointCloud(*gpu.device, extracted.cloud));
        } else {
            held->second.update(*gpu.device, extracted.cloud);
            kept.emplace(extracted.entity, std::move(held->second));
        }
    }
    gpu.clouds = std::move(kept);
}

// The clouds each of the views sees by its layers, laid into its image as
// the renderer draws it; none without clouds.
std::optional<velor_pbr::outputs::PointCloudOverlay> cloud_overlay(GpuContext& gpu, const ExtractedScene& scene,
                                                                   std::span<const ExtractedView> views) {
    if (!gpu.point_renderer || gpu.clouds.empty()) return std::nullopt;
    std::vector<std::vector<const velor_pbr::outputs::GpuPointCloud*>> seen(views.size());
    for (size_t v = 0; v < views.size(); ++v) {
        const auto& layers = views[v].view.camera.layers;
        for (const ExtractedCloud& extracted : scene.clouds) {
            if (layers && !layers->intersects(extracted.layers)) continue;
            const auto& held = gpu.clouds.at(extracted.entity);
            if (held.point_count() > 0) seen[v].push_back(&held);
        }
    }
    return velor_pbr::outputs::PointCloudOverlay(*gpu.point_renderer, std::move(seen));
}

// Which of the scene's instances a view shows by their visibility ranges.
std::vector<bool> shown_instances(const ExtractedScene& scene, const velor_pbr::View& view) {
    std::vector<bool> shown(scene.instances.size(), true);
    for (size_t i = 0; i < scene.instances.size(); ++i) {
        const DrawnInstance& drawn = scene.instances[i];
        if (!drawn.range) continue;
        const Vec3 at{{drawn.transform(0, 3), drawn.transform(1, 3), drawn.transform(2, 3)}};
        shown[i] = drawn.range->shows_at(norm(at - view.camera.position));
    }
    return shown;
}

// A depth or segmentation view: the instances it sees drawn into ids and depth.
velor_utils::Result<velor_pbr::outputs::IdDepthImage> render_override(GpuContext& gpu, const ExtractedScene& scene,
                                                                      const ExtractedView& view,
                                                                      const std::vector<bool>& shown) {
    if (auto made = id_depth_renderer(gpu); !made) return velor_utils::error(made.error());
    std::vector<velor_pbr::outputs::LabeledInstance> labeled;
    for (size_t i = 0; i < scene.instances.size(); ++i) {
        const DrawnInstance& drawn = scene.instances[i];
        if (!shown[i] || !gpu.meshes.count(drawn.mesh) || !gpu.materials.count(drawn.material)) continue;
        const auto& layers = view.view.camera.layers;
        if (layers &&
            !layers->intersects(velor_pbr::render_layers_for_mesh(drawn.placement.world, drawn.placement.group))) {
            continue;
        }
        auto mesh = id_depth_mesh(gpu, drawn.mesh);
        if (!mesh) return velor_utils::error(mesh.error());
        if (*mesh) labeled.push_back({**mesh, drawn.transform, drawn.placement.world, drawn.segmentation_id});
    }
    return gpu.id_depth->render(labeled, view.view.camera, view.view.width, view.view.height);
}

bool overrides_colour(const ExtractedView& view) {
    return view.mode == render_utils::kModeDepth || view.mode == render_utils::kModeSegmentation;
}

// Ordinary cameras with an active override pass take its mode, key and size.
void apply_override_cameras(const World& render, ExtractedScene& scene) {
    const auto* overrides = render.resource<render_utils::OverrideCameras>();
    if (overrides == nullptr) return;
    for (ExtractedView& view : scene.views) {
        const auto found = overrides->views.find(view.camera);
        if (view.system_camera || found == overrides->views.end()) continue;
        view.mode = found->second.mode;
        view.resolve_key = found->second.resolve_key;
        if (overrides_colour(view)) {
            view.view.width = found->second.width;
            view.view.height = found->second.height;
        }
    }
    // Colour with depth exists only for batched cameras: such a view shows its colour image.
    for (const ExtractedView& view : scene.views) {
        if (view.mode != render_utils::kModeRgbDepth) continue;
        static std::atomic<bool> warned{false};
        if (!warned.exchange(true)) velor_log::warn(kTarget, "{}", kRgbDepthNotResolved);
    }
}

void render_views(GpuContext& gpu, ExtractedScene* scene, RenderedViews& rendered) {
    upload(gpu, *scene);
    velor_pbr::Frame frame;
    frame.lights = scene->lights;
    frame.ambient = scene->ambient;
    frame.shadow_map_size = scene->shadow_map_size;
    const auto instances_of = [&](const std::vector<bool>& shown) {
        std::vector<velor_pbr::Instance> out;
        for (size_t i = 0; i < scene->instances.size(); ++i) {
            const DrawnInstance& drawn = scene->instances[i];
            const auto mesh = gpu.meshes.find(drawn.mesh);
            const auto material = gpu.materials.find(drawn.material);
            if (!shown[i] || mesh == gpu.meshes.end() || material == gpu.materials.end()) continue;
            // A group past the world's block names a layer of a later block (the same layer).
            const uint32_t world = drawn.placement.world + drawn.placement.group / velor_pbr::kLayersPerWorld;
            out.push_back({mesh->second, material->second.id, drawn.transform, world,
                           drawn.placement.group % velor_pbr::kLayersPerWorld});
        }
        return out;
    };
    rendered.images.clear();
    rendered.override_products.clear();
    rendered.error.reset();
    update_clouds(gpu, *scene);
    if (scene->views.empty()) return;
    const auto refused = [&](const std::string& why) {
        velor_log::error(kTarget, fmt::runtime(kFrameRefused), why);
        rendered.error = why;
    };
    std::vector<std::vector<bool>> shown;
    for (const ExtractedView& view : scene->views) shown.push_back(shown_instances(*scene, view.view));
    // The frame carries one environment light: views are drawn in runs of the same one.
    const auto environment_of = [&](const ExtractedView& v) { return environment_light(gpu, v.environment); };
    frame.probes = frame_probes(gpu, scene->probes);
    const auto same = [](const std::optional<velor_pbr::EnvironmentLight>& a,
                         const std::optional<velor_pbr::EnvironmentLight>& b) {
        if (!a || !b) return a.has_value() == b.has_value();
        const auto& p = a->rotation;
        const auto& q = b->rotation;
        return a->diffuse_map == b->diffuse_map && a->specular_map == b->specular_map && a->intensity == b->intensity &&
               p.x == q.x && p.y == q.y && p.z == q.z && p.w == q.w;
    };
    for (size_t first = 0; first < scene->views.size();) {
        if (const ExtractedView& view = scene->views[first]; overrides_colour(view)) {
            auto products = render_override(gpu, *scene, view, shown[first]);
            if (!products) {
                refused(products.error());
            } else {
                // The viewport's display mode stretches depth for the eye; captures keep device depth.
                velor_pbr::RenderedImage& image = rendered.images[view.camera];
                if (view.mode != render_utils::kModeDepth) {
                    image = segmentation_display(*products, view.resolve_key);
                } else if (view.system_camera) {
                    image = depth_view_display(*products);
                } else {
                    image = depth_display(*products, view.view.camera.near);
                }
                rendered.override_products[view.camera] = std::move(*products);
            }
            ++first;
            continue;
        }
        // A run shares the environment and the instances its ranges show.
        frame.environment = environment_of(scene->views[first]);
        frame.instances = instances_of(shown[first]);
        std::vector<velor_pbr::View> views;
        size_t end = first;
        for (; end < scene->views.size() && !overrides_colour(scene->views[end]) &&
               same(environment_of(scene->views[end]), frame.environment) && shown[end] == shown[first];
             ++end) {
            views.push_back(view_with_skybox(gpu, scene->views[end]));
        }
        auto clouds = cloud_overlay(gpu, *scene, std::span(scene->views).subspan(first, end - first));
        auto images = gpu.renderer->render(frame, views, clouds ? &*clouds : nullptr);
        if (!images) {
            refused(images.error());
        } else {
            for (size_t i = first; i < end; ++i)
                rendered.images[scene->views[i].camera] = std::move((*images)[i - first]);
        }
        first = end;
    }
    for (const ExtractedView& view : scene->views) {
        const auto image = rendered.images.find(view.camera);
        // Override products are the ids and depth alone, as a capture reads them.
        if (view.system_camera && !overrides_colour(view) && image != rendered.images.end())
            draw_gizmo_overlay(image->second, view.view.camera, scene->gizmos, scene->gizmo_config);
    }
}

// Main side: the last frame's GPU time spans, timed only while someone reads them.
void publish_time_spans(GpuContext& gpu, World& main) {
    velor_gpu::TimeSpans& spans = gpu.device->time_spans();
    GpuTimeSpans* out = main.resource_mut<GpuTimeSpans>();
    spans.set_enabled(out != nullptr);
    if (out != nullptr) spans.take(out->latest);
}

// Main side: each frame's debug shapes are recorded afresh.
void clear_gizmos(GpuContext&, World& main) {
    if (Gizmos* gizmos = main.resource_mut<Gizmos>()) gizmos->clear();
}

}  // namespace

velor_utils::Result<std::unique_ptr<RenderPlugin>> RenderPlugin::create(const velor_pbr::RendererOptions& options) {
    auto context = std::make_shared<GpuContext>();
    // Exportable memory where the driver offers it (GPU buffer export), else an ordinary device.
    auto device = velor_gpu::Device::create(velor_gpu::DeviceOptions{.external_memory = true});
    if (!device) device = velor_gpu::Device::create();
    if (!device) return velor_utils::error(device.error());
    context->device = std::move(*device);
    auto renderer = velor_pbr::Renderer::create(*context->device, options);
    if (!renderer) return velor_utils::error(renderer.error());
    context->renderer = std::move(*renderer);
    auto captures = velor_pbr::outputs::CaptureFlow::create(*context->device);
    if (!captures) return velor_utils::error(captures.error());
    context->captures = std::move(*captures);
    return std::unique_ptr<RenderPlugin>(new RenderPlugin(std::move(context)));
}

RenderPlugin::RenderPlugin(std::shared_ptr<GpuContext> context) : context_(std::move(context)) {}
RenderPlugin::~RenderPlugin() = default;

void RenderPlugin::build(velor_app::App& app) {
    if (app.render() == nullptr) velor_utils::fatal(std::string(kNoRenderWorld));
    app.add_plugin_if_not(std::make_unique<PbrShaderPlugin>());
    app.add_message<ImageCaptured>();
    app.world().add_observer<SaveImageEvent>([gpu = context_](World&, const SaveImageEvent& event, auto) {
        gpu->captures->save_image(capture_camera_id(event.camera), event.path);
    });
    // The overlay draws with the default group's line settings, with or without an editor panel over them.
    app.world().init_resource<GizmoConfigStore>();
    const auto main_system = [gpu = context_](void (*run)(GpuContext&, World&)) {
        return [gpu, run](SystemContext& c) { run(*gpu, c.world); };
    };
    app.add_system(velor_app::schedules::kFirst, velor_app::kDefaultSet, "render_toolkit::app::clear_captures",
                   main_system(clear_captures));
    app.add_system(velor_app::schedules::kFirst, velor_app::kDefaultSet, "render_toolkit::app::clear_gizmos",
                   main_system(clear_gizmos));
    app.add_system(velor_app::schedules::kFirst, velor_app::kDefaultSet, "render_toolkit::app::publish_time_spans",
                   main_system(publish_time_spans));
    app.add_system(velor_app::schedules::kUpdate, velor_app::kDefaultSet, "render_toolkit::app::trigger_captures",
                   main_system(trigger_captures));
    app.add_system(velor_app::schedules::kLast, velor_app::kDefaultSet, "render_toolkit::app::request_captures",
                   main_system(request_captures));
    app.add_system(velor_app::schedules::kPostUpdate, velor_app::kDefaultSet,
                   "render_toolkit::visual::follow_ssao_switch",
                   [](SystemContext& c) { visual::follow_ssao_switch(c.world); });
    app.add_system(velor_app::schedules::kPostUpdate, velor_app::kDefaultSet, "render_toolkit::taa::add_taa_view_components",
                   [](SystemContext& c) { taa::add_taa_view_components(c.world); });
    velor_app::SubApp& render_app = *app.render();
    render_app.world().insert_resource(GpuContextRef{context_});
    // Shares the context's life: buffers made on the device keep it.
    render_app.world().insert_resource(
        gpu_ext::extension::RenderDevice{std::shared_ptr<velor_gpu::Device>(context_, context_->device.get())});
    render_app.world().insert_resource(velor_app::render::RenderBackendRef{std::make_shared<ImmediateBackend>(context_)});
    render_app.add_system(velor_app::schedules::kExtract, velor_app::kDefaultSet, "render_toolkit::app::extract",
                          extract);
    add_storage_buffers(app);
    render_app.add_system(velor_app::schedules::kRender, velor_app::render_sets::kRender, "render_toolkit::app::render",
                          render);
}

}  // namespace render_toolkit::app
