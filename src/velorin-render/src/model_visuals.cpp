/*
 * Registers a model's meshes and materials once, then derives frames and camera views from them.
 * create fills geometries_, and a frame repeats that order for each world. The two frame overloads
 * differ in where a link's pose comes from and meet in frame_at. system_view aims at the instances
 * of a frame already built, scene_views borrows its settings, and grid_offsets measures a frame of
 * one world. The model is held by pointer and read again on later calls, so it must outlive the
 * object.
 */
#include "velorin_render/model_visuals.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "korvane_scene_descriptor/schema/debug.hpp"
#include "korvane_scene_descriptor/multibody/geom.hpp"
#include "velor_log/log.hpp"
#include "velor_utils/format.hpp"
#include "velor_pbr/primitives.hpp"
#include "velorin/compile/components.hpp"
#include "velorin/plugins/camera.hpp"
#include "velorin/plugins/light.hpp"
#include "velorin_hl/model/mesh_model_set.hpp"
#include "velorin_hl/model/view/geometry.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"
#include "velorin_render/geometry_mesh.hpp"
#include "velorin_render/scene_lights.hpp"

namespace velorin_render {
namespace {

namespace geom = korvane_scene_descriptor::multibody::geom;
using velor_pbr::Mat4;
using velor_pbr::Quat;
using velor_pbr::Vec3;
using velorin_core::data::InstanceState;

constexpr std::string_view kTarget = "velorin_render::model_visuals";
// Planes of no size stand for the infinite ground.
constexpr float kInfinitePlaneHalfSize = 100.0f;
constexpr float kDefaultSunIlluminance = 10000.0f;  // lux, for scenes without lights
// Given in sRGB, as it goes through linear_color before use; it serves geometries with neither a
// known material nor a colour.
constexpr std::array<float, 4> kDefaultColor{0.5f, 0.5f, 0.5f, 1.0f};

// Starts inside out, low at the largest float and high at the lowest, so the first add sets both
// ends. All axes are filled together, so testing one of them is enough to tell that nothing was
// added.
struct Bounds {
    Vec3 low{{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
              std::numeric_limits<float>::max()}};
    Vec3 high{{std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest(),
               std::numeric_limits<float>::lowest()}};
    bool empty() const { return low[0] > high[0]; }
    void add(const Vec3& p, float radius) {
        for (int a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], p[a] - radius);
            high[a] = std::max(high[a], p[a] + radius);
        }
    }
};

// Per model light: the link a light of TargetBody mode aims at, found by its
// body's name (a link's, else an apparent body's root link); none otherwise.
std::vector<std::optional<uint64_t>> light_target_links(const velorin_core::model::Model& model,
                                                        const velorin_hl::model::apparent::ApparentModel& apparent) {
    std::vector<std::optional<uint64_t>> targets;
    const auto* lights = model.try_get<velorin::plugins::light::Lights>();
    if (lights == nullptr) return targets;
    namespace track = korvane_scene_descriptor::visuals::track_mode;
    for (const auto& light : lights->lights) {
        std::optional<uint64_t> link;
        if (const auto* target = std::get_if<track::TargetBody>(&light.light.mode)) {
            if (const auto found = apparent.link_by_name.find(target->value); found != apparent.link_by_name.end()) {
                link = found->second;
            } else if (const auto body = apparent.body_by_name.find(target->value);
                       body != apparent.body_by_name.end()) {
                link = apparent.bodies[body->second].root_link;
            } else {
                velor_log::warn(kTarget, fmt::runtime(kLightTargetMissing), target->value);
            }
        }
        // Pushed even when there is no target, so that positions match the light list, which
        // frame_at walks with the same index.
        targets.push_back(link);
    }
    return targets;
}

}  // namespace

