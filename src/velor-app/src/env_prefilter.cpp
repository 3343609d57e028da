/*
 * Carries one environment prefilter job from the main world to the render backend. A job pending
 * in the main world raises a modified flag; extraction moves the job and the flag into the render
 * world, and the pass records it once the bind groups, pipelines and images are ready. Until then
 * job and flag stay in place, so the pass tries again on its next run. A job is cleared once it is
 * recorded, unless repeating is on, or when its source fails to load. Helpers build the sampler
 * and the two target cubes.
 */
#include "velor_app/render/env_prefilter.hpp"

#include "velor_app/asset/server.hpp"
#include "velor_log/log.hpp"

namespace velor_app::render {
namespace {

using velor_image::ImageAsset;

void mark_env_prefilter_modified_on_pending(SystemContext& c) {
    const PendingEnvPrefilter* pending = c.world.resource<PendingEnvPrefilter>();
    if (pending && pending->entry) c.world.resource<EnvPrefilterModified>()->flag.mark_modified();
}

// Moves the job rather than copying it, so it is extracted once; a newly arriving job replaces one
// that is still waiting in the render world.
void extract_pending_prefilter(SystemContext& c) {
    PendingEnvPrefilter* main = c.main_world->resource_mut<PendingEnvPrefilter>();
    if (main == nullptr || !main->entry) return;
    c.world.resource_mut<PendingEnvPrefilter>()->entry = std::exchange(main->entry, std::nullopt);
}

// A job whose source can never load would otherwise wait for ever, silently.
void drop_job_with_failed_source(SystemContext& c) {
    PendingEnvPrefilter* pending = c.world.resource_mut<PendingEnvPrefilter>();
    const asset::AssetServer* server = c.main_world->resource<asset::AssetServer>();
    if (pending == nullptr || !pending->entry || server == nullptr) return;
    const asset::UntypedAssetId source = pending->entry->source.untyped_id();
    const asset::LoadStatus status = server->load_state(source);
    if (status.state != asset::LoadState::Failed) return;
    velor_log::warn(kEnvPrefilterTarget, "env_prefilter: dropping the job: its source \"{}\" failed to load: {}",
                    server->path_of(source).value_or("<unnamed>"), status.error);
    pending->entry.reset();
}

void extract_env_prefilter_modified(SystemContext& c) {
    // Can only raise the render world's flag: when the main world has nothing new, a flag still
    // raised for a waiting job is left alone.
    const EnvPrefilterModified* main = c.main_world->resource<EnvPrefilterModified>();
    if (main != nullptr && main->flag.take()) c.world.resource<EnvPrefilterModified>()->flag.mark_modified();
}

void prepare_env_prefilter_bind_groups(SystemContext& c) {
    const PendingEnvPrefilter* pending = c.world.resource<PendingEnvPrefilter>();
    if (pending && pending->entry) c.commands.insert_resource(EnvPrefilterBindGroups{env_prefilter_sampler()});
}

void env_prefilter_pass(SystemContext& c) {
    const ModifiedFlag& flag = c.world.resource<EnvPrefilterModified>()->flag;
    if (!flag.raised()) return;
    PendingEnvPrefilter* pending = c.world.resource_mut<PendingEnvPrefilter>();
    // A raised flag without a job occurs after startup, since build() creates the main flag
    // raised, and after a job was dropped. Lowering it ends the retries.
    if (pending == nullptr || !pending->entry) {
        flag.lower();
        return;
    }
    const RenderBackendRef* backend = c.world.resource<RenderBackendRef>();
    if (!c.world.has_resource<EnvPrefilterBindGroups>() || backend == nullptr || !backend->backend) return;
    for (std::string_view pipeline : kEnvPrefilterPipelines) {
        if (!backend->backend->pipeline_ready(pipeline)) return;
    }
    const PendingEnvEntry job = *pending->entry;
    for (const ImageHandle* image : {&job.source, &job.diffuse, &job.specular}) {
        if (!backend->backend->image_prepared(image->untyped_id())) return;
    }
    backend->backend->record_env_prefilter(job);
    // Repeating leaves both entry and flag in place, so the next run records the same job again;
    // otherwise both are cleared together.
    if (c.world.resource<EnvPrefilterSettings>()->repeat_every_frame) return;
    pending->entry.reset();
    flag.lower();
    velor_log::info(kEnvPrefilterTarget, "{}", kProcessedEntry);
}

ImageAsset cube_target(uint32_t side, uint32_t levels, bool zero_filled) {
    ImageAsset image;
    image.width = image.height = side;
    image.layers = 6;
    image.mip_levels = levels;
    image.format = velor_image::TextureFormat::Rgba16Float;
    image.usages = velor_image::usage::kCopyDst | velor_image::usage::kTextureBinding |
                   velor_image::usage::kStorageBinding;
    image.cube_view = true;
    image.asset_usage = velor_image::AssetUsage::RenderOnly;
    image.data_present = zero_filled;
    // Covers level 0 of the six faces. For side 16 at 8 bytes a texel that is 16 * 16 * 8 = 2048
    // bytes a face, 12288 in all.
    if (zero_filled) image.bytes.assign(velor_image::level_bytes(image.format, side, side) * 6, 0);
    return image;
}

}  // namespace

velor_image::Sampler env_prefilter_sampler() {
    velor_image::Sampler sampler;
    sampler.is_default = false;
    sampler.address_u = sampler.address_v = sampler.address_w = velor_image::AddressMode::ClampToEdge;
    sampler.mag = sampler.min = sampler.mip = velor_image::FilterMode::Linear;
    sampler.lod_min = 0.0f;
    // The specular target's level indices end at 4, so this upper bound cuts none of them off.
    sampler.lod_max = 32.0f;
    sampler.anisotropy = 1;
    return sampler;
}

ImageAsset prefilter_diffuse_target() { return cube_target(16, 1, true); }
// Five levels, with sides 256, 128, 64, 32 and 16; no bytes are supplied, so data_present is
// false.
ImageAsset prefilter_specular_target() { return cube_target(256, 5, false); }

void EnvPrefilterPlugin::build(App& app) {
    app.world().insert_resource(EnvPrefilterModified{ModifiedFlag(true)});
    app.world().insert_resource(EnvPrefilterSettings{});
    app.add_system(schedules::kPostUpdate, kDefaultSet,
                   "render_toolkit::env_prefilter::mark_env_prefilter_modified_on_pending",
                   mark_env_prefilter_modified_on_pending);
}

void EnvPrefilterPlugin::finish(App& app) {
    SubApp* render = app.render();
    if (render == nullptr) return;
    World& world = render->world();
    world.init_resource<PendingEnvPrefilter>();
    // Keeps a flag that is already present. A new one starts lowered, because the raise comes from
    // the main world during extraction.
    if (!world.has_resource<EnvPrefilterModified>()) world.insert_resource(EnvPrefilterModified{ModifiedFlag(false)});
    world.init_resource<EnvPrefilterSettings>();
    // Registration order matters within the set: the job must arrive before its source is checked,
    // so that a job with a failed source is dropped in the same extraction.
    render->add_system(schedules::kExtract, kDefaultSet, "render_toolkit::env_prefilter::extract_pending_prefilter",
                       extract_pending_prefilter);
    render->add_system(schedules::kExtract, kDefaultSet, "render_toolkit::env_prefilter::drop_job_with_failed_source",
                       drop_job_with_failed_source);
    render->add_system(schedules::kExtract, kDefaultSet,
                       "render_toolkit::env_prefilter::extract_env_prefilter_modified", extract_env_prefilter_modified);
    render->add_system(schedules::kRender, render_sets::kPrepareBindGroups,
                       "render_toolkit::env_prefilter::prepare_env_prefilter_bind_groups",
                       prepare_env_prefilter_bind_groups);
    render->add_system(schedules::kCore3d, core3d_sets::kBeforePrepass,
                       "render_toolkit::env_prefilter::env_prefilter_pass", env_prefilter_pass);
}

}  // namespace velor_app::render
