#pragma once
// The progress panel of a scene load or switch: the stage follows the
// scene-loading events and the spawn, the bar moves smoothly towards the
// stage's target and never back, the panel hides 0.45 s after the scene is
// ready, and a failure stays shown with its message until the next start.
// The panel is a record, drawn over the viewport in the interface pass.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velor_app/app.hpp"

namespace dazoduda::scene_progress {

inline constexpr uint8_t kReadyPhase = 7;
inline constexpr uint8_t kSpawnPhase = 6;
inline constexpr float kHideAfterReady = 0.45f;

// Present only while an operation is shown.
struct SceneSwitchProgressState {
    std::optional<std::string> error;  // once set, the operation is failed
    float displayed = 0.0f;            // 0 ... 1
    float ready_time = 0.0f;           // seconds in phase 7
    bool ready_timer_running = false;
    uint8_t phase = 0;
};

// What the panel shows.
struct SceneSwitchProgressOverlay {
    std::string title;
    std::string detail;
    std::string percent;  // "45%"
    float fill = 0.0f;    // the bar's width, 0 ... 1
    std::array<float, 4> fill_color{0.22f, 0.64f, 0.86f, 1.0f};  // sRGB with alpha
    bool shown = false;
};

struct PhaseInfo {
    std::string_view detail;
    float target;
};
const PhaseInfo& phase_info(uint8_t phase);

void start_scene_switch_operation(velor_app::World& world, std::optional<uint8_t> phase = std::nullopt);

// Draws a shown overlay on the user interface's foreground: the panel
// centred at the bottom of the display, its title, percentage, bar and detail.
void draw_progress_overlay(const SceneSwitchProgressOverlay& overlay);

// One frame of the display chain with a frame time of dt seconds.
void tick_progress_display(SceneSwitchProgressState& state, float dt);

class SceneSwitchProgressPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "dazoduda::scene_progress::SceneSwitchProgressPlugin"; }
    void build(velor_app::App& app) override;
};

}  // namespace dazoduda::scene_progress
