// The service's scene drawn by the forward renderer: one renderer on the
// process's device, the model's visuals registered at each spawn, and a
// frame built from the instances' link poses whenever a camera is captured.
#include <algorithm>
#include <optional>

#include <imgui.h>

#include <cmath>
#include <limits>
#include <map>
#include <tuple>

#include "render_toolkit/app/override_display.hpp"
#include "render_toolkit/io/scene_texture_table.hpp"
#include "render_toolkit/render_utils/bake.hpp"
#include "render_toolkit/render_utils/export_sync.hpp"
#include "render_toolkit/ui/context_lock.hpp"
#include "render_toolkit/ui/imgui_pass.hpp"
#include "velor_gpu/device.hpp"
#include "velor_pbr/outputs/batch_plan.hpp"
#include "velor_pbr/outputs/id_depth.hpp"
#include "velor_pbr/outputs/point_cloud.hpp"
#include "velor_pbr/primitives.hpp"
#include "velor_pbr/renderer.hpp"
#include "velor_render/backend.hpp"
#include "velorin/plugins/camera.hpp"
#include "velorin_hl/model/mesh_model_set.hpp"
#include "velorin_hl/model/mesh_variant_sets.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"
#include "velorin_render/geometry_mesh.hpp"
#include "velorin_render/model_visuals.hpp"

namespace velor_render::backend {
namespace {

using velorin_hl::model::apparent::Pose;
using velorin_hl::model::geometry::PrimitiveKind;
// Radians in one degree. scene_camera_view converts the model's fovy with it: 45 becomes about
// 0.785.
constexpr float kDegrees = 0.017453292f;

// The inverse of an affine matrix (a shape frame: scale, rotation, translation).
velor_pbr::Mat4 affine_inverse(const velor_pbr::Mat4& a) {
    const auto c = [&](int r, int k) { return a(r, k); };
    // The determinant of the upper left 3 by 3 block, expanded along its first row; the bottom row
    // is taken to be 0, 0, 0, 1 and is not read.
    const float det = c(0, 0) * (c(1, 1) * c(2, 2) - c(1, 2) * c(2, 1)) -
                      c(0, 1) * (c(1, 0) * c(2, 2) - c(1, 2) * c(2, 0)) +
                      c(0, 2) * (c(1, 0) * c(2, 1) - c(1, 1) * c(2, 0));
    velor_pbr::Mat4 out = velor_pbr::Mat4::identity();
    // A block that flattens space has no inverse. The identity is returned, so no division by zero
    // reaches a transform.
    if (det == 0.0f) return out;
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
            // Cofactor of (k, r) over the determinant.
            const int r0 = (k + 1) % 3, r1 = (k + 2) % 3, k0 = (r + 1) % 3, k1 = (r + 2) % 3;
            // The wrapping indices bring the cofactor's sign with them, so no separate sign is
            // applied. For r = 0 and k = 1 the rows are 2, 0 and the columns 1, 2, which gives
            // c(2,1) c(0,2) - c(2,2) c(0,1), the negated minor.
            out(r, k) = (c(r0, k0) * c(r1, k1) - c(r0, k1) * c(r1, k0)) / det;
        }
    }
    for (int r = 0; r < 3; ++r) {
        // The inverse translation is the original one taken back through the inverted block, so
        // the block must be finished first. A scale of 2 with a translation of 4 inverts to a
        // scale of 0.5 with a translation of -2.
        out(r, 3) = -(out(r, 0) * c(0, 3) + out(r, 1) * c(1, 3) + out(r, 2) * c(2, 3));
    }
    return out;
}

// Encodes a linear channel with the sRGB curve, which is a straight line near black, and rounds it
// to a byte. A value of 0.5 becomes about 0.735 and so 188; values outside 0 to 1 are clamped
// first.
uint8_t srgb_byte(float linear) {
    const float c = std::clamp(linear, 0.0f, 1.0f);
    const float s = c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    return static_cast<uint8_t>(std::lround(255.0f * s));
}

// The gizmo lines over a rendered view, through the user-interface pass's
// draw lists: each segment cut at the near plane and projected as the view's camera sees it.
class GizmoOverlay {
public:
    static velor_utils::Result<std::unique_ptr<GizmoOverlay>> create(velor_gpu::Device& device) {
        auto overlay = std::unique_ptr<GizmoOverlay>(new GizmoOverlay());
        // Declared after the overlay, so on a failed pass the lock is released before the
        // overlay's destructor destroys the context.
        const render_toolkit::ui::ContextLock lock(overlay->context_);
        auto pass = render_toolkit::ui::ImGuiPass::create(device);
        if (!pass) return velor_utils::error(pass.error());
        overlay->pass_ = std::move(*pass);
        return overlay;
    }
    ~GizmoOverlay() {
        // The pass was created under this context and has to go first; left to member destruction,
        // it would outlive the context.
        pass_.reset();
        render_toolkit::ui::destroy_context(context_);
    }

    // One ImGui frame is made for each image: the lines go into its foreground list in pixels, and
    // the pass renders the resulting draw data over the image.
    velor_utils::Result<velor_pbr::RenderedImage> draw(const velor_pbr::View& view,
                                                        const std::vector<gizmos::GizmoLine>& lines, float width,
                                                        velor_pbr::RenderedImage image) {
        const render_toolkit::ui::ContextLock lock(context_);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(static_cast<float>(image.width), static_cast<float>(image.height));
        // ImGui asks for a positive time step from its second frame on. Nothing here is animated,
        // so a fixed one serves.
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImDrawList* list = ImGui::GetForegroundDrawList();
        const korvane_math::Quat& q = view.camera.rotation;
        // The conjugate of a unit rotation is its inverse, so this takes world directions into the
        // camera's space, where the view looks along -z.
        const korvane_math::Mat3 to_camera = korvane_math::Quat{-q.x, -q.y, -q.z, q.w}.rotation_matrix();
        // The focal length in pixels. At a height of 1080 and a fovy of 90 degrees it is 540, so a
        // point as far up as it is ahead lands on row 540 - 540 = 0, the top edge.
        const float focal = 0.5f * static_cast<float>(image.height) / std::tan(0.5f * view.camera.fovy);
        const float near = view.camera.near;
        const auto pixel = [&](const korvane_math::Vec3& p) {
            // Points ahead have a negative z, hence the division by -z. The y term is subtracted
            // because pixel rows grow downwards. The cut below keeps z away from zero, so this
            // must not be called on an uncut end.
            return ImVec2(0.5f * static_cast<float>(image.width) + focal * p[0] / -p[2],
                          0.5f * static_cast<float>(image.height) - focal * p[1] / -p[2]);
        };
        for (const gizmos::GizmoLine& line : lines) {
            korvane_math::Vec3 a = to_camera * (line.from - view.camera.position);
            korvane_math::Vec3 b = to_camera * (line.to - view.camera.position);
            // Both ends are nearer than the near plane or behind the camera, so no part of the
            // segment can show.
            if (a[2] > -near && b[2] > -near) continue;
            // The part in front of the near plane only.
            if (a[2] > -near) a = b + ((-near - b[2]) / (a[2] - b[2])) * (a - b);
            // The ends lie on different sides of the plane here, so the divisor is not zero. With
            // near 0.1, a at z = -2.1 and b at z = 1.9, the factor is 2 / 4 = 0.5 and b moves to
            // the middle, at z = -0.1.
            if (b[2] > -near) b = a + ((-near - a[2]) / (b[2] - a[2])) * (b - a);
            // Only the colour channels go through the sRGB curve; alpha is an opacity and is
            // scaled to a byte as it stands.
            const ImU32 colour = IM_COL32(srgb_byte(line.color[0]), srgb_byte(line.color[1]), srgb_byte(line.color[2]),
                                          static_cast<uint8_t>(std::lround(255.0f * std::clamp(line.color[3], 0.0f, 1.0f))));
            // At least one pixel wide, so a configured width of zero still draws the lines.
            list->AddLine(pixel(a), pixel(b), colour, std::max(width, 1.0f));
        }
        ImGui::Render();
        return pass_->render(*ImGui::GetDrawData(), &image);
    }

private:
    GizmoOverlay() : context_(render_toolkit::ui::create_context()) {}
    // Owned through a plain pointer: the destructor has to destroy it.
    ImGuiContext* context_;
    std::unique_ptr<render_toolkit::ui::ImGuiPass> pass_;
};

