#pragma once
// The client's options for its service: fixed at start, with the two live
// switches (the left panel, lidar points) sent again whenever they change.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>
#include <optional>
#include <string_view>

#include "korvane_editor/view/view.hpp"
#include "velor_log/log.hpp"
#include "velor_render/command.hpp"
#include "velor_render/framework/system.hpp"

namespace velor_render::options {

struct AppOptions {
    static constexpr std::string_view kTypePath = "velor_render::options::AppOptions";

    velor_log::Level log_level = velor_log::Level::Warn;
    std::optional<uint32_t> fps;
    std::optional<korvane_editor::view::ViewerLayout> layout;  // none: the service's default layout
    bool headless = false;
    bool left_panel_visible = false;
    std::array<bool, 2> viewer_switches{false, false};
    bool enable_render_diagnostics = false;
    bool vsync = true;
    bool export_enabled = false;
    bool batch_enabled = false;
    bool lidar_points_visible = false;

    // Reveals or hides the service's views "Scenes" and "Gizmos".
    static void apply_sync(AppOptions options, ServiceWorld& world);
};

// Service (windowed): the default layout's two left-column views, which the
// left-panel switch shows or hides; none with a layout of the client's.
struct LeftPanelViews {
    static constexpr std::string_view kTypePath = "velor_render::options::LeftPanelViews";
    std::vector<korvane_editor::view::ViewId> views;  // Scenes, Gizmos
};

class TrackedOptionsSyncSystem final : public framework::system::ClientSystem {
public:
    static constexpr std::string_view kTypePath = "velor_render::options::TrackedOptionsSyncSystem";
    void flush(framework::state::ClientStateRegistry& states, std::vector<command::SyncCommandBox>& out) override;
};

}  // namespace velor_render::options
