#pragma once
// The asset plug-in: the asset server over a reader, finished loads moved in
// at the start of every frame; and the per-type registration that frees
// dropped assets at the end of every frame.

#include <memory>
#include <string_view>

#include "velor_app/app.hpp"
#include "velor_app/asset/server.hpp"

namespace velor_app::asset {

class AssetPlugin final : public Plugin {
public:
    // Without settings documents no `<path>.meta` is looked for beside an asset.
    explicit AssetPlugin(std::shared_ptr<AssetReader> reader, bool read_settings_documents = true)
        : reader_(std::move(reader)), read_settings_documents_(read_settings_documents) {}
    std::string_view name() const override { return "velor_app::asset::AssetPlugin"; }
    void build(App& app) override;

private:
    std::shared_ptr<AssetReader> reader_;
    bool read_settings_documents_;
};

// Marks an asset type whose per-frame systems are in place.
template <class A>
struct AssetRegistration {};

template <class A>
void init_asset(App& app) {
    if (app.world().has_resource<AssetRegistration<A>>()) return;
    app.world().insert_resource(AssetRegistration<A>{});
    app.world().init_resource<Assets<A>>();
    app.add_system(schedules::kFirst, kDefaultSet, "velor_app::asset::update_asset_events",
                   [](SystemContext& c) { c.world.resource_mut<Assets<A>>()->events().update(); });
    app.add_system(schedules::kLast, kDefaultSet, "velor_app::asset::track_drops",
                   [](SystemContext& c) { c.world.resource_mut<Assets<A>>()->track_drops(); });
}

}  // namespace velor_app::asset