// Owns the device, the renderer on it and what the current spawn registered there. spawn has to
// succeed before a capture: it also records the model's own shapes, which scene_frame compares
// with the synced ones at each capture. render returns an image, while build_export makes one
// buffer for each model camera and write_export then fills them one at a time.
class PbrRenderer final : public SceneRenderer {
public:
    PbrRenderer(std::unique_ptr<velor_gpu::Device> device, std::unique_ptr<velor_pbr::Renderer> renderer,
                std::unique_ptr<GizmoOverlay> overlay, std::unique_ptr<velor_pbr::outputs::PointCloudRenderer> points)
        : device_(std::move(device)),
          renderer_(std::move(renderer)),
          overlay_(std::move(overlay)),
          points_(std::move(points)) {}
    ~PbrRenderer() override {
        // What was made on the device or through the renderer is released before renderer_. The
        // device is the first member declared, so it goes last, after this body.
        export_.reset();
        id_depth_.reset();
        visuals_.reset();
        clouds_.clear();
        points_.reset();
        overlay_.reset();
        renderer_.reset();
    }

    velor_utils::Result<std::unique_ptr<render_toolkit::ui::ImGuiPass>> create_ui_pass() override {
        // The pass is made on the device owned here, so the caller has to drop it before this
        // object goes.
        return render_toolkit::ui::ImGuiPass::create(*device_);
    }

    velor_utils::Result<void> spawn(const velorin_core::model::Model& model,
                                    const scene::RenderSettings& settings) override {
        velorin_render::VisualOptions options;
        options.shadows = settings.enable_shadow;
        options.simplify_meshes = settings.simplify_render_mesh;
        options.share_lights = settings.share_lights_between_envs;
        // The scene's texture files (their paths resolved by the loader), and
        // the packed maps of materials with separate roughness and metallic ones.
        velorin_render::TextureTable textures;
        // The decoded images are kept by texture id, because synthesize_pending_orm needs their
        // pixels once the visuals have told which materials want a packed map.
        std::map<velor_pbr::TextureId, velor_image::ImageAsset> decoded;
        if (const auto* meshes = model.try_get<velorin_hl::model::mesh::MeshModelSet>();
            meshes != nullptr && !meshes->textures.empty()) {
            const auto rooted = render_toolkit::io::rooted_textures(meshes->textures);
            textures = render_toolkit::io::decode_scene_textures(rooted.textures, rooted.directory, 1, *renderer_,
                                                                 &decoded);
        }
        auto visuals = velorin_render::ModelVisuals::create(model, *renderer_, options, textures);
        // The earlier scene's members are still untouched here, so a model whose visuals fail
        // leaves them as they were.
        if (!visuals) return velor_utils::error(visuals.error());
        environment_ = render_toolkit::io::scene_environment(model, textures);
        skybox_ = render_toolkit::io::scene_skybox(model, textures);
        probes_ = render_toolkit::render_utils::bake::scene_probe_lights(model, textures);
        // Has to run after the visuals exist, since they list the pending maps, and before they
        // are moved into the member.
        render_toolkit::io::synthesize_pending_orm(visuals->pending_orm(), decoded, *renderer_);
        visuals_.emplace(std::move(*visuals));
        settings_ = settings;
        drawn_.clear();
        // The camera keeps its slot through a spawn; only the count goes back to zero.
        for (auto& [camera, history] : histories_) history.frames = 0;
        // These two maps are keyed by positions in drawn_ and by meshes of the earlier visuals, so
        // they cannot outlive a spawn. The unit primitives and capsules depend on no model and are
        // kept.
        variant_meshes_.clear();
        id_meshes_.clear();
        const auto viewer = velorin_hl::model::view::SceneTreeViewer::create(model);
        if (!viewer) return velor_utils::error(viewer.error());
        namespace variants = velorin_hl::model::mesh_variant_sets;
        const auto* sets = model.try_get<variants::MeshVariantSets>();
        // An empty set stands in for a model without variants, so default_selection can be asked
        // in either case. It is a named local because the loop below binds a reference to it.
        const variants::MeshVariantSets none;
        // drawn_ is filled in the order in which the visuals list a world's instances. scene_frame
        // and draw_synced_shapes index by that order, so skipping a geometry here would shift the
        // ones after it.
        for (const auto& g : visuals_->drawn_geometries()) {
            const auto& record = viewer->apparent().geometries[g.index].geometry;
            DrawnShape shape{g, (sets != nullptr ? *sets : none).default_selection(record),
                             {record.size[0], record.size[1], record.size[2]}, record, {}};
            // A geometry outside the variant sets keeps an empty list, and variant_mesh then finds
            // no mesh for it.
            if (const auto* set = sets != nullptr ? sets->set_of(record) : nullptr) {
                for (const auto& variant : *set) shape.variants.push_back(variant.source);
            }
            drawn_.push_back(std::move(shape));
        }
        return {};
    }

