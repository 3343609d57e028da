// The viewer's host: settings for an interactive session, the model opened
// at start-up, and the host's world state copied over the freshly spawned
// instance 0 (a copy: nothing flows back to the host).

#include "velor_viewer/viewer.hpp"

#include <memory>
#include <utility>

#include "dazoduda/app.hpp"
#include "velor_log/log.hpp"
#include "velorin/simulator/velorin.hpp"

namespace velor_viewer::viewer {

namespace {

inline constexpr std::string_view kLogTarget = "velor_viewer::viewer";

class ViewerApp final : public dazoduda::app::AppDelegate {
public:
    ViewerApp(std::optional<ManagedViewerSyncData> sync_data, std::function<void()> on_frame)
        : sync_data_(std::move(sync_data)), on_frame_(std::move(on_frame)) {}

    void configure_app(velor_app::App&) override {}
    void setup(velor_app::World&) override {}

    void on_scene_spawned(dazoduda::app::SceneSpawnedContext& context) override {
        if (!sync_data_) return;
        ManagedViewerSyncData taken = std::move(*sync_data_);
        sync_data_.reset();
        auto& instances = context.sim.instances_mut();
        if (taken.worlds.size() > instances.size()) {
            velor_log::warn(kLogTarget, "{} world states for {} instances: the rest are dropped", taken.worlds.size(),
                            instances.size());
        }
        for (size_t i = 0; i < taken.worlds.size() && i < instances.size(); ++i) {
            // The state is the host's; the model copy it is stepped with is the viewer's.
            const auto uid = instances[i].data.model_uid;
            instances[i].data = std::move(taken.worlds[i]);
            instances[i].data.model_uid = uid;
        }
    }

    void on_update(velor_app::World&) override {
        if (on_frame_) on_frame_();
    }
    void on_panic(velor_app::World&) override {}

private:
    std::optional<ManagedViewerSyncData> sync_data_;
    std::function<void()> on_frame_;
};

}  // namespace

velor_utils::Result<void, std::string> launch(ViewerOptions options) {
    dazoduda::app::AppSettings settings = dazoduda::app::AppSettings::interactive_viewer(options.play);
    settings.layout_option = options.second_editor_switch;
    if (options.model) settings.setup_scene.scene = std::move(*options.model);
    dazoduda::DazodUda{std::move(settings),
                       std::make_unique<ViewerApp>(std::move(options.sync_data), std::move(options.on_frame))}
        .run();
    return {};
}

}  // namespace velor_viewer::viewer