velor_utils::Result<ModelVisuals> ModelVisuals::create(const velorin_core::model::Model& model,
                                                       velor_pbr::Renderer& renderer, const VisualOptions& options,
                                                       const TextureTable& textures) {
    // A model without geometry views fails here, before anything has been registered.
    auto viewer = velorin_hl::model::view::SceneTreeViewer::create(model);
    if (!viewer) return velor_utils::error(viewer.error());
    ModelVisuals visuals;
    visuals.model_ = &model;
    visuals.options_ = options;
    visuals.light_targets_ = light_target_links(model, viewer->apparent());
    const auto* meshes = model.try_get<velorin_hl::model::mesh::MeshModelSet>();
    const auto* hfields = model.try_get<velorin_core::model::hfield::HFieldAssets>();
    CreatedMaterials named;
    // Without a mesh set there are no named materials, and every geometry below falls back to its
    // own colour.
    if (meshes != nullptr) {
        auto created = create_materials(meshes->materials, textures, renderer);
        if (!created) return velor_utils::error(created.error());
        named = std::move(*created);
        visuals.pending_orm_ = std::move(named.pending);
    }

    const auto& geometries = viewer->apparent().geometries;
    for (uint64_t index = 0; index < geometries.size(); ++index) {
        const geom::Geometry& g = geometries[index].geometry;
        // The name serves messages only; an unnamed geometry at index 3 appears as #3.
        const std::string name = g.name.value_or(fmt::format("#{}", index));
        Geometry out;
        // Skipped geometries leave gaps, so the position in geometries_ does not lead back to the
        // apparent geometry; this index does.
        out.index = index;
        // A group beyond the last layer is drawn on the last one, which keeps it within its
        // world's share of layers.
        out.group = std::min<uint32_t>(g.visual.group, velor_pbr::kLayersPerWorld - 1);
        std::optional<GeometryMesh> shaped = geometry_mesh(g, meshes, hfields, kInfinitePlaneHalfSize, options.simplify_meshes);
        velor_pbr::MeshData mesh;
        if (shaped) {
            mesh = std::move(shaped->mesh);
            out.local = shaped->local;
            out.finite = !shaped->plane;
            out.plane_half_x = shaped->plane_half_x;
            out.plane_half_y = shaped->plane_half_y;
        }
        // Catches a geometry that gave no shape at all, mesh still being empty then. It is left
        // out with a warning and does not fail the model.
        if (mesh.indices.empty()) {
            velor_log::warn(kTarget, fmt::runtime(kGeometrySkipped), name, korvane_scene_descriptor::schema::debug(g.shape));
            continue;
        }
        // Registered once per geometry, even when two of them name the same asset: system_view,
        // grid_offsets and mesh_data find the geometry again by its mesh id.
        auto mesh_id = renderer.add_mesh(mesh);
        if (!mesh_id) return velor_utils::error(fmt::format("geometry {}: {}", name, mesh_id.error()));
        out.mesh = *mesh_id;

        // A material name that is not in the table ends up like no name at all, with the
        // geometry's colour.
        const auto found = g.visual.material ? named.materials.find(*g.visual.material) : named.materials.end();
        if (found != named.materials.end()) {
            out.material = found->second;
        } else {
            // Without a named material the geometry's own colour (sRGB) is its material.
            velor_pbr::Material material;
            material.base_color = linear_color(g.visual.color.value_or(kDefaultColor));
            material.perceptual_roughness = 0.6f;
            material.reflectance = 0.5f;
            // Only a colour with alpha below 1 is blended; the others keep the material's default
            // mode.
            if (material.base_color[3] < 1.0f) material.alpha_mode = velor_pbr::AlphaMode::Blend;
            auto material_id = renderer.add_material(material);
            if (!material_id) return velor_utils::error(fmt::format("geometry {}: {}", name, material_id.error()));
            out.material = *material_id;
        }
        visuals.geometries_.push_back(out);
    }
    return visuals;
}

std::vector<ModelVisuals::DrawnGeometry> ModelVisuals::drawn_geometries() const {
    std::vector<DrawnGeometry> out;
    out.reserve(geometries_.size());
    for (const Geometry& g : geometries_) out.push_back({g.index, g.local, !g.finite});
    return out;
}

