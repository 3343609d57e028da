#pragma once
// The client's options for its service: fixed at start, with the two live
// switches (the left panel, lidar points) sent again whenever they change.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "velor_log/log.hpp"
#include "velor_render/command.hpp"
#include "velor_render/framework/system.hpp"

namespace velor_render::options {

// A workspace layout the host materialises; shared, never copied deeply.
struct WorkspaceLayout {
    virtual ~WorkspaceLayout() = default;
};

struct CustomLayout {
    std::shared_ptr<const WorkspaceLayout> tree;
    uint8_t flag = 0;
};

struct AppOptions {
    static constexpr std::string_view kTypePath = "velor_render::options::AppOptions";

    velor_log::Level log_level = velor_log::Level::Warn;
    std::optional<uint32_t> fps;
    std::optional<CustomLayout> layout;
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

// The service's view switches the options command writes (the host shows or hides the views).
struct ViewVisibility {
    static constexpr std::string_view kTypePath = "velor_render::options::ViewVisibility";
    static constexpr std::array<std::string_view, 2> kTitles{"Scenes", "Gizmos"};
    std::array<bool, 2> visible{false, false};
};

class TrackedOptionsSyncSystem final : public framework::system::ClientSystem {
public:
    static constexpr std::string_view kTypePath = "velor_render::options::TrackedOptionsSyncSystem";
    void flush(framework::state::ClientStateRegistry& states, std::vector<command::SyncCommandBox>& out) override;
};

}  // namespace velor_render::options
