// The viewer's host: settings for an interactive session, the delegate that
// opens the model behind the loading overlay, and the host's world states
// copied over the freshly spawned instances (a copy: nothing flows back).

#include "velor_viewer/viewer.hpp"

#include <fmt/format.h>

#include <memory>
#include <utility>

#include "dazoduda/app.hpp"
#include "korvane_editor/editor.hpp"
#include "korvane_editor/toolbar.hpp"
#include "render_toolkit/ui/ui_pass.hpp"
#include "velor_log/log.hpp"
#include "velor_utils/fatal.hpp"
#include "velor_viewer/toolbar.hpp"
#include "velorin/simulator/velorin.hpp"

namespace velor_viewer::viewer {

namespace {

// The states and the model are one-shot: each is moved out and its optional reset at first use, so
// later callbacks find nothing left to apply. The order is config_app, which creates the overlay
// resource, then setup, which hands the model to it, then on_scene_spawned, which hides it and
// applies the host's states.
class ViewerApp final : public dazoduda::app::AppDelegate {
public:
    ViewerApp(std::optional<ManagedViewerSyncData> sync_data, std::optional<velorin_core::model::Model> model,
              std::function<void()> on_frame)
        : sync_data_(std::move(sync_data)), model_(std::move(model)), on_frame_(std::move(on_frame)) {}

    void config_app(velor_app::App& app) override {
        // setup treats a missing overlay as fatal when there is a model, so the resource has to be
        // created here.
        app.world().init_resource<ViewerLoadingOverlay>();
        app.add_system(velor_app::schedules::kUpdate, velor_app::kDefaultSet,
                       "velor_viewer::viewer::queue_pending_initial_scene",
                       [](velor_app::SystemContext& c) { queue_pending_initial_scene(c.world, c.commands); });
        app.add_system(render_toolkit::ui::kUiPassSchedule, velor_app::kDefaultSet,
                       "velor_viewer::viewer::draw_loading_overlay",
                       [](velor_app::SystemContext& c) { draw_loading_overlay(c.world); });
        korvane_editor::toolbar::register_editor_toolbar_item<ViewerToolbarButtons>(app);
    }

    void setup(velor_app::World& world) override {
        // A failed set-up is only logged; the model below is still queued for opening.
        if (auto set_up = setup_viewer(world); !set_up) velor_log::error(kLogTarget, "{}", set_up.error());
        if (!model_) return;
        auto* overlay = world.resource_mut<ViewerLoadingOverlay>();
        if (overlay == nullptr) velor_utils::fatal("Resource does not exist: velor_viewer::viewer::ViewerLoadingOverlay");
        overlay->pending_model = std::move(*model_);
        // A moved-from optional still reports a value, so only the reset makes model_ empty.
        model_.reset();
        // The first update only clears this flag and the second queues the spawn, which leaves a
        // frame for the overlay to be drawn before loading starts.
        overlay->skip_frame = true;
        overlay->visible = true;
    }

    void on_scene_spawned(dazoduda::app::SceneSpawnedContext& context) override {
        // This comes before the sync_data_ test so that the overlay also goes away when the host
        // gave no states.
        if (auto* overlay = context.world.resource_mut<ViewerLoadingOverlay>()) overlay->visible = false;
        if (!sync_data_) return;
        ManagedViewerSyncData taken = std::move(*sync_data_);
        // Cleared before the states are applied: a later spawn does not write the old host states
        // again, and a failed attempt is not repeated.
        sync_data_.reset();
        velor_log::info(kLogTarget, fmt::runtime(kSyncing));
        // The count is logged before the next statement moves the vector away.
        velor_log::debug(kLogTarget, fmt::runtime(kApplying), taken.worlds.size());
        if (auto applied = apply_world_data(std::move(taken.worlds), context.sim); !applied) {
            velor_log::error(kLogTarget, fmt::runtime(kSyncFailed), applied.error());
            return;
        }
        velor_log::info(kLogTarget, fmt::runtime(kSynced));
    }

    void on_update(velor_app::World&) override {
        // The callback is optional, and calling an empty std::function would throw.
        if (on_frame_) on_frame_();
    }

    // The simulation stays paused in the editor after the core reported a failure.
    void on_panic(velor_app::World& world) override {
        // This command buffer is local to the call, so apply has to come after stop_play and
        // before the function returns.
        velor_app::Commands commands(world);
        auto params = korvane_editor::editor::EditorAppCtrlParams::from_world(world, commands);
        if (!params) velor_utils::fatal(kEditorParamsInvalid);
        params->stop_play();
        commands.apply();
    }

private:
    std::optional<ManagedViewerSyncData> sync_data_;
    std::optional<velorin_core::model::Model> model_;
    std::function<void()> on_frame_;
};

}  // namespace

// States and instances are paired by index. With three states and two instances, states 0 and 1
// are applied and state 2 only gives a warning; with one state and two instances, instance 1 keeps
// its data. Neither case is an error; only a simulator without a model is.
velor_utils::Result<void, std::string> apply_world_data(std::vector<velorin_core::data::InstanceState> states,
                                                        velorin::simulator::Velorin& simulator) {
    if (simulator.model() == nullptr) return velor_utils::error(std::string(kNoModel));
    auto& instances = simulator.instances_mut();
    for (size_t i = 0; i < states.size(); ++i) {
        if (i >= instances.size()) {
            velor_log::warn(kLogTarget, fmt::runtime(kTooFewInstances), i, instances.size());
            // Going on instead of stopping gives each surplus state its own warning.
            continue;
        }
        // The state is the host's; the model copy it is stepped with is the viewer's.
        const auto uid = instances[i].data.model_uid;
        // The assignment replaces the whole state, model_uid included, so the uid has to be read
        // before it and put back after it.
        instances[i].data = std::move(states[i]);
        instances[i].data.model_uid = uid;
        velor_log::debug(kLogTarget, fmt::runtime(kUpdatedInstance), i);
    }
    // Run once, after all the replacements, so that what is derived from the positions matches the
    // new states.
    simulator.forward_kinematics();
    velor_log::info(kLogTarget, fmt::runtime(kDataUpdated));
    return {};
}

// The options are taken by value and their contents moved into the delegate. The call returns only
// when the application's run ends.
velor_utils::Result<void, std::string> launch(ViewerOptions options) {
    dazoduda::app::AppSettings settings = dazoduda::app::AppSettings::interactive_viewer(options.play);
    settings.layout_option = options.second_editor_switch;
    const velor_app::AppExit exit =
        dazoduda::DazodUda{std::move(settings),
                           std::make_unique<ViewerApp>(std::move(options.sync_data), std::move(options.model),
                                                       std::move(options.on_frame))}
            .run();
    // A viewer that never opened (no window system, no GPU) is not a window the user closed.
    if (!exit.success()) {
        // The application's own reason is preferred; the text with the exit code is used only when
        // that reason is empty.
        return velor_utils::error(exit.reason.empty() ? fmt::format(fmt::runtime(kAppFailed), exit.code) : exit.reason);
    }
    return {};
}

}  // namespace velor_viewer::viewer