// Builds instances, then lights, then ambient light. link_pose is asked only for links that a
// geometry or light refers to, and for light targets. If the geometry views cannot be made, the
// frame comes back empty.
template <class LinkPose>
velor_pbr::Frame ModelVisuals::frame_at(uint32_t world_count, std::span<const Vec3> offsets,
                                        const LinkPose& link_pose) const {
    velor_pbr::Frame frame;
    const auto viewer = velorin_hl::model::view::SceneTreeViewer::create(*model_);
    if (!viewer) return frame;
    frame.world_offsets.assign(offsets.begin(), offsets.end());
    // The cell is the least distance between two worlds, measured as the larger of the X and Y
    // gaps: offsets (0, 0), (4, 0) and (4, 3) give 4, 4 and 3, so 3. It stays infinite for a
    // single world, which leaves planes at full size.
    float cell = std::numeric_limits<float>::infinity();
    for (size_t a = 0; a < offsets.size() && a < world_count; ++a) {
        for (size_t b = a + 1; b < offsets.size() && b < world_count; ++b) {
            const float apart = std::max(std::fabs(offsets[a][0] - offsets[b][0]), std::fabs(offsets[a][1] - offsets[b][1]));
            // Worlds at the same place are passed over, as a cell of zero would shrink their
            // planes to nothing.
            if (apart > 0.0f) cell = std::min(cell, apart);
        }
    }
    for (uint32_t w = 0; w < world_count; ++w) {
        for (const Geometry& g : geometries_) {
            const auto& geometry = viewer->apparent().geometries[g.index];
            velorin_hl::model::apparent::Pose pose{
                Quat{geometry.geometry.orientation.x, geometry.geometry.orientation.y, geometry.geometry.orientation.z,
                     geometry.geometry.orientation.w},
                Vec3{{geometry.geometry.position[0], geometry.geometry.position[1], geometry.geometry.position[2]}}};
            // A geometry without a link stays at its own pose, fixed in the world.
            if (geometry.link) {
                const auto link = link_pose(w, *geometry.link);
                // Both parts are worked out from the old pose before the assignment replaces it.
                pose = {link.rotation * pose.rotation,
                        link.translation + link.rotation.rotation_matrix() * pose.translation};
            }
            Mat4 local = g.local;
            if (!g.finite && std::isfinite(cell)) {
                // With half extents of 100 and a cell of 3 the factor is 1.5 / 100 = 0.015, and
                // the plane reaches 1.5 to each side. The minimum keeps a smaller plane from
                // growing. geometry_mesh gives planes positive half extents only, so the divisor
                // is not zero.
                const Vec3 shrink{{std::min(g.plane_half_x, 0.5f * cell) / g.plane_half_x,
                                   std::min(g.plane_half_y, 0.5f * cell) / g.plane_half_y, 1.0f}};
                local = velor_pbr::compose(Vec3::zero(), Quat::identity(), shrink) * local;
            }
            // The transform is without the render offset, which travels in frame.world_offsets;
            // adding it here as well would move the world twice.
            frame.instances.push_back(
                {g.mesh, g.material, velor_pbr::compose(pose.translation, pose.rotation) * local, w, g.group});
        }
    }
    const auto* lights = model_->try_get<velorin::plugins::light::Lights>();
    bool any_light = false;
    if (lights != nullptr) {
        for (uint32_t w = 0; w < world_count; ++w) {
            for (size_t i = 0; i < lights->lights.size(); ++i) {
                const auto& light = lights->lights[i];
                // Several worlds share one of each directional light (every light, when asked):
                // world 0's, lighting every world.
                const bool shared =
                    world_count > 1 &&
                    (options_.share_lights ||
                     std::holds_alternative<korvane_scene_descriptor::visuals::DirectionalLightDesc>(light.light.type_));
                if (shared && w != 0) continue;
                // Fixed lights ride on their link; tracking ones move with it
                // but keep their own orientation, or aim at their target's link.
                namespace track = korvane_scene_descriptor::visuals::track_mode;
                ParentPose parent;
                if (light.link) {
                    const auto pose = link_pose(w, *light.link);
                    const bool tracking = std::holds_alternative<track::Track>(light.light.mode);
                    parent = {tracking ? Quat::identity() : pose.rotation, pose.translation};
                }
                auto converted = convert_light(light.light, parent, options_.shadows);
                // The aim uses the target's pose in the same world and replaces the direction
                // convert_light gave. It needs the converted position, so it comes after the
                // conversion.
                if (converted && i < light_targets_.size() && light_targets_[i]) {
                    const Vec3 aim = link_pose(w, *light_targets_[i]).translation - converted->position;
                    const float length = korvane_math::norm(aim);
                    // A light standing on its target has no direction to aim along and keeps the
                    // converted one.
                    if (length > 1e-6f) converted->direction = (1.0f / length) * aim;
                }
                if (!converted) {
                    // Every world refuses the same light for its own copy, so only world 0 logs
                    // it.
                    if (w == 0) {
                        velor_log::warn(kTarget, fmt::runtime(kLightRefused),
                                        light.light.name.value_or(fmt::format("#{}", i)), converted.error());
                    }
                    continue;
                }
                converted->world = w;
                // A shared light keeps the layers it was converted with; limiting it to world 0's
                // layers would leave the other worlds dark.
                if (!shared) converted->layers = velor_pbr::world_layers(w, world_count, velor_pbr::kLayersPerWorld);
                frame.lights.push_back(*converted);
                any_light = true;
            }
        }
    }
    // Also reached when the scene has lights but each was refused, so that the picture is not left
    // to ambient light alone.
    if (!any_light) {
        velor_pbr::Light sun;
        sun.intensity = kDefaultSunIlluminance;
        // Points mostly downwards with a slight tilt, and is scaled to unit length below.
        const Vec3 d{{0.35f, 0.25f, -1.0f}};
        sun.direction = (1.0f / korvane_math::norm(d)) * d;
        sun.shadows = options_.shadows;
        frame.lights.push_back(sun);
    }
    if (const auto* visuals = model_->try_get<velorin::compile::Visuals>()) {
        frame.ambient.color = visuals->visual.ambient_light.color;
        frame.ambient.brightness = visuals->visual.ambient_light.brightness;
    }
    return frame;
}

