#include "dazoduda/ui/display_mode.hpp"

#include <string>

#include <fmt/format.h>

namespace dazoduda::ui::camera {

namespace {

// The status the switch would leave; absent means the default.
modes::CameraRenderModeStatus current(const modes::CameraRenderModeStatus* status) {
    return status != nullptr ? *status : modes::CameraRenderModeStatus{modes::kResolvePlain, modes::kModeColor};
}

}  // namespace

std::string_view display_mode_name(const modes::CameraRenderModeStatus* status) {
    const modes::CameraRenderModeStatus now = current(status);
    for (const DisplayModeEntry& entry : kDisplayModes) {
        if (entry.resolve_key == now.resolve_key && entry.mode == now.mode) return entry.name;
    }
    return kUnknownDisplayMode;
}

std::string display_mode_label(const modes::CameraRenderModeStatus* status) {
    return fmt::format("Display Mode: {}", display_mode_name(status));
}

std::optional<DisplayModeEntry> display_mode_switch(size_t picked, const modes::CameraRenderModeStatus* status) {
    if (picked >= kDisplayModes.size()) return std::nullopt;
    const DisplayModeEntry& entry = kDisplayModes[picked];
    const modes::CameraRenderModeStatus now = current(status);
    if (entry.resolve_key == now.resolve_key && entry.mode == now.mode) return std::nullopt;
    return entry;
}

}  // namespace dazoduda::ui::camera