    velor_utils::Result<velor_pbr::RenderedImage> render(const DrawState& state,
                                                         const capture::CaptureTarget& target) override {
        if (!visuals_ || state.scenes == nullptr) return velor_utils::error(std::string(kNoScene));
        const auto& scenes = *state.scenes;
        const uint32_t worlds = static_cast<uint32_t>(scenes.instances.size());
        // Runs parallel to frame.instances, one id for each instance kept. The depth and
        // segmentation paths read it; the colour path does not.
        std::vector<uint32_t> ids;
        velor_pbr::Frame frame = scene_frame(state, &ids);
        // A batch builds its own cameras, one for each world, and so leaves before a single view
        // is set up.
        if (target.kind == capture::CaptureTarget::Kind::BatchImage) {
            return render_batch(state, frame, ids, target.camera_index);
        }
        velor_pbr::View view;
        if (target.kind == capture::CaptureTarget::Kind::SystemCamera) {
            if (!scenes.system_camera) return velor_utils::error(std::string(capture::kNoSystemCamera));
            // system_view supplies the size and the remaining defaults; the pose, field of view
            // and layers are then set from the service's own state.
            view = visuals_->system_view(frame, worlds, state.width, state.height);
            const std::vector<uint32_t> groups = visible_group_list(state);
            // The system camera gets the visible groups of every world, while a scene camera gets
            // those of its own world only.
            view.camera.layers =
                velor_pbr::calculate_system_camera_render_layers(groups, worlds, velor_pbr::kLayersPerWorld);
            view.camera.position = scenes.system_camera->pose.position;
            view.camera.rotation = scenes.system_camera->pose.rotation;
            view.camera.fovy = scenes.system_camera->fovy;
            view.skybox = skybox_;
        } else {
            auto scene_view = scene_camera_view(state, target.world_index, target.camera_index);
            if (!scene_view) return velor_utils::error(scene_view.error());
            view = *scene_view;
            const CameraOutput output = camera_output(state, target.camera_index);
            // Depth and segmentation cameras leave here. The effects, probes, point clouds and
            // gizmo lines below belong to the colour picture and would not fit values such as ids.
            if (output != CameraOutput::Colour) return render_override(frame, ids, view, output);
        }
        // Comes before the history below, because it may make the view deferred, and only deferred
        // views are anti-aliased over captures.
        apply_effects(view);
        // A camera inside a light probe's box sees by the probe's cubes.
        if (const auto* probe = render_toolkit::render_utils::bake::probe_light_at(probes_, view.camera.position)) {
            frame.environment = *probe;
        }
        // One capture a render call: each camera keeps its screen-space history in a slot of its own.
        const std::tuple<int, uint64_t, uint64_t> camera{static_cast<int>(target.kind), target.world_index,
                                                         target.camera_index};
        // A new camera takes the next slot: the first captured one gets 0, the second 1. size() is
        // read before try_emplace inserts, and a camera already known keeps its slot and its
        // count.
        CameraHistory& history =
            histories_.try_emplace(camera, CameraHistory{static_cast<uint32_t>(histories_.size())}).first->second;
        view.history_slot = history.slot;
        // Deferred views are anti-aliased over the camera's captures, as the viewer's deferred cameras are
        // over its frames: a spawn's first capture starts the history, unjittered.
        if (view.deferred) view.temporal_anti_aliasing = velor_pbr::TemporalAntiAliasing{history.frames++, false};
        auto images = renderer_->render(frame, std::span(&view, 1));
        if (!images) return velor_utils::error(images.error());
        velor_pbr::RenderedImage image = std::move(images->front());
        // The discs are rendered as an image of their own and blended over the finished picture,
        // with the same camera and the picture's actual size. The gizmo lines follow and so stay
        // on top of them.
        if (state.lidar != nullptr && !state.lidar->clouds.empty()) {
            sync_clouds(*state.lidar);
            auto discs = points_->render(clouds_, view.camera, image.width, image.height);
            if (!discs) return velor_utils::error(discs.error());
            velor_pbr::outputs::blend_discs_over(*discs, image);
        }
        if (state.gizmo_lines == nullptr || state.gizmo_lines->empty()) return image;
        return overlay_->draw(view, *state.gizmo_lines, state.line_width, std::move(image));
    }

    velor_utils::Result<std::vector<velor_gpu::ExportedBuffer>> build_export(const DrawState& state) override {
        // Dropped before the checks, so after a failure there is no export at all and write_export
        // answers with kNoExport instead of filling buffers of an earlier scene.
        export_.reset();
        if (!device_->external_memory()) return velor_utils::error(std::string(kNoExternalMemory));
        if (!visuals_ || state.scenes == nullptr) return velor_utils::error(std::string(kNoScene));
        const auto* cameras = velorin::plugins::camera::cameras(*state.scenes->model);
        if (auto limit = batch_camera_limit(state); !limit) return velor_utils::error(limit.error());
        const uint32_t worlds = static_cast<uint32_t>(state.scenes->instances.size());
        // One grid size serves every camera, since each has one tile for each world: five worlds
        // need three tiles a side.
        const uint32_t side = velor_pbr::outputs::tiles_per_side(worlds);
        std::vector<velor_pbr::outputs::BatchOutputLayout> layouts;
        // One layout for each model camera, in the model's order: write_export takes buffer c for
        // camera c. A camera that fails ends the whole export, so no index is skipped.
        for (uint64_t c = 0; cameras != nullptr && c < cameras->cameras.size(); ++c) {
            const auto [width, height] = camera_size(state, c);
            auto layout = velor_pbr::outputs::batch_output_layout(width, height, side,
                                                                  export_mode(camera_output(state, c)),
                                                                  device_->properties().limits);
            if (!layout) return velor_utils::error(layout.error());
            layouts.push_back(*layout);
        }
        const auto entries = render_toolkit::render_utils::export_descriptors(layouts, worlds);
        auto exported = velor_gpu::export_buffers(*device_, entries);
        if (!exported) return velor_utils::error(exported.error());
        auto records = exported->get_all_buffers();
        if (!records) return velor_utils::error(records.error());
        // Kept only once all its records were obtained, so a failure above leaves no export
        // behind.
        export_.emplace(std::move(*exported));
        return std::move(*records);
    }

