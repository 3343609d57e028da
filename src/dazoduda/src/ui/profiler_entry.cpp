/*
 * Adds the profiler window to the add-panel menu through two callbacks, one that reads its open
 * flag and one that sets it, both on the ProfilerConfig resource.
 */
#include "dazoduda/ui/profiler_entry.hpp"

#include "korvane_editor/add_panel.hpp"
#include "korvane_profiler/runtime_state.hpp"
#include "render_toolkit/ui/profiler.hpp"

namespace dazoduda::ui::profiler_entry {

// Empty means there is no usable profiler window, which differs from false, a window that exists
// but is closed.
std::optional<bool> state(const velor_app::World& world) {
    // The panel's plug-in keeps its histories in DrawCache; without the switch it draws nothing.
    if (!korvane_profiler::runtime_state::PROFILER().enabled) return std::nullopt;
    if (world.resource<render_toolkit::ui::DrawCache>() == nullptr) return std::nullopt;
    const auto* config = world.resource<render_toolkit::ui::ProfilerConfig>();
    if (config == nullptr) return std::nullopt;
    return config->open;
}

// Does nothing when the config resource is absent.
void set_open(velor_app::World& world, bool open) {
    if (auto* config = world.resource_mut<render_toolkit::ui::ProfilerConfig>()) config->open = open;
}

void register_entry(velor_app::App& app) {
    korvane_editor::add_panel::register_add_window(app, kLabel, state, set_open);
}

}  // namespace dazoduda::ui::profiler_entry
