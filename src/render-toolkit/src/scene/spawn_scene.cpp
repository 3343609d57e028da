/*
 * Builds a whole scene in the world from a model: render assets first, then for each world a root,
 * mesh parts, cameras, links and lights, and last the probes and the resources that describe the
 * scene. Everything is placed at the model's rest pose plus the world's offset. Entities below a
 * root carry SceneMember with that root, which is how despawn_all_scenes finds them when the next
 * scene replaces this one. Materials and probes go through command queues that are applied once
 * the loop over the worlds is done.
 */
#include "render_toolkit/scene/spawn_scene.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "render_toolkit/app/segmentation_tag.hpp"
#include "render_toolkit/batch_render/types.hpp"
#include "render_toolkit/light_tracking.hpp"
#include "render_toolkit/render_utils/bake.hpp"
#include "render_toolkit/scene/render_assets.hpp"
#include "render_toolkit/scene/spawn_lights.hpp"
#include "render_toolkit/shader/boxed_material.hpp"
#include "render_toolkit/taa/temporal_anti_aliasing.hpp"
#include "velor_app/render/components.hpp"
#include "velor_app/render/env_prefilter.hpp"
#include "velor_app/render/orm_synthesis.hpp"
#include "velor_app/render/simple_env.hpp"
#include "velor_log/log.hpp"
#include "velorin/compile/components.hpp"
#include "velorin/plugins/camera.hpp"
#include "velorin/plugins/light.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_hl/data/make_data.hpp"
#include "velorin_hl/model/view/geometry.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"
#include "velorin_render/scene_lights.hpp"