    velor_utils::Result<void> write_export(const DrawState& state, uint64_t c) override {
        // The index is checked against the buffers as they were built, which may be fewer than the
        // cameras of the scene now loaded.
        if (!export_ || c >= export_->buffers.size()) return velor_utils::error(std::string(kNoExport));
        if (!visuals_ || state.scenes == nullptr) return velor_utils::error(std::string(kNoScene));
        auto batch_views = batch_cameras(state, c);
        if (!batch_views) return velor_utils::error(batch_views.error());
        const std::vector<velor_pbr::Camera>& views = batch_views->cameras;
        // The current scene's batch; one of another layout than the export's is refused.
        const auto [width, height] = camera_size(state, c);
        if (const CameraOutput output = camera_output(state, c); output != CameraOutput::Colour) {
            std::vector<uint32_t> ids;
            const velor_pbr::Frame frame = scene_frame(state, &ids);
            // Neither layers nor offsets are used: batch cameras stand in their own world's frame,
            // so the instances must stay there too, and the group mask does the filtering that the
            // layers do for a single capture.
            auto labeled = labeled_instances(frame, ids, nullptr, false, batch_views->group_mask);
            if (!labeled) return velor_utils::error(labeled.error());
            const velor_gpu::ExportBuffer* buffer = &export_->buffers[c];
            auto flat = id_depth_->render_flat_to_export(
                width, height, velor_pbr::outputs::tiles_per_side(static_cast<uint32_t>(views.size())), *labeled,
                views, output == CameraOutput::Depth ? buffer : nullptr, output == CameraOutput::Ids ? buffer : nullptr);
            if (!flat) return velor_utils::error(flat.error());
            return {};
        }
        const velor_pbr::outputs::BatchColorRequest request{
            width, height, velor_pbr::outputs::tiles_per_side(static_cast<uint32_t>(views.size())), kExportMode,
            batch_views->tone_mapping, batch_views->group_mask};
        auto batch = renderer_->render_batch(scene_frame(state), views, request, &export_->buffers[c]);
        if (!batch) return velor_utils::error(batch.error());
        return {};
    }

private:
    static constexpr velor_pbr::outputs::BatchOutputMode kExportMode = velor_pbr::outputs::BatchOutputMode::Rgba;

    // What a model camera renders: colour, or linear depth (depth only) or
    // segmentation ids in its place.
    enum class CameraOutput { Colour, Depth, Ids, ColourfulIds };
    // Depth is asked first, so a camera with both depth_only and a segmentation gives depth. An
    // index past the model's cameras counts as colour here; scene_camera_view is where it is
    // refused.
    static CameraOutput camera_output(const DrawState& state, uint64_t c) {
        using korvane_scene_descriptor::visuals::Segmentation;
        const auto* cameras = velorin::plugins::camera::cameras(*state.scenes->model);
        if (cameras == nullptr || c >= cameras->cameras.size()) return CameraOutput::Colour;
        const auto& camera = cameras->cameras[c];
        if (camera.depth_only) return CameraOutput::Depth;
        switch (camera.segmentation) {
            case Segmentation::Disable: return CameraOutput::Colour;
            case Segmentation::Colorful: return CameraOutput::ColourfulIds;
            case Segmentation::Id: return CameraOutput::Ids;
        }
        return CameraOutput::Colour;
    }
    static velor_pbr::outputs::BatchOutputMode export_mode(CameraOutput output) {
        switch (output) {
            case CameraOutput::Colour: return kExportMode;
            case CameraOutput::Depth: return velor_pbr::outputs::BatchOutputMode::LinearUnnormalizedDepth;
            // Both kinds of segmentation hold ids, so they share one buffer layout.
            case CameraOutput::Ids:
            case CameraOutput::ColourfulIds: return velor_pbr::outputs::BatchOutputMode::Segmentation;
        }
        return kExportMode;
    }

    // The frame's instances for the depth and segmentation renderer, with
    // their meshes registered there on first use: those a camera of these
    // layers sees (all without) in the groups of group_mask, placed by their
    // worlds' offsets or not.
    velor_utils::Result<std::vector<velor_pbr::outputs::LabeledInstance>> labeled_instances(
        const velor_pbr::Frame& frame, const std::vector<uint32_t>& ids, const velor_pbr::LayerMask* layers,
        bool placed, uint32_t group_mask = ~0u) {
        if (!id_depth_) {
            auto made = velor_pbr::outputs::IdDepthRenderer::create(*device_);
            // On a failure id_depth_ stays empty, and the next capture tries to create it again.
            if (!made) return velor_utils::error(made.error());
            id_depth_ = std::move(*made);
        }
        std::vector<velor_pbr::outputs::LabeledInstance> labeled;
        labeled.reserve(frame.instances.size());
        for (size_t i = 0; i < frame.instances.size(); ++i) {
            const velor_pbr::Instance& instance = frame.instances[i];
            // Layers tell both world and group, which a single capture needs. A batch passes none,
            // because its instances carry their world in the label and each tile shows one world.
            if (layers != nullptr &&
                !layers->intersects(velor_pbr::render_layers_for_mesh(instance.world, instance.group))) {
                continue;
            }
            // The low five bits of the group choose the mask bit, so group 33 follows bit 1,
            // matching the modulo 32 in scene_frame.
            if ((group_mask >> (instance.group & 31u) & 1u) == 0) continue;
            auto mesh = id_meshes_.find(instance.mesh);
            if (mesh == id_meshes_.end()) {
                auto source = visuals_->mesh_data(instance.mesh);
                // The visuals know the model's own meshes; those made for synced shapes are looked
                // up in synced_sources_. An instance whose mesh is in neither is left out without
                // an error.
                if (!source) {
                    const auto synced = synced_sources_.find(instance.mesh);
                    if (synced == synced_sources_.end()) continue;
                    source = synced->second;
                }
                auto id = id_depth_->add_mesh(*source);
                if (!id) return velor_utils::error(id.error());
                // Remembered under the colour renderer's id, so a mesh shared by many instances is
                // registered once.
                mesh = id_meshes_.emplace(instance.mesh, *id).first;
            }
            velor_pbr::Mat4 transform = instance.transform;
            // A single capture's camera stands in the space shared by all worlds, so the offset is
            // applied in front of the instance's own transform: in a world offset by x = 5, an
            // instance at x = 1 lands at x = 6.
            if (placed && instance.world < frame.world_offsets.size()) {
                transform = velor_pbr::compose(frame.world_offsets[instance.world], velor_pbr::Quat::identity()) *
                            transform;
            }
            // An instance without an id gets 0, which is also what the empty part of a batch image
            // holds.
            labeled.push_back({mesh->second, transform, instance.world, i < ids.size() ? ids[i] : 0u});
        }
        return labeled;
    }

