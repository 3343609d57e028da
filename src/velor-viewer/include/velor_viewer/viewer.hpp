#pragma once
// The interactive viewer: a window with the editor workspace in which one
// model is simulated, with play, pause and single step. launch runs the
// application on the calling thread and returns once it has ended.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "velor_utils/result.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/model.hpp"

namespace velor_viewer::viewer {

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

}  // namespace velor_viewer::viewer