// Builds the mesh anew with the same plane size and simplification as create. These must stay
// equal, because the local matrix and half extents stored in geometries_ belong to that mesh.
std::optional<velor_pbr::MeshData> ModelVisuals::mesh_data(velor_pbr::MeshId mesh) const {
    const auto found = std::find_if(geometries_.begin(), geometries_.end(),
                                    [&](const Geometry& g) { return g.mesh == mesh; });
    if (found == geometries_.end()) return std::nullopt;
    const auto viewer = velorin_hl::model::view::SceneTreeViewer::create(*model_);
    if (!viewer) return std::nullopt;
    auto shaped = geometry_mesh(viewer->apparent().geometries[found->index].geometry,
                                model_->try_get<velorin_hl::model::mesh::MeshModelSet>(),
                                model_->try_get<velorin_core::model::hfield::HFieldAssets>(), kInfinitePlaneHalfSize,
                                options_.simplify_meshes);
    if (!shaped) return std::nullopt;
    return std::move(shaped->mesh);
}

velor_pbr::Frame ModelVisuals::frame(std::span<const InstanceState> worlds, std::span<const Vec3> offsets) const {
    const auto viewer = velorin_hl::model::view::SceneTreeViewer::create(*model_);
    if (!viewer) return {};
    // The lambda borrows viewer and worlds, which is enough because frame_at calls it only before
    // returning.
    return frame_at(static_cast<uint32_t>(worlds.size()), offsets,
                    [&](uint32_t w, uint64_t link) { return viewer->link(link).get_pose(worlds[w]); });
}

velor_pbr::Frame ModelVisuals::frame(std::span<const std::span<const velorin_hl::model::apparent::Pose>> link_poses,
                                     std::span<const Vec3> offsets) const {
    return frame_at(static_cast<uint32_t>(link_poses.size()), offsets, [&](uint32_t w, uint64_t link) {
        // A link beyond the poses given for its world takes the default pose instead of reading
        // past the end.
        return link < link_poses[w].size() ? link_poses[w][link] : velorin_hl::model::apparent::Pose{};
    });
}