    // A scene camera's depth or segmentation capture: the values, and their display as a picture.
    velor_utils::Result<velor_pbr::RenderedImage> render_override(const velor_pbr::Frame& frame,
                                                                  const std::vector<uint32_t>& ids,
                                                                  const velor_pbr::View& view, CameraOutput output) {
        // A camera without layers passes none and so sees every instance of the frame. The offsets
        // are applied because the view comes from scene_camera_view, which added them to the
        // camera.
        auto labeled = labeled_instances(frame, ids, view.camera.layers ? &*view.camera.layers : nullptr, true);
        if (!labeled) return velor_utils::error(labeled.error());
        auto image = id_depth_->render(*labeled, view.camera, view.width, view.height);
        if (!image) return velor_utils::error(image.error());
        if (output == CameraOutput::Depth) {
            velor_pbr::RenderedImage shown = render_toolkit::app::depth_display(*image, view.camera.near);
            // Moved out only after the display was made from it.
            shown.depth = std::move(image->depth);
            return shown;
        }
        velor_pbr::RenderedImage shown =
            render_toolkit::app::segmentation_display(*image, output == CameraOutput::ColourfulIds ? 0 : 1);
        shown.ids = std::move(image->ids);
        return shown;
    }
    static constexpr std::string_view kNoScene = "no scene is loaded";
    static constexpr std::string_view kNoExternalMemory = "the render device cannot export memory";

    // The launch's screen-space effects on a view of one camera (the batch tiles draw forward).
    void apply_effects(velor_pbr::View& view) const {
        // Asking for either screen-space effect makes the view deferred, and with that
        // anti-aliased over captures in render. Order independent transparency alone leaves the
        // view forward.
        if (settings_.enable_ssao || settings_.enable_ssgi) view.deferred = true;
        if (settings_.enable_ssao) view.ambient_occlusion = velor_pbr::AmbientOcclusion{};
        if (settings_.enable_ssgi) view.screen_space_gi = velor_pbr::ssgi::ScreenSpaceGlobalIllumination{};
        view.order_independent_transparency = settings_.enable_oit;
    }

    // The shown instances of every world at its synced link poses; with ids,
    // each one's segmentation id too (its apparent geometry's index plus one).
    velor_pbr::Frame scene_frame(const DrawState& state, std::vector<uint32_t>* ids = nullptr) {
        const auto& scenes = *state.scenes;
        const uint32_t worlds = static_cast<uint32_t>(scenes.instances.size());
        std::vector<std::vector<Pose>> poses(worlds);
        std::vector<std::span<const Pose>> views;
        std::vector<velor_pbr::Vec3> offsets;
        for (uint32_t w = 0; w < worlds; ++w) {
            const auto& instance = scenes.instances[w];
            for (const auto& p : instance.link_poses) {
                // A synced pose is seven numbers: p[0] to p[2] the position, p[3] to p[6] the
                // rotation as x, y, z, w. The Pose takes the rotation first.
                poses[w].push_back({korvane_math::Quat{p[3], p[4], p[5], p[6]}, korvane_math::Vec3{{p[0], p[1], p[2]}}});
            }
            // The span is taken after the world's poses are complete, as a later push_back could
            // move them. poses itself must live until the visuals have built the frame.
            views.emplace_back(poses[w]);
            offsets.push_back(instance.offset);
        }
        velor_pbr::Frame frame = visuals_->frame(views, offsets);
        frame.environment = environment_;
        // The instances inside a probe's box are lit by it, wherever the camera is, in every world.
        frame.probes = render_toolkit::render_utils::bake::frame_probes(probes_);
        // Has to run before the filter below: it finds a geometry's instance by its position,
        // which holds only while the list is complete.
        draw_synced_shapes(scenes, frame);
        const size_t n = drawn_.size();
        // If the counts do not match, a position cannot be traced to a geometry, and the ids
        // become 0. A count of zero also makes this false, which keeps the modulo below from
        // dividing by zero.
        const bool listed = n > 0 && frame.instances.size() == n * worlds;  // world after world, as drawn_
        size_t kept = 0;
        if (ids != nullptr) ids->clear();
        for (size_t i = 0; i < frame.instances.size(); ++i) {
            const velor_pbr::Instance& instance = frame.instances[i];
            if (!scenes.instances[instance.world].visible || (state.visible_groups & (1u << (instance.group % 32))) == 0) {
                continue;
            }
            if (ids != nullptr) {
                // Uses i, the position before filtering. With three drawn geometries, instance 7
                // is geometry 7 % 3 = 1 of world 2, even if earlier instances were hidden.
                ids->push_back(listed ? velor_pbr::outputs::segmentation_value(
                                            static_cast<uint32_t>(drawn_[i % n].geometry.index))
                                      : 0u);
            }
            // Packs the shown instances to the front in place. kept never passes i, so no instance
            // is overwritten before it is read, and ids got its entry for the same instance just
            // above.
            frame.instances[kept++] = instance;
        }
        frame.instances.resize(kept);
        return frame;
    }

    // Worlds whose synced shape of a geometry is another primitive or size,
    // or another mesh of its variant set, than the model's draw that one in
    // the geometry's frame: a primitive as a unit mesh scaled to the size (a
    // capsule, whose caps do not scale, made at its size), a variant at its
    // asset's placement. The compiled shape (and planes) draw the model's.
    void draw_synced_shapes(const scene::RenderScenes& scenes, velor_pbr::Frame& frame) {
        const size_t n = drawn_.size();
        // A list with fewer entries than geometries times worlds cannot be indexed by position, so
        // the model's shapes are drawn unchanged.
        if (n == 0 || frame.instances.size() < n * scenes.instances.size()) return;
        for (size_t w = 0; w < scenes.instances.size(); ++w) {
            const auto& states = scenes.instances[w].geom_states;
            if (states.empty()) continue;
            for (size_t i = 0; i < n; ++i) {
                // The states are keyed by the geometry's index in the model, while i is its
                // position in drawn_; the two differ as soon as some geometry is not drawn.
                const auto found = states.find(drawn_[i].geometry.index);
                if (found == states.end() || drawn_[i].geometry.plane) continue;
                namespace selection = velorin_hl::model::geometry::selection;
                const auto& [synced, size] = found->second;
                std::optional<std::pair<velor_pbr::MeshId, velor_pbr::Mat4>> shaped;
                if (const auto* primitive = std::get_if<selection::Primitive>(&synced)) {
                    // Selection and size both have to equal the model's for its own mesh to be
                    // kept. The same kind with another size still needs a new scale.
                    if (drawn_[i].selection == synced && drawn_[i].size == size) continue;
                    shaped = primitive_mesh(primitive->kind, size);
                } else if (const auto* mesh = std::get_if<selection::Mesh>(&synced)) {
                    // For a mesh the synced size plays no part; only another selection changes
                    // what is drawn.
                    if (drawn_[i].selection == synced) continue;
                    shaped = variant_mesh(*scenes.model, i, mesh->ordinal);
                }
                // With no mesh to be had, such as for a size of zero or an ordinal past the set,
                // the instance keeps the model's shape.
                if (!shaped) continue;
                // Geometry i of world w. With four drawn geometries, geometry 2 of world 3 is
                // instance 3 * 4 + 2 = 14.
                velor_pbr::Instance& instance = frame.instances[w * n + i];
                // The instance's transform ends in the local frame of the model's shape. Its
                // inverse takes that off again, which leaves the geometry's frame, and the new
                // shape's local frame is then put on. Without the inverse, the old scale would
                // multiply the new one.
                instance.transform = instance.transform * affine_inverse(drawn_[i].geometry.local) * shaped->second;
                instance.mesh = shaped->first;
            }
        }
    }

