#pragma once
// The render configuration a spawn writes into the toolkit's VisualConfig:
// geometry groups 0 to 2 shown, the fade-out range at the model's far view
// distance, the near range unless the model turns the near clip off, and the
// effects the model asks for and the spawn's settings allow (SSGI at a
// resolution the window can afford; ambient occlusion at Ultra quality and
// the default surface thickness, and not beside SSGI), and the model's shadow-map sizes
// (ShadowMapSizes). Once the visuals exist the cameras' layers (batched
// cameras' too) follow the group mask and every SSGI component the settings.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "dazoduda/io.hpp"
#include "render_toolkit/ssgi/ssgi_settings.hpp"
#include "velor_app/ecs/world.hpp"
#include "velorin_core/model/model.hpp"

namespace dazoduda::visual {

inline constexpr std::string_view kWindowSizeAtLoad = "primary window size at scene load: {}";
inline constexpr std::string_view kSsgiDowngraded =
    "ssgi: auto-downgrading resolution_scale {} -> {} at scene load for {} render pixels";
inline constexpr std::string_view kSsgiEffective = "ssgi: scene load effective resolution_scale {} for window {}";

// The primary window's physical size, each side at least 1; none without exactly one primary window.
std::optional<std::pair<uint32_t, uint32_t>> primary_window_size(const velor_app::World& world);

// Before the visuals are spawned.
void write_visual_config(velor_app::World& world, const velorin_core::model::Model& model,
                         const io::SceneLoadingSettings& settings);

// After the visuals are spawned: the cameras' render layers from the group
// mask, and the SSGI settings into every SSGI component when SSGI is on.
void apply_visual_config(velor_app::World& world);

// The settings into every SSGI component, keeping the target and viewport the
// render world writes.
void copy_ssgi_settings(velor_app::World& world, const render_toolkit::ssgi::ScreenSpaceGlobalIllumination& settings);

}  // namespace dazoduda::visual