namespace render_toolkit::scene {

using velor_app::Entity;

namespace {
constexpr float kRadiansPerDegree = 0.017453292f;
constexpr float kFallbackAmbientBrightness = 80.0f;

// The scene's light probes, shared by every world: each probe whose texture
// is loaded gets the scene's diffuse cube and its texture as specular cube.
// Without the scene's diffuse cube there are none.
void spawn_probes(velor_app::World& world, const velorin::compile::Visuals* visuals,
                  const std::map<std::string, io::LoadedTexture>& handles, Entity root) {
    const auto diffuse = handles.find(io::kDiffuseEnvKey);
    if (visuals == nullptr || diffuse == handles.end()) return;
    velor_app::Commands commands(world);
    size_t spawned_count = 0;
    for (const auto& probe : visuals->visual.probes) {
        if (!probe.texture) continue;
        const auto specular = handles.find(*probe.texture);
        if (specular == handles.end()) continue;
        const Entity spawned = render_utils::bake::spawn_probe(
            commands, diffuse->second.handle, specular->second.handle, Vec3{{probe.position[0], probe.position[1], probe.position[2]}},
            Vec3{{probe.scale[0], probe.scale[1], probe.scale[2]}},
            visuals->visual.env_map_intensity);
        // Probes serve every world but belong to the one root passed in, so that clearing the
        // scene removes them too.
        commands.insert(spawned, SceneMember{root});
        ++spawned_count;
    }
    // The queued probes come into being here; the count includes only those whose texture was
    // found.
    commands.apply();
    render_utils::bake::warn_of_probes_past_limit(spawned_count);
}

// Tells whether a part sits away from its geometry's own frame. Testing x, y and z is enough for
// the rotation, since a unit quaternion with all three at zero is no turn, whether w is 1 or -1.
// Scale is not considered.
bool moves(const Transform& local) {
    const Quat& q = local.rotation;
    return local.translation != Vec3::zero() || q.x != 0.0f || q.y != 0.0f || q.z != 0.0f;
}

// One shadow map serves every world a shared light shines on.
constexpr std::string_view kSharedLightShadows = "DirectionalLight '{}' spawned with shadow configuration";

bool is_directional(const korvane_scene_descriptor::visuals::Light& light) {
    return std::holds_alternative<korvane_scene_descriptor::visuals::DirectionalLightDesc>(light.type_);
}

// The bodies a light may aim at, by name: links by their own names, bodies by
// their root link's.
std::map<std::string, Entity> link_entities_by_name(const velorin_hl::model::apparent::ApparentModel& apparent,
                                                    const std::vector<Entity>& links) {
    // Bodies go in first and links overwrite them, so where a body and a link share a name, the
    // link wins. Names whose link has no entity are left out.
    std::map<std::string, Entity> out;
    for (const auto& [name, body] : apparent.body_by_name) {
        const uint64_t link = apparent.bodies[body].root_link;
        if (link < links.size()) out.emplace(name, links[link]);
    }
    for (const auto& [name, link] : apparent.link_by_name) {
        if (link < links.size()) out.insert_or_assign(name, links[link]);
    }
    return out;
}

// What a scene camera's batched views hold: its depth when it renders depth
// only, its ids when it renders segmentation (shown in the colourful key or
// plain), else colour; as its single capture does.
// The environment cubes' turn onto the scene's up axis (the low-level scene's; Z without one): the
// renderer shows a cube's +Y along the scene's +Z, so the turn is the shortest rotation from +Z to up
// (none for a Z-up scene).
std::array<float, 4> cube_turn(const velorin_core::model::Model& model) {
    const auto* low = model.try_get<velorin_core::model::LowPhyScene>();
    // An axis number of 3 or more falls back to Z, as does a model without the low-level scene.
    const Vec3 up = Vec3::unit(low != nullptr && low->options_head < 3 ? low->options_head : 2);
    const Vec3 z = Vec3::unit(2);
    const float d = korvane_math::dot(z, up);
    korvane_math::Quat q = korvane_math::Quat::identity();
    // Opposite vectors have a zero cross product, which gives no axis to normalise, so a half turn
    // about X stands in. Parallel vectors have the same trouble and keep the identity.
    if (d < -0.9999f) {
        q = korvane_math::Quat::from_axis_angle(Vec3::unit(0), 3.1415927f);
    } else if (d < 0.9999f) {
        // For a Y-up scene the dot product is 0 and Z cross Y is -X, so the turn is 90 degrees
        // about -X, about (-0.707, 0, 0, 0.707) in x, y, z, w order.
        q = korvane_math::Quat::from_axis_angle(normalized(korvane_math::cross(z, up)), std::acos(d));
    }
    return {q.x, q.y, q.z, q.w};
}

batch_render::types::BatchOutputMode batch_mode(const velorin::plugins::camera::Camera& camera) {
    using batch_render::types::BatchOutputMode;
    using korvane_scene_descriptor::visuals::Segmentation;
    // Tested before the segmentation, so a depth-only camera that also asks for segmentation gives
    // depth.
    if (camera.depth_only) return BatchOutputMode::LinearUnnormalizedDepth;
    switch (camera.segmentation) {
        case Segmentation::Disable: return BatchOutputMode::Rgb;
        case Segmentation::Colorful: return BatchOutputMode::Segmentation;
        case Segmentation::Id: return BatchOutputMode::IdColor;
    }
    return BatchOutputMode::Rgb;
}
}  // namespace

// A scene without a skybox entry is normal and returns nothing silently; an entry of another
// texture type is logged and then treated as absent.
std::optional<velor_app::render::ImageHandle> get_skybox_tex(const std::map<std::string, io::LoadedTexture>& handles) {
    const auto found = handles.find(io::kSkyboxKey);
    if (found == handles.end()) return std::nullopt;
    if (found->second.type != korvane_scene_descriptor::visuals::TextureType::Skybox) {
        velor_log::warn(kSceneTarget, "{}", kNotASkybox);
        return std::nullopt;
    }
    return found->second.handle;
}

// Replaces the current scene with one built from the model and returns the roots, one per world,
// in world order. Every error return comes before despawn_all_scenes, so a failed call does not
// reach the clearing of the old scene.
velor_utils::Result<std::vector<Entity>> SpawnSceneFromModel::apply(velor_app::World& world) const {
    auto* server = world.resource_mut<velor_app::asset::AssetServer>();
    if (server == nullptr) return velor_utils::error(std::string(kNoAssetServer));
    const velorin_core::model::Model& m = *model;
    auto viewer = velorin_hl::model::view::SceneTreeViewer::create(m);
    if (!viewer) return velor_utils::error(viewer.error());
    // A count of zero is taken as one, which also guarantees the root that spawn_probes is given
    // at the end.
    const uint32_t worlds = std::max(settings.worlds, 1u);
    auto assets = create_render_assets(m, world, *server, asset_root, worlds,
                                       settings.simplify_render_mesh || worlds > kSimplifyAboveWorlds);
    if (!assets) return velor_utils::error(assets.error());
    // Must come before the inserts further down: it removes the texture map, mesh assets, labels
    // and uniform environment, and would take the new scene's with it if called later.
    despawn_all_scenes(world);

    // Visual-only instances stand at the model's rest poses.
    velorin_core::data::InstanceState rest = velorin_hl::data::make_data(m);
    // Fills in the poses that the geometries, cameras and links below read from the rest state.
    velorin::simulator::forward_kinematic(m, rest);
    const auto* all_lights = m.try_get<velorin::plugins::light::Lights>();
    const auto* all_cameras = velorin::plugins::camera::cameras(m);
    const auto* rest_cameras = rest.try_get<velorin::plugins::camera::CameraData>();
    // Both environment cubes loaded or to be prefiltered: the scene cameras' image-based light.
    std::optional<velor_app::render::EnvironmentMapLight> environment;
    const auto& handles = assets->textures.handles;
    const auto diffuse = handles.find(io::kDiffuseEnvKey), specular = handles.find(io::kSpecularEnvKey);
    const auto* visuals = m.try_get<velorin::compile::Visuals>();
    // One cube alone is not enough; without the pair, environment stays empty and the uniform
    // environment light at the end takes over.
    if (diffuse != handles.end() && specular != handles.end()) {
        environment = velor_app::render::EnvironmentMapLight{
            diffuse->second.handle, specular->second.handle,
            visuals ? visuals->visual.env_map_intensity
                    : korvane_scene_descriptor::visuals::Visual{}.env_map_intensity};
        environment->rotation = cube_turn(m);
    }
    // With batch rendering on, every world's meshes and scene cameras are
    // marked for it; the registry starts afresh for this spawn's worlds.
    using batch_render::types::BatchWorldInfo;
    const bool batch = world.has_resource<BatchWorldInfo>();
    if (batch) {
        *world.resource_mut<BatchWorldInfo>() =
            BatchWorldInfo{.expected_world_count = worlds,
                           .cameras_per_world = all_cameras ? all_cameras->cameras.size() : 0,
                           .dirty = true};
    }
    // A mesh's batch row: its place among the model's drawn parts, the same in every world.
    std::vector<size_t> first_mesh(assets->geoms.size() + 1, 0);
    for (size_t g = 0; g < assets->geoms.size(); ++g) {
        first_mesh[g + 1] = first_mesh[g] + assets->geoms[g].bundles.size();
    }
    std::vector<Entity> roots;
    // The parts' materials, attached through their type-erased handles once every part is spawned.
    velor_app::Commands materials(world);
    for (uint32_t w = 0; w < worlds; ++w) {
        // Worlds past the end of the offsets stand at the origin: with two offsets and three
        // worlds, world 2 has none. The switches below work alike and fall back to the scene-wide
        // settings.
        const Vec3 offset = w < settings.offsets.size() ? settings.offsets[w] : Vec3::zero();
        const Entity root = world.spawn_with(SceneMeta{w, offset}, Transform{offset}, app::Visibility{});
        roots.push_back(root);
        const SceneLoadingSettings::WorldSwitches switches =
            w < settings.per_world.size() ? settings.per_world[w]
                                          : SceneLoadingSettings::WorldSwitches{settings.spawn_lights,
                                                                                settings.spawn_cameras, settings.extra};
        const auto* lights = switches.spawn_lights ? all_lights : nullptr;
        const auto* cameras = switches.spawn_cameras ? all_cameras : nullptr;
        for (uint64_t index = 0; index < assets->geoms.size(); ++index) {
            const GeomRenderAsset& geometry = assets->geoms[index];
            if (geometry.bundles.empty()) continue;
            // The extra switch governs infinite planes only; other geometry is drawn whatever its
            // value.
            if (geometry.infinite_plane && !switches.extra) continue;
            // With several worlds the ground goes to the world's second layer block.
            const uint32_t group =
                geometry.group + (geometry.ground && worlds >= 2 ? velor_pbr::kLayersPerWorld * worlds : 0);
            const auto pose = velorin_hl::model::geometry::GeometryView(*viewer, index).get_pose(rest);
            for (size_t b = 0; b < geometry.bundles.size(); ++b) {
                const GeomMeshBundle& bundle = geometry.bundles[b];
                // The offset is added to the geometry's position before the part is composed onto
                // it, so the offset itself is never rotated.
                const Entity part = world.spawn_with(
                    app::Mesh3d{bundle.mesh},
                    placed_part(Transform{pose.translation + offset, pose.rotation}, bundle.local),
                    app::RenderPlacement{w, group}, app::Visibility{}, SceneMember{root}, SceneGeometry{index},
                    app::SegmentationTag{uint32_t(index)});
                // Only queued here, with the material already chosen for this world; the part gets
                // it when the queue is applied after the loop.
                shader::insert_boxed_material_handle(materials, part, bundle.material.resolve(w));
                if (moves(bundle.local)) world.insert(part, PartOffset{bundle.local.translation, bundle.local.rotation});
                if (batch) {
                    // Carries the geometry's own group, without the ground's shift to the second
                    // layer block that RenderPlacement has.
                    world.insert(part, batch_render::types::BatchableMesh{w, first_mesh[index] + b, geometry.group});
                }
            }
        }
        if (cameras != nullptr && rest_cameras != nullptr) {
            const uint32_t groups[] = {0, 1, 2};
            app::ViewSettings view;
            view.exposure = settings.exposure;
            // ACES only when the scene asks for it; otherwise the view's own default (none).
            if (visuals != nullptr &&
                visuals->visual.tonemapping.method == korvane_scene_descriptor::visuals::ToneMappingMethod::Aces) {
                view.tone_mapping = velor_pbr::ToneMapping::AcesFitted;
            }
            view.layers =
                velor_pbr::calculate_scene_camera_render_layers(groups, w, worlds, velor_pbr::kLayersPerWorld);
            // Stops at the shorter of the two lists, so a camera without a computed pose is not
            // spawned.
            for (uint64_t c = 0; c < cameras->cameras.size() && c < rest_cameras->poses.size(); ++c) {
                const auto& camera = cameras->cameras[c];
                if (camera.orthographic) continue;  // the renderer draws perspective views only
                const auto& pose = rest_cameras->poses[c];
                PerspectiveProjection projection;
                projection.fov = camera.fovy * kRadiansPerDegree;
                // Converted to float before dividing: 640 by 480 gives 1.333, where whole numbers
                // would give 1.
                projection.aspect_ratio = float(settings.camera_width) / float(settings.camera_height);
                // Zero or negative clip distances count as unset and leave the projection's
                // defaults in place.
                if (camera.znear > 0.0f) projection.near = camera.znear;
                if (camera.zfar > 0.0f) projection.far = camera.zfar;
                // SceneCamera keeps the camera's index in the model, so skipping an orthographic
                // one does not renumber those after it.
                const Entity spawned = world.spawn_with(
                    Camera{true, RenderTargetInfo{settings.camera_width, settings.camera_height, 1.0f, std::nullopt}},
                    Transform{pose.position + offset, pose.rotation}, Projection{projection}, view,
                    velor_app::render::Camera3d{}, SceneMember{root}, SceneCamera{c}, taa::TemporalAntiAliasing{});
                if (environment) world.insert(spawned, *environment);
                if (batch) {
                    world.insert(spawned, batch_render::types::BatchableCamera{
                                              settings.camera_width, settings.camera_height, w, c, batch_mode(camera)});
                }
            }
        }
        // The links' entities: the lights ride on them.
        std::vector<Entity> links;
        // Links get entities in every world, even one with its lights switched off or a model that
        // has none. Their order matters, since a light's link number indexes this list directly.
        for (uint64_t l = 0; l < viewer->apparent().links.size(); ++l) {
            const auto pose = viewer->link(l).get_pose(rest);
            links.push_back(
                world.spawn_with(Transform{pose.translation + offset, pose.rotation}, SceneMember{root}, SceneLink{l}));
        }
        if (all_lights == nullptr) continue;
        // The last argument lets only world 0 report refused lights; otherwise the same warning
        // would appear once per world.
        SpawnLightsCommand spawn_lights{
            {}, link_entities_by_name(viewer->apparent(), links), root, settings.shadows, w == 0};
        const velor_pbr::LayerMask layers = settings.lights_in_system_layers
                                                ? velor_pbr::LayerMask{}
                                                : velor_pbr::world_layers(w, worlds, velor_pbr::kLayersPerWorld);
        // Walks all the model's lights rather than the switched list, because a shared light is
        // spawned without asking world 0's switch.
        for (size_t i = 0; i < all_lights->lights.size(); ++i) {
            const auto& light = all_lights->lights[i];
            // A light with no link, or with a link number out of range, rides on the world's root.
            // Root and links both hold the world's offset in their transforms, so the light gets
            // it from either.
            const Entity carrier = light.link && *light.link < links.size() ? links[*light.link] : root;
            // Several worlds share one of each directional light: world 0's, on every world's layers.
            const bool shared = worlds > 1 && is_directional(light.light);
            // With three worlds whose lights are all on, one directional light and one spot light
            // make four entities: the directional one from world 0 and a spot light in each world.
            if (shared ? w != 0 : lights == nullptr) continue;
            if (shared && settings.shadows && light.light.cast_shadows) {
                velor_log::debug(kSceneTarget, fmt::runtime(kSharedLightShadows), light.light.name.value_or("unnamed"));
            }
            auto& groups = spawn_lights.lights;
            // Lights on the same carrier join one group, and groups keep the order in which their
            // carriers first appear.
            auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == carrier; });
            if (group == groups.end()) group = groups.insert(groups.end(), {carrier, {}});
            // An unnamed light is labelled by its index, so the third in the list shows up as #2
            // in a warning.
            group->second.push_back({light.light, shared ? velor_pbr::LayerMask{} : layers,
                                     light.light.name.value_or(fmt::format("#{}", i))});
        }
        spawn_lights.apply(world);
    }
    materials.apply();
    spawn_probes(world, visuals, assets->textures.handles, roots.front());
    // The panorama waits for its prefilter job; the dynamic textures for their writers.
    if (assets->textures.pending_env) {
        world.init_resource<velor_app::render::PendingEnvPrefilter>().entry = assets->textures.pending_env;
    }
    world.insert_resource(DynamicTextureMap{assets->textures.dynamic_textures});
    SceneMeshAssets meshes{assets->unit_meshes, {}, {}};
    for (const GeomRenderAsset& geometry : assets->geoms) {
        // Geometries without variants still get an empty entry, so the index here equals the
        // geometry's. The two tables are filled in step: the same geometry, variant and part
        // numbers find a mesh and its local placement.
        auto& variants = meshes.variants.emplace_back();
        auto& locals = meshes.variant_locals.emplace_back();
        for (const auto& parts : geometry.variants) {
            auto& handles = variants.emplace_back();
            auto& placed = locals.emplace_back();
            for (const GeomMeshBundle& part : parts) {
                handles.push_back(part.mesh);
                placed.push_back(part.local);
            }
        }
    }
    world.insert_resource(std::move(meshes));
    world.insert_resource(std::move(assets->labels));
    // Inserted even when there is neither a skybox nor an environment, so the resource describes
    // this scene in every case.
    SceneSkybox sky;
    if (const auto cube = get_skybox_tex(assets->textures.handles)) {
        sky.skybox =
            velor_app::render::Skybox{*cube,
                                      visuals ? visuals->visual.env_map_intensity
                                              : korvane_scene_descriptor::visuals::Visual{}.env_map_intensity,
                                      cube_turn(m)};
    }
    sky.environment = environment;
    world.insert_resource(std::move(sky));
    // Moves the list out of the assets, which must not be read for it afterwards.
    world.init_resource<velor_app::render::PendingOrmSyntheses>().replace(std::move(assets->pending_orm));
    // Without both environment cubes the scene's ambient light becomes a
    // uniform-colour environment light, over a faint black ambient term.
    const korvane_scene_descriptor::visuals::AmbientLight ambient =
        visuals ? visuals->visual.ambient_light : korvane_scene_descriptor::visuals::AmbientLight{};
    if (environment) {
        world.insert_resource(app::AmbientLight{{ambient.color, ambient.brightness}});
    } else {
        // Inserted only when there are no cubes. Since despawn_all_scenes has removed any earlier
        // config, a scene with cubes does not inherit one.
        world.insert_resource(velor_app::render::SimpleEnvConfig{
            {ambient.color[0], ambient.color[1], ambient.color[2], 1.0f}, ambient.brightness, true});
        world.insert_resource(app::AmbientLight{{{0.0f, 0.0f, 0.0f}, kFallbackAmbientBrightness}});
    }
    return roots;
}

// Defers the spawn until the commands are applied. The closure holds its own copy of this object,
// so the caller's may be gone by then. The roots are not handed back, and a failure shows up only
// in the log.
void SpawnSceneFromModel::queue(velor_app::Commands& commands) const {
    commands.push([spawn = *this](velor_app::World& world) {
        if (auto spawned = spawn.apply(world); !spawned) {
            velor_log::error(kSceneTarget, fmt::runtime(kSpawnFailed), spawned.error());
        }
    });
}

}  // namespace render_toolkit::scene