    // Mesh `ordinal` of drawn geometry i's variant set, registered once per spawn; none past the set.
    std::optional<std::pair<velor_pbr::MeshId, velor_pbr::Mat4>> variant_mesh(const velorin_core::model::Model& model,
                                                                               size_t i, size_t ordinal) {
        const auto key = std::pair{i, ordinal};
        // The cache comes first, since this runs for each differing instance at every frame and
        // registering a mesh is costly.
        if (const auto found = variant_meshes_.find(key); found != variant_meshes_.end()) return found->second;
        if (ordinal >= drawn_[i].variants.size()) return std::nullopt;
        // A copy of the model's record with only the shape and mesh exchanged, so the geometry's
        // other properties carry over to the variant.
        auto record = drawn_[i].record;
        record.shape = korvane_scene_descriptor::multibody::geom::ShapeType::Mesh;
        record.mesh = drawn_[i].variants[ordinal];
        auto shaped = velorin_render::geometry_mesh(record, model.try_get<velorin_hl::model::mesh::MeshModelSet>(), nullptr,
                                                    1.0f, settings_.simplify_render_mesh);
        if (!shaped) return std::nullopt;
        auto mesh = renderer_->add_mesh(shaped->mesh);
        if (!mesh) return std::nullopt;
        // The source is kept for labeled_instances, which has to register the same mesh with the
        // depth renderer.
        synced_sources_.emplace(*mesh, shaped->mesh);
        return variant_meshes_.emplace(key, std::pair{*mesh, shaped->local}).first->second;
    }

    // A primitive of that size as a registered mesh and its frame; none for a size that has no shape.
    std::optional<std::pair<velor_pbr::MeshId, velor_pbr::Mat4>> primitive_mesh(PrimitiveKind kind,
                                                                                const std::array<float, 3>& s) {
        // Checks the first count sizes, as a kind does not use all three: a sphere has only its
        // radius. The test is written as not greater than zero so that NaN fails it too.
        const auto positive = [&](size_t count) {
            for (size_t k = 0; k < count; ++k) {
                if (!(s[k] > 0.0f) || !std::isfinite(s[k])) return false;
            }
            return true;
        };
        const auto scaled = [](float x, float y, float z) {
            return velor_pbr::compose(velor_pbr::Vec3::zero(), velor_pbr::Quat::identity(), velor_pbr::Vec3{{x, y, z}});
        };
        // Finds the mesh under its key or makes and registers it. The data is moved into
        // synced_sources_ last, after add_mesh has read it.
        const auto registered = [&](auto key, auto& cache, auto make) -> std::optional<velor_pbr::MeshId> {
            if (const auto found = cache.find(key); found != cache.end()) return found->second;
            velor_pbr::MeshData data = make();
            auto mesh = renderer_->add_mesh(data);
            if (!mesh) return std::nullopt;
            cache.emplace(key, *mesh);
            synced_sources_.emplace(*mesh, std::move(data));
            return *mesh;
        };
        std::optional<velor_pbr::MeshId> mesh;
        // Stays the identity for a capsule, whose mesh is already made at its size; the other
        // kinds replace it with a scale.
        velor_pbr::Mat4 local = velor_pbr::Mat4::identity();
        switch (kind) {
            case PrimitiveKind::Sphere:
                if (!positive(1)) return std::nullopt;
                mesh = registered(kind, unit_meshes_, [] { return velor_pbr::sphere_mesh(1.0f); });
                local = scaled(s[0], s[0], s[0]);
                break;
            case PrimitiveKind::Ellipsoid:
                if (!positive(3)) return std::nullopt;
                // Looked up under the sphere's key, so spheres and ellipsoids share one unit mesh
                // and differ only in their scale.
                mesh = registered(PrimitiveKind::Sphere, unit_meshes_, [] { return velor_pbr::sphere_mesh(1.0f); });
                local = scaled(s[0], s[1], s[2]);
                break;
            case PrimitiveKind::Cuboid:
                if (!positive(3)) return std::nullopt;
                mesh = registered(kind, unit_meshes_, [] { return velor_pbr::box_mesh(1.0f, 1.0f, 1.0f); });
                local = scaled(s[0], s[1], s[2]);
                break;
            case PrimitiveKind::Cylinder:
                if (!positive(2)) return std::nullopt;
                mesh = registered(kind, unit_meshes_, [] { return velor_pbr::cylinder_mesh(1.0f, 1.0f); });
                // The first size scales the round section in x and y, the second the length along
                // z: sizes 0.1 and 0.5 give the scale 0.1, 0.1, 0.5.
                local = scaled(s[0], s[0], s[1]);
                break;
            case PrimitiveKind::Capsule:
                if (!positive(2)) return std::nullopt;
                // Keyed by the exact pair of sizes, so capsules of equal size share a mesh, from
                // one spawn to the next as well.
                mesh = registered(std::pair{s[0], s[1]}, capsules_,
                                  [&] { return velor_pbr::capsule_mesh(s[0], s[1]); });
                break;
        }
        if (!mesh) return std::nullopt;
        return std::pair{*mesh, local};
    }

    // Model camera c's image size: its image target's, else its own resolution, else the service's.
    static std::pair<uint32_t, uint32_t> camera_size(const DrawState& state, uint64_t c) {
        const auto* cameras = velorin::plugins::camera::cameras(*state.scenes->model);
        // A camera index past the model's falls through both checks to the service's size. A
        // target wins over a resolution even when the two differ.
        if (cameras != nullptr && c < cameras->cameras.size() && cameras->cameras[c].render_target) {
            const auto& target = *cameras->cameras[c].render_target;
            return {target.width, target.height};
        }
        if (cameras != nullptr && c < cameras->cameras.size() && cameras->cameras[c].resolution) {
            const auto& resolution = *cameras->cameras[c].resolution;
            return {static_cast<uint32_t>(resolution.first), static_cast<uint32_t>(resolution.second)};
        }
        return {state.width, state.height};
    }

    // The device copies of the shown clouds, remade when the service's revision moves.
    void sync_clouds(const lidar::RenderLidarPoints& shown) {
        // The count is compared as well as the revision, so copies are kept only if there is one
        // for each shown cloud.
        if (shown.revision == clouds_revision_ && clouds_.size() == shown.clouds.size()) return;
        clouds_.clear();
        for (const auto& cloud : shown.clouds) {
            velor_pbr::outputs::PointCloud points;
            points.revision = shown.revision + 1;  // never 0, the device copy's empty revision
            for (const auto& p : cloud.points) {
                // Position and point size share one four-part entry; size and colour are the same
                // for every point.
                points.points.push_back({{p[0], p[1], p[2], lidar::kPointSize}, lidar::kPointColor});
            }
            clouds_.emplace_back(*device_, points);
        }
        clouds_revision_ = shown.revision;
    }

