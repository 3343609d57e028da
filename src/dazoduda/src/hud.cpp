/*
 * Keeps a text overlay at the bottom left of the display with the first simulation instance's step
 * count, step cost and solver iterations, plus the frame rate when an FpsCounter resource exists.
 * One entity is spawned after startup to hold the string, the update system rewrites that string,
 * and the UI pass only reads and draws it. The systems meet in the HudText component alone, so
 * formatting stays in one place and drawing can work on a const world.
 */
#include "dazoduda/hud.hpp"

#include <imgui.h>

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "dazoduda/app.hpp"
#include "render_toolkit/ui/ui_pass.hpp"
#include "velor_app/time.hpp"
#include "velor_log/log.hpp"
#include "velorin/plugins/frame.hpp"
#include "velorin/simulator/velorin.hpp"
#include "velorin_core/pipeline/constraints/reports.hpp"

namespace dazoduda::hud {

namespace {
constexpr std::string_view kLogTarget = "dazoduda::hud";
}

// Rounds down and clamps to the uint32_t range: 60 frames in 1.01 s give 59. Zero seconds yield
// infinity for a non-zero count, which becomes the maximum, while 0/0 is NaN and becomes 0.
uint32_t saturating_rate(uint64_t frames, float seconds) {
    const float quotient = static_cast<float>(frames) / seconds;
    if (std::isnan(quotient) || quotient <= 0.0f) return 0;
    // The bound is 2^32, the first value that no longer fits; converting it to uint32_t would be
    // undefined, so it has to be caught before the cast.
    if (quotient >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(std::floor(quotient));
}

void FpsCounter::tick(float delta_seconds) {
    elapsed += delta_seconds;
    ++frames;
    // The rate is an average over a whole block of kFramesPerRate frames; fps keeps its previous
    // value until the next block is full.
    if (frames >= kFramesPerRate) {
        fps = saturating_rate(frames, elapsed);
        frames = 0;
        elapsed = 0.0f;
    }
}

std::string simulation_block(const velorin::simulator::Velorin& sim) {
    if (sim.instances().empty()) return "";
    const auto& data = sim.instances()[0].data;
    const auto* frame = data.try_get<velorin::plugins::frame::FrameData>();
    if (frame == nullptr) return "-";
    // Without a solver report these zeros are printed, and the step lines still appear.
    uint64_t max_u = 0, max_e = 0;
    float mean_u = 0.0f, mean_e = 0.0f;
    if (const auto* report = data.try_get<velorin_core::pipeline::constraints::SolveConstraintsReport>()) {
        max_u = report->max_unilateral_iterations;
        max_e = report->max_equality_iterations;
        mean_u = report->mean_unilateral_iterations;
        mean_e = report->mean_equality_iterations;
    }
    return fmt::format("nsteps: {}\nstep: {:.3f} ms\niter_u: {}/{:.2f}\niter_e: {}/{:.2f}\n            ",
                       frame->frame_count, frame->mean_cost * 1000.0f, max_u, mean_u, max_e, mean_e);
}

std::string hud_text(const velorin::simulator::Velorin& sim, const FpsCounter* counter) {
    if (counter == nullptr) return simulation_block(sim);
    return fmt::format("FPS: {}\n{}", counter->fps, simulation_block(sim));
}

void generate_hud_text(velor_app::World& world) {
    const auto cameras = world.with<app::UiCamera>();
    if (cameras.empty()) {
        velor_log::error(kLogTarget, "{}", kNoCamera);
        // Without a UI camera the application is asked to exit with code 1, and no HUD entity is
        // spawned.
        world.insert_resource(velor_app::AppExit{1, std::string(kNoCamera)});
        return;
    }
    world.spawn_with(HudText{std::string(kInitialText), cameras.front()}, Hud{});
}

void update_hud(velor_app::World& world) {
    const auto* sim = world.resource<velorin::simulator::Velorin>();
    const auto* time = world.resource<velor_app::Time>();
    if (sim == nullptr || time == nullptr) {
        velor_log::error(kLogTarget, "dazoduda::hud::update_hud needs Velorin and Time");
        return;
    }
    FpsCounter* counter = world.resource_mut<FpsCounter>();
    // Ticking comes before the text is built, so a rate completed in this frame is shown at once.
    // Without a counter the text is the simulation block alone.
    if (counter != nullptr) counter->tick(std::chrono::duration<float>(time->delta).count());
    const std::string text = hud_text(*sim, counter);
    for (const velor_app::Entity e : world.with<Hud, HudText>()) world.get_mut<HudText>(e)->content = text;
}

void draw_hud(const velor_app::World& world) {
    ImFont* font = ImGui::GetFont();
    ImDrawList* list = ImGui::GetForegroundDrawList();
    const float height_of_display = ImGui::GetIO().DisplaySize.y;
    for (const velor_app::Entity e : world.with<Hud, HudText>()) {
        const std::string& text = world.get<HudText>(e)->content;
        const ImVec2 size = font->CalcTextSizeA(kFontSize, FLT_MAX, 0.0f, text.c_str());
        // AddText takes the top left corner, so the measured height is subtracted: the bottom edge
        // stays put and extra lines grow upwards.
        list->AddText(font, kFontSize, ImVec2(kLeftOffset, height_of_display - kBottomOffset - size.y),
                      ImGui::GetColorU32(ImGuiCol_Text), text.c_str());
    }
}

void HudViewPlugin::build(velor_app::App& app) {
    app.add_system(velor_app::schedules::kPostStartup, velor_app::kDefaultSet, "dazoduda::hud::generate_hud_text",
                   [](velor_app::SystemContext& c) { generate_hud_text(c.world); });
    app.add_system(velor_app::schedules::kUpdate, velor_app::kDefaultSet, "dazoduda::hud::update_hud",
                   [](velor_app::SystemContext& c) { update_hud(c.world); });
    app.add_system(render_toolkit::ui::kUiPassSchedule, velor_app::kDefaultSet, "dazoduda::hud::draw_hud",
                   [](velor_app::SystemContext& c) { draw_hud(c.world); });
    if (fps_counter_) app.world().init_resource<FpsCounter>();
}

}  // namespace dazoduda::hud