velor_pbr::View ModelVisuals::system_view(const velor_pbr::Frame& frame, uint32_t world_count, uint32_t width,
                                          uint32_t height) const {
    velor_pbr::View view;
    view.width = width;
    view.height = height;
    view.camera.exposure = options_.exposure;
    view.clear_color = {96, 118, 140};
    view.camera.layers = velor_pbr::default_system_render_layers(world_count, velor_pbr::kLayersPerWorld);
    // Without camera settings the view looks along +Y and 45 degrees down, with a vertical field
    // of 45 degrees.
    float fovy_degrees = 45.0f;
    float azimuth = 90.0f;
    float elevation = -45.0f;
    if (const auto* cameras = velorin::plugins::camera::cameras(*model_)) {
        fovy_degrees = cameras->free_camera.fovy;
        azimuth = cameras->azimuth;
        elevation = cameras->elevation;
    }
    if (const auto* visuals = model_->try_get<velorin::compile::Visuals>()) {
        // Kept above zero, as a perspective projection cannot have its near plane at the camera.
        view.camera.near = std::max(visuals->visual.z_near, 1e-4f);
        view.order_independent_transparency = visuals->visual.oit;
        if (visuals->visual.tonemapping.method == korvane_scene_descriptor::visuals::ToneMappingMethod::Aces) {
            view.tone_mapping = velor_pbr::ToneMapping::AcesFitted;
        }
    }
    Bounds bounds;
    for (size_t i = 0; i < frame.instances.size(); ++i) {
        const auto& instance = frame.instances[i];
        const Geometry* g = nullptr;
        for (const Geometry& candidate : geometries_) {
            if (candidate.mesh == instance.mesh) g = &candidate;
        }
        if (g == nullptr || !g->finite) continue;
        // Instances are stored without their render offset, so it is added here; a world with no
        // offset counts as unmoved.
        const Vec3 offset = instance.world < frame.world_offsets.size() ? frame.world_offsets[instance.world]
                                                                        : Vec3::zero();
        const Mat4& m = instance.transform;
        // Each instance counts as a box reaching 0.3 to every side of its origin; the extent of
        // its mesh plays no part.
        bounds.add(Vec3{{m(0, 3), m(1, 3), m(2, 3)}} + offset, 0.3f);
    }
    // With nothing finite to look at, the camera frames a box around the origin. scene_views
    // depends on this when it passes an empty frame.
    if (bounds.empty()) bounds.add(Vec3::zero(), 1.0f);
    const Vec3 centre = 0.5f * (bounds.low + bounds.high);
    // Half the diagonal of the box, so the sphere encloses it: a single instance has sides of 0.6
    // and a radius of about 0.52.
    const float radius = std::max(0.5f * korvane_math::norm(bounds.high - bounds.low), 0.1f);
    constexpr float kDegrees = 0.017453292f;
    const float fovy = fovy_degrees * kDegrees;
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    // The narrower of the vertical and horizontal angles decides. A field of 45 degrees on an
    // image half as wide as high spans only about 23.4 degrees across, so half is about 11.7
    // degrees; on a wide image the vertical angle rules.
    const float half = 0.5f * std::min(fovy, 2.0f * std::atan(std::tan(0.5f * fovy) * aspect));
    // At radius / sin(half) the sphere just touches the edges of the view, and 1.1 leaves a
    // margin: radius 1 with half at 22.5 degrees gives about 2.87.
    const float distance = 1.1f * radius / std::sin(half);
    const float az = azimuth * kDegrees;
    const float el = elevation * kDegrees;
    const Vec3 forward{{std::cos(el) * std::cos(az), std::cos(el) * std::sin(az), std::sin(el)}};
    Vec3 right = korvane_math::cross(forward, Vec3{{0.0f, 0.0f, 1.0f}});
    // Looking straight up or down makes the cross product vanish; the floor keeps the division
    // from being by zero.
    right = (1.0f / std::max(korvane_math::norm(right), 1e-6f)) * right;
    const Vec3 up = korvane_math::cross(right, forward);
    // Columns: the camera's +X, +Y and +Z (it looks along its -Z).
    const korvane_math::Mat3 rotation{{right[0], up[0], -forward[0], right[1], up[1], -forward[1], right[2], up[2],
                                       -forward[2]}};
    view.camera.rotation = korvane_math::quat_from_rotation(rotation);
    // Steps back from the centre against the viewing direction, so the centre lies in the middle
    // of the image.
    view.camera.position = centre - distance * forward;
    view.camera.fovy = fovy;
    return view;
}