    // The display groups the options show, each a layer of every world's block.
    static std::vector<uint32_t> visible_group_list(const DrawState& state) {
        std::vector<uint32_t> groups;
        for (uint32_t g = 0; g < velor_pbr::kLayersPerWorld; ++g) {
            if (state.visible_groups & (1u << g)) groups.push_back(g);
        }
        return groups;
    }

    // Camera c of world w, seeing that world's visible groups.
    velor_utils::Result<velor_pbr::View> scene_camera_view(const DrawState& state, uint64_t w, uint64_t c) const {
        const auto& scenes = *state.scenes;
        const uint32_t worlds = static_cast<uint32_t>(scenes.instances.size());
        const auto* cameras = velorin::plugins::camera::cameras(*scenes.model);
        // A camera has to exist in two lists: the model's, which gives its lens, and the
        // instance's, which gives its synced pose. Either may be the shorter one.
        if (cameras == nullptr || w >= worlds || c >= scenes.instances[w].cameras.size() ||
            c >= cameras->cameras.size()) {
            return velor_utils::error(fmt::format(fmt::runtime(capture::kNoSceneCamera), w, c));
        }
        const auto& camera = cameras->cameras[c];
        const auto [width, height] = camera_size(state, c);
        // An empty frame is passed, since only the size and the general defaults are wanted here;
        // lens, pose and layers follow below.
        velor_pbr::View view = visuals_->system_view(velor_pbr::Frame{}, worlds, width, height);
        view.camera.fovy = camera.fovy * kDegrees;
        // A near distance of zero or less in the model leaves the default one in place.
        if (camera.znear > 0.0f) view.camera.near = camera.znear;
        // The synced position is in the world's own frame. The offset brings it into the space
        // shared by all worlds, where a single capture's instances are placed.
        view.camera.position = scenes.instances[w].cameras[c].position + scenes.instances[w].offset;
        view.camera.rotation = scenes.instances[w].cameras[c].rotation;
        const std::vector<uint32_t> groups = visible_group_list(state);
        view.camera.layers = velor_pbr::calculate_scene_camera_render_layers(groups, static_cast<uint32_t>(w), worlds,
                                                                              velor_pbr::kLayersPerWorld);
        return view;
    }

    // Camera c of every world in its own world's frame (tile k shows world
    // k), with the tone mapping its single captures have.
    struct BatchCameras {
        std::vector<velor_pbr::Camera> cameras;
        velor_pbr::ToneMapping tone_mapping = velor_pbr::ToneMapping::AcesFitted;
        uint32_t group_mask = 0;  // the visible groups, which the single captures show
    };
    // A batch renders at most four scene cameras a world.
    static velor_utils::Result<void> batch_camera_limit(const DrawState& state) {
        const auto* cameras = velorin::plugins::camera::cameras(*state.scenes->model);
        const size_t count = cameras != nullptr ? cameras->cameras.size() : 0;
        // Only the answer matters, so the plan itself is dropped. The count is clamped before it
        // is narrowed, as one past 32 bits could otherwise wrap to a small number and pass.
        auto plan = velor_pbr::outputs::plan_batch(
            1, static_cast<uint32_t>(std::min<size_t>(count, std::numeric_limits<uint32_t>::max())));
        if (!plan) return velor_utils::error(plan.error());
        return {};
    }

    velor_utils::Result<BatchCameras> batch_cameras(const DrawState& state, uint64_t c) const {
        BatchCameras out;
        out.group_mask = state.visible_groups;
        for (uint64_t w = 0; w < state.scenes->instances.size(); ++w) {
            // Goes through the single capture's view, so a tile has the same lens, near distance
            // and tone mapping. Any world whose camera is missing fails the whole batch.
            auto view = scene_camera_view(state, w, c);
            if (!view) return velor_utils::error(view.error());
            // Takes off the offset that scene_camera_view added, since a batch draws each world in
            // its own frame.
            view->camera.position = view->camera.position - state.scenes->instances[w].offset;
            // The layers would choose world and groups, but here the tile already stands for its
            // world and group_mask chooses the groups.
            view->camera.layers.reset();
            out.cameras.push_back(view->camera);
            // Every world's view comes from the same model camera, so keeping the last one is
            // enough; with no worlds the default stays.
            out.tone_mapping = view->tone_mapping;
        }
        return out;
    }

    // Camera c of every world in one batch pass: the square target of
    // ceil(sqrt(n)) tiles a side, tile k showing world k.
    velor_utils::Result<velor_pbr::RenderedImage> render_batch(const DrawState& state, const velor_pbr::Frame& frame,
                                                              const std::vector<uint32_t>& ids, uint64_t c) {
        if (auto limit = batch_camera_limit(state); !limit) return velor_utils::error(limit.error());
        auto views = batch_cameras(state, c);
        if (!views) return velor_utils::error(views.error());
        // With no worlds there is no tile to draw. render_override_batch relies on this check when
        // it reads the first camera.
        if (views->cameras.empty()) return velor_utils::error(std::string(capture::kNoBatchImage));
        const auto [width, height] = camera_size(state, c);
        const uint32_t tiles = velor_pbr::outputs::tiles_per_side(static_cast<uint32_t>(views->cameras.size()));
        if (const CameraOutput output = camera_output(state, c); output != CameraOutput::Colour) {
            // Depth and segmentation tiles are square, with the camera's shorter side: a camera of
            // 640 by 480 gets tiles of 480 by 480.
            return render_override_batch(frame, ids, *views, std::min(width, height), tiles, output);
        }
        const velor_pbr::outputs::BatchColorRequest request{
            width, height, tiles, velor_pbr::outputs::BatchOutputMode::Rgba, views->tone_mapping, views->group_mask};
        auto batch = renderer_->render_batch(frame, views->cameras, request);
        if (!batch) return velor_utils::error(batch.error());
        return std::move(batch->target);
    }

