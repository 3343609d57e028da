#pragma once
// The interactive viewer: a window with the editor workspace in which one
// model is simulated, with play, pause and single step, a file explorer on
// ./assets and a help button. launch runs the application on the calling
// thread and returns once it has ended.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velor_app/app.hpp"
#include "velor_utils/result.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/model.hpp"

namespace velorin::simulator {
class Velorin;
}  // namespace velorin::simulator

namespace velor_viewer::viewer {

inline constexpr std::string_view kLogTarget = "velor_viewer::viewer";
inline constexpr std::string_view kSyncing = "Syncing managed data to scene using WorldData flow";
inline constexpr std::string_view kApplying = "Applying {} WorldData instances";
inline constexpr std::string_view kSyncFailed = "Failed to sync managed data: {}";
inline constexpr std::string_view kSynced = "Successfully synced managed data using UI flow";
inline constexpr std::string_view kNoModel = "No physics model loaded in Velorin";
inline constexpr std::string_view kUpdatedInstance = "Updated Data for instance #{}";
inline constexpr std::string_view kTooFewInstances = "Tried to update instance #{} but only {} instances exist";
inline constexpr std::string_view kDataUpdated = "Data updated in Velorin, visuals will sync automatically";
inline constexpr std::string_view kExplorerFailed = "Failed to set file explorer directory";
inline constexpr std::string_view kAppFailed = "the viewer ended with exit code {}";
inline constexpr std::string_view kLoadingTitle = "Loading scene";
inline constexpr std::string_view kLoadingHint = "Switching scenes may take a few seconds in the browser.";
inline constexpr std::string_view kGuideFailed = "Failed to open web viewer guide: {}";
inline constexpr std::string_view kEditorParamsInvalid = "editor control system params should be valid";

// World states to apply after the first scene spawn, the i-th to instance i.
struct ManagedViewerSyncData {
    std::vector<velorin_core::data::InstanceState> worlds;
};

struct ViewerOptions {
    std::optional<ManagedViewerSyncData> sync_data;
    std::optional<velorin_core::model::Model> model;  // absent: no scene
    bool play = false;
    bool second_editor_switch = false;
    std::function<void()> on_frame;  // the host's per-frame hook, if any
};

velor_utils::Result<void, std::string> launch(ViewerOptions options);

// The initial model waiting for its spawn, and whether the overlay shows.
struct ViewerLoadingOverlay {
    std::optional<velorin_core::model::Model> pending_model;
    bool skip_frame = false;  // the overlay is drawn at least once before the spawn starts
    bool visible = false;
};

// Every frame: after one skipped frame, the pending model's spawn is queued.
void queue_pending_initial_scene(velor_app::World& world, velor_app::Commands& commands);
// Every GUI pass: the dimmed screen and the loading panel while visible or while a scene loads.
void draw_loading_overlay(velor_app::World& world);

// The file explorer on ./assets with the scene-file filters, and the profiler's groups.
velor_utils::Result<void, std::string> setup_viewer(velor_app::World& world);

// States copied over the simulator's instances, in order; the viewer's model identity is kept.
velor_utils::Result<void, std::string> apply_world_data(std::vector<velorin_core::data::InstanceState> states,
                                                        velorin::simulator::Velorin& simulator);

}  // namespace velor_viewer::viewer
