/*
 * Packs separate roughness and metallic textures into one image once their sources are available.
 * While entries are pending, each update tries them all: one with a waiting source is kept for the
 * next run, and the others leave the list, whether packed, failed or without a target. The result
 * overwrites the image behind the target's existing handle, so holders of that handle need no
 * change. On failure the placeholder there stays.
 */
#include "velor_app/render/orm_synthesis.hpp"

#include "velor_app/asset/plugin.hpp"
#include "velor_image/orm.hpp"
#include "velor_log/log.hpp"

namespace velor_app::render {
namespace {

using velor_image::ImageAsset;

enum class SourceState : uint8_t { Waiting, Ready, Failed };

// An image in the store is ready whoever put it there; otherwise the server's load state decides.
SourceState source_state(const World& world, const ImageHandle& source, std::string& error) {
    if (world.resource<asset::Assets<ImageAsset>>()->contains(source.id())) return SourceState::Ready;
    const asset::AssetServer* server = world.resource<asset::AssetServer>();
    // Without a server there is no failure to learn of, so the entry waits for the image to appear
    // in the store.
    if (server == nullptr) return SourceState::Waiting;
    const asset::LoadStatus status = server->load_state(source);
    if (status.state != asset::LoadState::Failed) return SourceState::Waiting;
    error = status.error;
    return SourceState::Failed;
}

// True when the entry is done with (packed, failed or orphaned).
bool process(World& world, const PendingOrmEntry& entry) {
    auto& images = *world.resource_mut<asset::Assets<ImageAsset>>();
    if (!images.contains(entry.target.id())) return true;
    for (const std::optional<ImageHandle>* source : {&entry.roughness, &entry.metallic}) {
        // Either map may be absent; it is then passed to the packing step as null.
        if (!*source) continue;
        std::string error;
        switch (source_state(world, **source, error)) {
            // Returns at the first waiting source, so a failed metallic map goes unreported until
            // roughness is ready.
            case SourceState::Waiting: return false;
            case SourceState::Failed:
                velor_log::warn(kOrmTarget, "ORM source texture failed to load, keeping placeholder: {}", error);
                return true;
            case SourceState::Ready: break;
        }
    }
    const ImageAsset* roughness = entry.roughness ? images.get(entry.roughness->id()) : nullptr;
    const ImageAsset* metallic = entry.metallic ? images.get(entry.metallic->id()) : nullptr;
    auto packed = velor_image::synthesize_orm(roughness, metallic);
    if (!packed) {
        velor_log::warn(kOrmTarget, "ORM synthesis failed, keeping placeholder: {}", packed.error());
        return true;
    }
    *images.get_mut(entry.target.id()) = std::move(*packed);
    return true;
}

}  // namespace

bool orm_syntheses_pending(const World& world) {
    const PendingOrmSyntheses* pending = world.resource<PendingOrmSyntheses>();
    // As the run condition, this also covers process_pending_orm_syntheses, which dereferences the
    // resource without a check.
    return pending != nullptr && !pending->entries.empty();
}

void process_pending_orm_syntheses(SystemContext& c) {
    PendingOrmSyntheses& pending = *c.world.resource_mut<PendingOrmSyntheses>();
    std::vector<PendingOrmEntry> kept;
    for (PendingOrmEntry& entry : pending.entries) {
        if (!process(c.world, entry)) kept.push_back(std::move(entry));
    }
    // Entries still waiting keep their relative order.
    c.world.resource_mut<PendingOrmSyntheses>()->entries = std::move(kept);
}

void OrmSynthesisPlugin::build(App& app) {
    asset::init_asset<ImageAsset>(app);
    app.world().init_resource<PendingOrmSyntheses>();
    app.add_system(schedules::kUpdate, kDefaultSet, "render::orm::process_pending_orm_syntheses",
                   process_pending_orm_syntheses, orm_syntheses_pending);
}

}  // namespace velor_app::render
