#pragma once
// The profiler window in the pane menu, after the panels: offered while the
// profiler panel is installed (its switch on and its plug-in added), opened
// and closed there as a panel is shown and hidden.

#include <optional>
#include <string_view>

#include "velor_app/app.hpp"

namespace dazoduda::ui::profiler_entry {

inline constexpr std::string_view kLabel = "Profiler";

// Whether the window is open, or nothing while the app has no profiler panel.
std::optional<bool> state(const velor_app::World& world);
void set_open(velor_app::World& world, bool open);

void register_entry(velor_app::App& app);

}  // namespace dazoduda::ui::profiler_entry
