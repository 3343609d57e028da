/*
 * Follows a scene switch as a phase number and shows it as a progress panel near the bottom of the
 * display. Load events raise the phase in SceneSwitchProgressState, an update system moves the
 * displayed fraction toward that phase's target and copies the result into
 * SceneSwitchProgressOverlay, and a UI pass system draws the overlay. The update system runs only
 * while the state exists and removes it when the switch is finished. A failed switch never counts
 * as finished, so its message stays until a new switch replaces the state.
 */
#include "dazoduda/scene_progress.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <chrono>
#include <fmt/format.h>
#include <imgui.h>

#include "dazoduda/event.hpp"
#include "render_toolkit/ui/ui_pass.hpp"
#include "velor_app/time.hpp"

namespace dazoduda::scene_progress {

namespace {

// Indexed by phase. Load event stages are cast straight to a phase, so the rows must keep the
// order of the Stage values. The two rows at 0.9 change the text without moving the bar.
constexpr std::array<PhaseInfo, 8> kPhases{{
    {"Loading scene descriptor", 0.045f},
    {"Scene descriptor loaded", 0.18f},
    {"Loading scene assets", 0.225f},
    {"Scene assets loaded", 0.495f},
    {"Compiling scene model", 0.54f},
    {"Scene model compiled", 0.9f},
    {"Preparing scene entities", 0.9f},
    {"Scene ready", 1.0f},
}};
constexpr std::array<float, 4> kFillColor{0.22f, 0.64f, 0.86f, 1.0f};
constexpr std::array<float, 4> kFailedFillColor{0.88f, 0.28f, 0.24f, 1.0f};
// Smallest gap used for the bar's speed. Near the target the bar moves at a steady 0.08 * 3.5 =
// 0.28 per second instead of slowing down without end.
constexpr float kMinSpeed = 0.08f;
constexpr float kApproach = 3.5f;

bool finished(const SceneSwitchProgressState& s) {
    return !s.error && s.phase == kReadyPhase && s.ready_time >= kHideAfterReady;
}

void on_scene_load_event(velor_app::World& world, const event::SceneLoadEvent& event) {
    using Stage = event::SceneLoadEvent::Stage;
    if (event.stage == Stage::LoadStarted) {
        // Starting is deferred, so events sent before the command runs still meet the old state,
        // or none at all.
        world.defer([](velor_app::World& w) { start_scene_switch_operation(w); });
        return;
    }
    SceneSwitchProgressState* state = world.resource_mut<SceneSwitchProgressState>();
    // An error and the ready phase are both final; only a new LoadStarted leaves them.
    if (state == nullptr || state->error || state->phase == kReadyPhase) return;
    if (event.stage == Stage::Failed) {
        state->error = event.message;
        return;
    }
    const auto stage = static_cast<uint8_t>(event.stage);
    // Targets are compared so that a late event can't pull the bar back: in phase 4 (0.54) a stage
    // 3 event (0.495) is ignored. Equal targets pass, which lets phase 6 follow phase 5.
    if (kPhases[stage].target >= kPhases[state->phase].target) state->phase = stage;
}

void sync_overlay(const SceneSwitchProgressState& state, SceneSwitchProgressOverlay& overlay) {
    const float p = std::clamp(state.displayed, 0.0f, 1.0f);
    overlay.fill = p;
    overlay.fill_color = state.error ? kFailedFillColor : kFillColor;
    // Phases 0 to 5 count as loading; the later ones as preparing.
    overlay.title = state.error ? "Scene loading failed" : state.phase <= 5 ? "Loading resources" : "Preparing scene";
    overlay.detail = state.error ? *state.error : std::string(kPhases[state.phase].detail);
    overlay.percent = fmt::format("{:.0f}%", p * 100.0f);
    overlay.shown = !finished(state);
}

}  // namespace

const PhaseInfo& phase_info(uint8_t phase) { return kPhases[std::min<size_t>(phase, kReadyPhase)]; }

// Replaces any earlier state, including a failed one. The bar starts from zero even when a later
// phase is given, and climbs from there.
void start_scene_switch_operation(velor_app::World& world, std::optional<uint8_t> phase) {
    world.insert_resource(SceneSwitchProgressState{std::nullopt, 0.0f, 0.0f, false,
                                                   std::min(phase.value_or(0), kReadyPhase)});
}

void tick_progress_display(SceneSwitchProgressState& s, float dt) {
    if (!s.error && s.phase == kReadyPhase) {
        s.displayed = 1.0f;
        // The first ready tick only starts the timer, so the time before it doesn't count toward
        // the hide delay.
        if (s.ready_timer_running) {
            s.ready_time += dt;
        } else {
            s.ready_time = 0.0f;
            s.ready_timer_running = true;
        }
        return;
    }
    // Also reached after an error, where the bar goes on to the target of the phase that failed.
    const float target = kPhases[s.phase].target;
    if (target > s.displayed) {
        // The speed follows the remaining gap, and the result is capped at the target. From 0.045
        // toward 0.18 with dt 0.1, the step is 0.135 * 3.5 * 0.1 = 0.047, giving about 0.092.
        s.displayed = std::min(s.displayed + std::max(target - s.displayed, kMinSpeed) * kApproach * dt, target);
    }
}

namespace {

ImU32 color(float r, float g, float b, float a) { return ImGui::ColorConvertFloat4ToU32(ImVec4(r, g, b, a)); }

}  // namespace

void draw_progress_overlay(const SceneSwitchProgressOverlay& overlay) {
    if (!overlay.shown) return;
    constexpr float kMargin = 24.0f, kHeight = 68.0f, kPadX = 16.0f, kPadY = 10.0f, kRadius = 8.0f, kGap = 7.0f;
    constexpr float kTrack = 5.0f, kBarRadius = 4.0f;
    ImDrawList* list = ImGui::GetForegroundDrawList();
    ImFont* font = ImGui::GetFont();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // 54% of the display within fixed limits: a 1000 wide display gives 540, a 1920 wide one gives
    // 560.
    const float width = std::clamp(display.x * 0.54f, 320.0f, 560.0f);
    const ImVec2 min((display.x - width) / 2.0f, display.y - kMargin - kHeight);
    const ImVec2 max(min.x + width, min.y + kHeight);
    // The shadow is the same box moved down by 8; it is drawn first so that the panel covers it.
    list->AddRectFilled(ImVec2(min.x, min.y + 8.0f), ImVec2(max.x, max.y + 8.0f), color(0.0f, 0.0f, 0.0f, 0.35f),
                        kRadius);
    list->AddRectFilled(min, max, color(0.03f, 0.05f, 0.06f, 0.88f), kRadius);
    // y runs down the panel: title at 10, bar at 10 + 13 + 7 = 30, detail at 30 + 5 + 7 = 42,
    // which must fit in kHeight.
    float y = min.y + kPadY;
    list->AddText(font, 13.0f, ImVec2(min.x + kPadX, y), color(1.0f, 1.0f, 1.0f, 1.0f), overlay.title.c_str());
    // Measured so that the text can end at the right padding.
    const float percent_width = font->CalcTextSizeA(12.0f, FLT_MAX, 0.0f, overlay.percent.c_str()).x;
    list->AddText(font, 12.0f, ImVec2(max.x - kPadX - percent_width, y), color(0.82f, 0.88f, 0.91f, 1.0f),
                  overlay.percent.c_str());
    y += 13.0f + kGap;
    const float left = min.x + kPadX, right = max.x - kPadX;
    list->AddRectFilled(ImVec2(left, y), ImVec2(right, y + kTrack), color(0.17f, 0.21f, 0.24f, 0.95f), kBarRadius);
    const auto& fill = overlay.fill_color;
    const float filled = left + (right - left) * std::clamp(overlay.fill, 0.0f, 1.0f);
    if (filled > left) {
        list->AddRectFilled(ImVec2(left, y), ImVec2(filled, y + kTrack), color(fill[0], fill[1], fill[2], fill[3]),
                            kBarRadius);
    }
    y += kTrack + kGap;
    list->AddText(font, 11.0f, ImVec2(left, y), color(0.73f, 0.79f, 0.83f, 1.0f), overlay.detail.c_str());
}

void SceneSwitchProgressPlugin::build(velor_app::App& app) {
    velor_app::World& world = app.world();
    world.add_observer<event::SceneLoadEvent>(
        [](velor_app::World& w, const event::SceneLoadEvent& e, auto) { on_scene_load_event(w, e); });
    // A spawned scene is what moves a running switch to ready; a failed one keeps its error.
    world.add_observer<event::SceneSpawnedEvent>([](velor_app::World& w, const event::SceneSpawnedEvent&, auto) {
        SceneSwitchProgressState* state = w.resource_mut<SceneSwitchProgressState>();
        if (state != nullptr && !state->error && state->phase != kReadyPhase) state->phase = kReadyPhase;
    });
    // This run condition is what allows the update system to dereference the state without a null
    // check.
    const auto shown = [](const velor_app::World& w) { return w.has_resource<SceneSwitchProgressState>(); };
    app.add_system(velor_app::schedules::kUpdate, velor_app::kDefaultSet,
                   "dazoduda::scene_progress::tick_progress_display",
                   [](velor_app::SystemContext& c) {
                       const auto* time = c.world.resource<velor_app::Time>();
                       const float dt = time ? std::chrono::duration<float>(time->delta).count() : 0.0f;
                       SceneSwitchProgressState& state = *c.world.resource_mut<SceneSwitchProgressState>();
                       tick_progress_display(state, dt);
                       // The overlay is written before the state is removed, so the last copy has
                       // shown set to false and the draw system, which has no run condition, stops
                       // drawing.
                       sync_overlay(state, c.world.init_resource<SceneSwitchProgressOverlay>());
                       if (finished(state)) c.commands.remove_resource<SceneSwitchProgressState>();
                   },
                   shown);
    app.add_system(render_toolkit::ui::kUiPassSchedule, velor_app::kDefaultSet,
                   "dazoduda::scene_progress::draw_progress_overlay", [](velor_app::SystemContext& c) {
                       if (const auto* overlay = c.world.resource<SceneSwitchProgressOverlay>()) {
                           draw_progress_overlay(*overlay);
                       }
                   });
}

}  // namespace dazoduda::scene_progress