    // A depth or segmentation camera's batch image: its tiles' values in one
    // square image (background where no world is), with their display.
    velor_utils::Result<velor_pbr::RenderedImage> render_override_batch(const velor_pbr::Frame& frame,
                                                                        const std::vector<uint32_t>& ids,
                                                                        const BatchCameras& views, uint32_t tile,
                                                                        uint32_t tiles, CameraOutput output) {
        auto labeled = labeled_instances(frame, ids, nullptr, false, views.group_mask);
        if (!labeled) return velor_utils::error(labeled.error());
        auto grid = velor_pbr::outputs::BatchedCamera::create(tiles, tiles, tile * tiles, tile * tiles);
        if (!grid) return velor_utils::error(grid.error());
        auto images = id_depth_->render_batch(*grid, *labeled, views.cameras);
        if (!images) return velor_utils::error(images.error());
        const uint32_t side = tile * tiles;
        // Filled with infinite depth and id 0 before the copy. Five worlds in a grid of three by
        // three leave four tiles at these values.
        velor_pbr::outputs::IdDepthImage whole{side, side,
                                               std::vector<float>(size_t{side} * side,
                                                                  std::numeric_limits<float>::infinity()),
                                               std::vector<uint32_t>(size_t{side} * side, 0)};
        for (uint32_t k = 0; k < images->size(); ++k) {
            const velor_pbr::outputs::Tile at = grid->tile(k);
            const auto& part = (*images)[k];
            for (uint32_t y = 0; y < part.height; ++y) {
                const size_t from = static_cast<size_t>(y) * part.width;
                // The rows are copied one at a time because the whole image's rows are longer than
                // a tile's. With tiles of 480 in a side of 960, row 2 of the tile at 480, 480
                // starts at 482 * 960 + 480 = 463200.
                const size_t to = static_cast<size_t>(at.y + y) * side + at.x;
                std::copy_n(part.depth.begin() + static_cast<std::ptrdiff_t>(from), part.width,
                            whole.depth.begin() + static_cast<std::ptrdiff_t>(to));
                std::copy_n(part.ids.begin() + static_cast<std::ptrdiff_t>(from), part.width,
                            whole.ids.begin() + static_cast<std::ptrdiff_t>(to));
            }
        }
        if (output == CameraOutput::Depth) {
            // The cameras of a batch all come from one model camera, so the first one's near
            // distance holds for the whole picture.
            velor_pbr::RenderedImage shown = render_toolkit::app::depth_display(whole, views.cameras.front().near);
            shown.depth = std::move(whole.depth);
            return shown;
        }
        velor_pbr::RenderedImage shown =
            render_toolkit::app::segmentation_display(whole, output == CameraOutput::ColourfulIds ? 0 : 1);
        // The ids leave whole only now, after the display was drawn from them.
        shown.ids = std::move(whole.ids);
        return shown;
    }

    std::unique_ptr<velor_gpu::Device> device_;
    std::unique_ptr<velor_pbr::Renderer> renderer_;
    // A captured camera's history slot and the anti-aliased captures it made since the spawn.
    struct CameraHistory {
        uint32_t slot = 0;
        uint32_t frames = 0;
    };
    // Entries are never removed: a new slot is the map's size at that moment, so erasing one would
    // hand a slot still in use to the next camera.
    std::map<std::tuple<int, uint64_t, uint64_t>, CameraHistory> histories_;  // by captured camera
    std::unique_ptr<GizmoOverlay> overlay_;
    std::unique_ptr<velor_pbr::outputs::PointCloudRenderer> points_;
    std::vector<velor_pbr::outputs::GpuPointCloud> clouds_;
    // Stands for no clouds copied yet, so the first ones shown are uploaded.
    uint64_t clouds_revision_ = UINT64_MAX;
    std::optional<velorin_render::ModelVisuals> visuals_;
    scene::RenderSettings settings_;
    std::optional<velor_pbr::EnvironmentLight> environment_;  // the spawned scene's
    std::optional<velor_pbr::Skybox> skybox_;                 // the spawned scene's, behind its system camera
    std::vector<render_toolkit::render_utils::bake::ProbeLight> probes_;  // its light probes
    // Empty until build_export succeeds, and emptied again at the start of each call to it.
    std::optional<velor_gpu::Export> export_;  // one buffer per model camera
    // Depth and segmentation captures: made on first use, with their own
    // copies of the meshes (by the colour renderer's id), and the sources of
    // the synced shapes' meshes, which the visuals do not know.
    std::unique_ptr<velor_pbr::outputs::IdDepthRenderer> id_depth_;
    // Maps the colour renderer's mesh id to the depth renderer's id for the same mesh. Both have
    // one type, but they are numbered by different renderers and must not be mixed up.
    std::map<velor_pbr::MeshId, velor_pbr::MeshId> id_meshes_;
    std::map<velor_pbr::MeshId, velor_pbr::MeshData> synced_sources_;
    // Each drawn geometry with the selection and size the model gives it,
    // its record and the meshes of its variant set.
    struct DrawnShape {
        // Its index finds the synced state and gives the segmentation id; its local frame is what
        // a synced shape's transform has to undo.
        velorin_render::ModelVisuals::DrawnGeometry geometry;
        velorin_hl::model::geometry::ShapeSelection selection;
        std::array<float, 3> size{};
        korvane_scene_descriptor::multibody::geom::Geometry record;
        std::vector<std::string> variants;
    };
    std::vector<DrawnShape> drawn_;
    // (drawn geometry, variant) to its mesh and frame, for the current spawn.
    std::map<std::pair<size_t, size_t>, std::pair<velor_pbr::MeshId, velor_pbr::Mat4>> variant_meshes_;
    // Meshes of synced shapes, registered once: unit primitives, capsules by radius and half length.
    std::map<PrimitiveKind, velor_pbr::MeshId> unit_meshes_;
    // primitive_mesh refuses NaN sizes before it looks here, which matters because an ordered map
    // cannot place a NaN key.
    std::map<std::pair<float, float>, velor_pbr::MeshId> capsules_;
};

}  // namespace

// Makes the device first and then the parts on it. The first failure returns its error, and the
// parts made so far are released in reverse order, the device last. Without external memory,
// captures still work but build_export is refused.
velor_utils::Result<std::unique_ptr<SceneRenderer>> create_pbr_renderer(bool external_memory) {
    auto device = velor_gpu::Device::create(velor_gpu::DeviceOptions{.external_memory = external_memory});
    if (!device) return velor_utils::error(device.error());
    auto renderer = velor_pbr::Renderer::create(**device);
    if (!renderer) return velor_utils::error(renderer.error());
    auto overlay = GizmoOverlay::create(**device);
    if (!overlay) return velor_utils::error(overlay.error());
    auto points = velor_pbr::outputs::PointCloudRenderer::create(**device);
    if (!points) return velor_utils::error(points.error());
    // Moving the owning pointers leaves the device itself in place, so the parts created on it go
    // on referring to the same object.
    return std::unique_ptr<SceneRenderer>(std::make_unique<PbrRenderer>(std::move(*device), std::move(*renderer),
                                                                        std::move(*overlay), std::move(*points)));
}

}  // namespace velor_render::backend
