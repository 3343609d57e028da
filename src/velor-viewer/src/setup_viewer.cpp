// The viewer's one-shot set-up: the file explorer rooted at ./assets with
// the scene-file filters, and the profiler panel's metric groups.

#include <fmt/format.h>

#include <filesystem>

#include "korvane_editor/file_explorer.hpp"
#include "render_toolkit/ui/profiler.hpp"
#include "velor_viewer/viewer.hpp"

namespace velor_viewer::viewer {

namespace {

render_toolkit::ui::GroupConfig group(std::string name, std::set<std::string> metrics, bool e_notation) {
    render_toolkit::ui::GroupConfig config;
    config.name = std::move(name);
    config.selected = std::move(metrics);
    config.decimals = 2;
    config.e_notation = e_notation;
    return config;
}

}  // namespace

velor_utils::Result<void, std::string> setup_viewer(velor_app::World& world) {
    auto& profiler = world.insert_resource(render_toolkit::ui::ProfilerConfig{});
    profiler.groups = {group("Perf", {"sim_step"}, false), group("Coverage", {"residual_e", "residual_n"}, true),
                       group("Iterations", {"iter"}, false),
                       group("Profiler3", {"broad_phase", "collision_detector"}, false)};

    auto& explorer = world.init_resource<korvane_editor::file_explorer::FileExplorer>();
    // The tree is built with the filters held now; the scene-file filters apply from the next rebuild.
    const auto set = explorer.set_root("./assets");
    for (const char* extension : {"xml", "urdf", "json"}) explorer.add_extension_filter(extension);
    if (!set) return velor_utils::error(fmt::format("{}: {}", kExplorerFailed, set.error()));
    return {};
}

}  // namespace velor_viewer::viewer