velor_utils::Result<std::vector<velor_pbr::View>> ModelVisuals::scene_views(std::span<const InstanceState> worlds,
                                                                          std::span<const Vec3> offsets,
                                                                          std::string_view name, uint32_t width,
                                                                          uint32_t height) const {
    // Also the answer when the camera exists in the model but a world holds no pose for it.
    const auto not_found = [&] {
        return velor_utils::error(fmt::format(fmt::runtime(kCameraNotFound), velor_utils::format::quoted(name)));
    };
    const auto* cameras = velorin::plugins::camera::cameras(*model_);
    if (cameras == nullptr) return not_found();
    const auto found = cameras->by_name.find(std::string(name));
    if (found == cameras->by_name.end()) return not_found();
    const auto& camera = cameras->cameras[found->second];
    const uint32_t world_count = static_cast<uint32_t>(worlds.size());
    const uint32_t groups[] = {0, 1, 2};
    velor_pbr::View base;
    {
        velor_pbr::Frame empty;
        // Called for the settings shared by all views, such as exposure, clear colour and tone
        // mapping. The position, rotation, field of view and layers it sets are replaced below.
        base = system_view(empty, world_count, width, height);
    }
    constexpr float kDegrees = 0.017453292f;
    base.camera.fovy = camera.fovy * kDegrees;
    // A camera without a near distance of its own keeps the one from system_view.
    if (camera.znear > 0.0f) base.camera.near = camera.znear;
    std::vector<velor_pbr::View> views;
    for (uint32_t w = 0; w < world_count; ++w) {
        const auto* data = worlds[w].try_get<velorin::plugins::camera::CameraData>();
        // One world without the pose fails the whole call, so a returned list has exactly one view
        // per world, in world order.
        if (data == nullptr || found->second >= data->poses.size()) return not_found();
        const auto& pose = data->poses[found->second];
        velor_pbr::View view = base;
        view.camera.position = pose.position + (w < offsets.size() ? offsets[w] : Vec3::zero());
        view.camera.rotation = pose.rotation;
        view.camera.layers = velor_pbr::calculate_scene_camera_render_layers(groups, w, world_count,
                                                                              velor_pbr::kLayersPerWorld);
        views.push_back(view);
    }
    return views;
}

std::vector<Vec3> ModelVisuals::grid_offsets(const InstanceState& world, uint32_t n) const {
    const InstanceState* one = &world;
    const Vec3 zero = Vec3::zero();
    // A single world at zero offset, so the measured positions are the world's own and no plane is
    // shrunk.
    const velor_pbr::Frame single = frame(std::span(one, 1), std::span(&zero, 1));
    Bounds bounds;
    for (const auto& instance : single.instances) {
        for (const Geometry& g : geometries_) {
            if (g.mesh == instance.mesh && g.finite) {
                const Mat4& m = instance.transform;
                bounds.add(Vec3{{m(0, 3), m(1, 3), m(2, 3)}}, 0.3f);
            }
        }
    }
    // Origins spread 3 along X and 1 along Y give a box of 3.6 by 1.6 and a spacing of 1.5 * 3.6 =
    // 5.4. A lone instance would give 0.9 and is raised to 1. Both grid directions use the same
    // spacing.
    const float spacing = bounds.empty() ? 2.0f
                                         : std::max(1.5f * std::max(bounds.high[0] - bounds.low[0],
                                                                    bounds.high[1] - bounds.low[1]),
                                                    1.0f);
    // The smallest square that holds all worlds: 5 worlds get 3 columns, and world 4 lands in
    // column 1 of row 1. For n of 0 there are no columns, but the loop that divides by them does
    // not run.
    const uint32_t columns = static_cast<uint32_t>(std::ceil(std::sqrt(static_cast<float>(n))));
    std::vector<Vec3> offsets;
    for (uint32_t w = 0; w < n; ++w) {
        offsets.push_back(Vec3{{spacing * static_cast<float>(w % columns), spacing * static_cast<float>(w / columns),
                                0.0f}});
    }
    return offsets;
}

}  // namespace velorin_render
