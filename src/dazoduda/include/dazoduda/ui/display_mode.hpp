#pragma once
// What the free camera renders, as the viewport toolbar's display-mode menu
// offers it: each entry a resolve key and a mode of the camera switch, and
// the toolbar item whose menu queues the switch.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "korvane_editor/viewport/viewport_toolbar.hpp"
#include "render_toolkit/render_utils/camera_modes.hpp"

namespace dazoduda::ui::camera {

struct DisplayModeEntry {
    std::string_view name;
    uint8_t resolve_key;
    uint8_t mode;
};

namespace modes = render_toolkit::render_utils;
inline constexpr std::array<DisplayModeEntry, 4> kDisplayModes{{
    {"Default", modes::kResolvePlain, modes::kModeColor},
    {"Segmentation Colorful", modes::kResolveColorful, modes::kModeSegmentation},
    {"Segmentation", modes::kResolvePlain, modes::kModeSegmentation},
    {"Depth", modes::kResolvePlain, modes::kModeDepth},
}};
inline constexpr std::string_view kUnknownDisplayMode = "Display Mode";
inline constexpr std::string_view kDisplayModeOnlyFree = "Display Mode is available for the Free camera";

// "Default" without a status, the entry's name, or "Display Mode" for a combination not offered.
std::string_view display_mode_name(const modes::CameraRenderModeStatus* status);
// "Display Mode: {}".
std::string display_mode_label(const modes::CameraRenderModeStatus* status);
// The switch to make when entry `picked` is chosen; none when it is the current one.
std::optional<DisplayModeEntry> display_mode_switch(size_t picked, const modes::CameraRenderModeStatus* status);

inline constexpr float kDisplayModeWidth = 280.0f;

// Shown for a viewport on the system camera; a chosen entry other than the
// current one queues SwitchCameraRenderModeCmd, applied at the next flush.
class DisplayModeToolbarItem final : public korvane_editor::viewport::ViewportToolbarItem {
public:
    std::string_view id() const override { return "display.mode"; }
    bool is_applicable(velor_app::Entity view, std::optional<velor_app::Entity> camera,
                       const velor_app::World& world) const override;
    float width() const override { return kDisplayModeWidth; }
    void draw(korvane_editor::view::ViewId id, velor_app::Entity view, velor_app::World& world) override;
};

}  // namespace dazoduda::ui::camera
