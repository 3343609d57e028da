#pragma once
// The core plug-in group that makes an application into the viewer: the
// scene, simulation, loading and display plug-ins in a fixed order, and
// unless headless the GUI group (the editor's playback state in its start
// state, then the Gui slot). Plug-ins of other libraries join through the
// group's slots (see MultibodyPlugins::extra).

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "korvane_editor/view/view.hpp"
#include "velor_app/app.hpp"

namespace dazoduda::plugins {

// The GUI group: the editor workspace with its layout, the viewer's views,
// toolbar items and camera bindings, the log, profiler and file panels.
struct MultibodyGuiPlugins {
    std::optional<korvane_editor::view::ViewerLayout> layout;  // absent: the group's default layout
    bool editor_toolbar = true;
    bool layout_option = false;
    bool start_in_editor = true;  // false: start playing with continuous updates
    bool ui_profiler = true;
    bool simulation_log = false;

    static constexpr std::string_view kName = "dazoduda::ui::MultibodyGuiPlugins";
    static constexpr size_t kLogCapacity = 100;
    // The members in the order they are added.
    std::vector<std::unique_ptr<velor_app::Plugin>> build() const;
};

// Inserts the simulator and the camera selection when absent, observes
// keyframe requests, and adds the native file drop unless switched off.
class MultibodyScenePlugin final : public velor_app::Plugin {
public:
    explicit MultibodyScenePlugin(bool no_file_drop) : no_file_drop_(no_file_drop) {}
    std::string_view name() const override { return "dazoduda::scene::MultibodyScenePlugin"; }
    void build(velor_app::App& app) override;
    bool no_file_drop() const { return no_file_drop_; }

private:
    bool no_file_drop_;
};

struct MultibodyPlugins {
    std::optional<MultibodyGuiPlugins> gui;  // absent when headless
    bool no_file_drop = false;
    bool headless = false;
    bool fps_counter = false;
    bool body_drag = false;
    bool panic_analyzer = false;
    bool selection_highlight = true;
    bool perf_analysis = false;
    bool buffer_export = false;
    bool batch_render = false;

    // Where the members of other libraries join, each a factory of plug-ins
    // added at its place in the group's order.
    enum class Slot : uint8_t { Render, Gui };
    struct Extra {
        Slot slot;
        std::function<std::vector<std::unique_ptr<velor_app::Plugin>>(const MultibodyPlugins&)> make;
    };
    std::vector<Extra> extra;

    static constexpr std::string_view kName = "dazoduda::MultibodyPlugins";
    // The members in the order they are added.
    std::vector<std::unique_ptr<velor_app::Plugin>> build() const;
    void add_to(velor_app::App& app) const;
};

}  // namespace dazoduda::plugins
