/*
 * Lights cameras that have no environment map of their own with two cubes rendered from a single
 * configured color. The main world tags such cameras, creates the cubes once and raises a modified
 * flag when the configuration changes. Extraction copies the configuration and handles and passes
 * the flag on; the render world then keeps a uniform buffer and bind group in step with the color
 * while the light is enabled, and the pass records the cubes. The flag stays raised until that has
 * happened, so missing pipelines or images only delay the work.
 */
#include "velor_app/render/simple_env.hpp"

#include "velor_app/asset/assets.hpp"
#include "velor_app/asset/plugin.hpp"

namespace velor_app::render {
namespace {

using velor_image::ImageAsset;

void mark_simple_env_modified_on_config_change(SystemContext& c) {
    if (c.resource_added_or_changed<SimpleEnvConfig>()) c.world.resource<SimpleEnvModified>()->flag.mark_modified();
}

void prepare_simple_env_textures(SystemContext& c) {
    const SimpleEnvConfig* config = c.world.resource<SimpleEnvConfig>();
    if (config == nullptr || !config->enabled) {
        // Only cameras carrying the SimpleEnvLight marker are stripped; an EnvironmentMapLight
        // that came from elsewhere has no marker and is left alone.
        for (const Entity camera : c.world.with<Camera3d, SimpleEnvLight, EnvironmentMapLight>()) {
            c.commands.remove<EnvironmentMapLight>(camera, "the simple environment light");
            c.commands.remove<SimpleEnvLight>(camera, "the simple environment light marker");
        }
        return;
    }
    SimpleEnvResources resources;
    if (const SimpleEnvResources* made = c.world.resource<SimpleEnvResources>()) {
        resources = *made;
    } else {
        auto& images = c.world.init_resource<asset::Assets<ImageAsset>>();
        resources = {images.add(simple_env_diffuse_cube()), images.add(simple_env_specular_cube())};
        // The resource appears only when the commands are applied, so the local copy serves the
        // rest of this run.
        c.commands.insert_resource(resources);
    }
    for (const Entity camera : c.world.with<Camera3d, SimpleEnvLight, EnvironmentMapLight>()) {
        // Follows intensity changes on cameras lit in an earlier run; those lit below receive the
        // value at insertion.
        c.world.get_mut<EnvironmentMapLight>(camera)->intensity = config->intensity;
    }
    for (const Entity camera : c.world.with<Camera3d>()) {
        // An existing map wins, whether it was set by this system or elsewhere, which also keeps a
        // later run from inserting again.
        if (c.world.has<EnvironmentMapLight>(camera)) continue;
        c.commands.insert(camera, EnvironmentMapLight{resources.diffuse, resources.specular, config->intensity});
        c.commands.insert(camera, SimpleEnvLight{});
    }
}

void extract_simple_env_modified(SystemContext& c) {
    const SimpleEnvModified* main = c.main_world->resource<SimpleEnvModified>();
    // Raises but never lowers the render world's flag, so a request the pass has not yet met is
    // not lost when nothing new arrives.
    if (main != nullptr && main->flag.take()) c.world.resource<SimpleEnvModified>()->flag.mark_modified();
}

void extract_simple_env_settings(SystemContext& c) {
    const SimpleEnvConfig* main = c.main_world->resource<SimpleEnvConfig>();
    // Inserted at every extraction, so removing the main world's configuration returns the render
    // world to the defaults.
    c.world.insert_resource(main ? *main : SimpleEnvConfig{});
}

void extract_simple_env_resources(SystemContext& c) {
    const SimpleEnvResources* main = c.main_world->resource<SimpleEnvResources>();
    // Placeholders stand in until the main world has made its cubes; the pass recognizes their id
    // and does not draw.
    c.world.insert_resource(main ? *main : simple_env_placeholders());
}

void prepare_simple_env_uniform(SystemContext& c) {
    const SimpleEnvConfig& config = *c.world.resource<SimpleEnvConfig>();
    if (!config.enabled) return;
    const SimpleEnvUniformBuffer* buffer = c.world.resource<SimpleEnvUniformBuffer>();
    // Inserted only for a new color: replacing it on every run would count as a change and make
    // the bind group below be rebuilt each time.
    if (buffer == nullptr || buffer->color != config.color) c.commands.insert_resource(SimpleEnvUniformBuffer{config.color});
}

void prepare_simple_env_bind_group(SystemContext& c) {
    const SimpleEnvConfig& config = *c.world.resource<SimpleEnvConfig>();
    const SimpleEnvUniformBuffer* buffer = c.world.resource<SimpleEnvUniformBuffer>();
    if (!config.enabled || buffer == nullptr) return;
    if (!c.resource_added_or_changed<SimpleEnvUniformBuffer>() && c.world.has_resource<SimpleEnvBindGroup>()) return;
    c.commands.insert_resource(SimpleEnvBindGroup{buffer->color});
}

void simple_env_pass(SystemContext& c) {
    const ModifiedFlag& flag = c.world.resource<SimpleEnvModified>()->flag;
    const SimpleEnvResources* resources = c.world.resource<SimpleEnvResources>();
    const SimpleEnvBindGroup* bind_group = c.world.resource<SimpleEnvBindGroup>();
    const RenderBackendRef* backend = c.world.resource<RenderBackendRef>();
    if (!flag.raised() || resources == nullptr || bind_group == nullptr || backend == nullptr || !backend->backend) return;
    // Placeholders are never written: only the two cubes the main world made.
    const asset::AssetKey placeholder = simple_env_placeholders().diffuse.id().key;
    // Both placeholder handles share one id, so a single key serves to test the two cubes.
    if (resources->diffuse.id().key == placeholder || resources->specular.id().key == placeholder) return;
    for (std::string_view pipeline : kSimpleEnvPipelines) {
        if (!backend->backend->pipeline_ready(pipeline)) return;
    }
    if (!backend->backend->image_prepared(resources->diffuse.untyped_id()) ||
        !backend->backend->image_prepared(resources->specular.untyped_id())) {
        return;
    }
    backend->backend->record_simple_env(resources->diffuse.untyped_id(), resources->specular.untyped_id(),
                                        bind_group->color);
    flag.lower();
}

ImageAsset cube(uint32_t side, uint32_t levels, bool zeros) {
    ImageAsset image;
    image.width = image.height = side;
    image.layers = 6;
    image.mip_levels = levels;
    image.format = velor_image::TextureFormat::Rgba16Float;
    image.usages = velor_image::usage::kTextureBinding | velor_image::usage::kRenderAttachment;
    image.cube_view = true;
    image.data_present = zeros;
    // Level 0 of the six faces: for side 32 at 8 bytes a texel, 32 * 32 * 8 = 8192 bytes a face
    // and 49152 in all.
    if (zeros) image.bytes.assign(velor_image::level_bytes(image.format, side, side) * 6, 0);
    return image;
}

}  // namespace

SimpleEnvResources simple_env_placeholders() {
    const ImageHandle placeholder{asset::AssetId<ImageAsset>{asset::kDefaultImageUuid}};
    return {placeholder, placeholder};
}

ImageAsset simple_env_diffuse_cube() { return cube(32, 1, true); }
// Five levels with sides 64, 32, 16, 8 and 4, without initial bytes.
ImageAsset simple_env_specular_cube() { return cube(64, 5, false); }

void SimpleEnvPlugin::build(App& app) {
    asset::init_asset<ImageAsset>(app);
    // Raised from the start so that the first extraction asks the render world for a pass even
    // without a detected change.
    app.world().insert_resource(SimpleEnvModified{ModifiedFlag(true)});
    app.add_system(schedules::kPostUpdate, kDefaultSet, "render::simple_env::mark_simple_env_modified_on_config_change",
                   mark_simple_env_modified_on_config_change);
    app.add_system(schedules::kPostUpdate, kDefaultSet, "render::simple_env::prepare_simple_env_textures",
                   prepare_simple_env_textures);
}

void SimpleEnvPlugin::finish(App& app) {
    SubApp* render = app.render();
    if (render == nullptr) return;
    World& world = render->world();
    if (!world.has_resource<SimpleEnvModified>()) world.insert_resource(SimpleEnvModified{ModifiedFlag(false)});
    world.init_resource<SimpleEnvConfig>();
    if (!world.has_resource<SimpleEnvResources>()) world.insert_resource(simple_env_placeholders());
    render->add_system(schedules::kExtract, kDefaultSet, "render::simple_env::extract_simple_env_modified",
                       extract_simple_env_modified);
    render->add_system(schedules::kExtract, kDefaultSet, "render::simple_env::extract_simple_env_settings",
                       extract_simple_env_settings);
    render->add_system(schedules::kExtract, kDefaultSet, "render::simple_env::extract_simple_env_resources",
                       extract_simple_env_resources);
    // The bind group is made from the buffer inserted here, so its set has to come after this one
    // for a new color to reach it in the same run.
    render->add_system(schedules::kRender, render_sets::kPrepareResources,
                       "render::simple_env::prepare_simple_env_uniform", prepare_simple_env_uniform);
    render->add_system(schedules::kRender, render_sets::kPrepareBindGroups,
                       "render::simple_env::prepare_simple_env_bind_group", prepare_simple_env_bind_group);
    render->add_system(schedules::kCore3d, core3d_sets::kBeforePrepass, "render::simple_env::simple_env_pass",
                       simple_env_pass);
}

}  // namespace velor_app::render
