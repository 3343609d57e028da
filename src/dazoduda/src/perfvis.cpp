/*
 * Finds the constraint islands whose solve time exceeds a threshold and shows them as wire boxes
 * and as a table. A hotkey sets a request in PerfVisSettings; the kPostMultibodyUpdate system
 * consumes it, fills IslandPerfReport, pauses the run and rebuilds IslandOutlines from that
 * report. The window in the UI pass reads the same report and can refill it or send the camera to
 * an island. Closing the window clears show_window, which also stops the outlines.
 */
#include "dazoduda/perfvis.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include "dazoduda/ui/shortcut.hpp"
#include "dazoduda/update.hpp"
#include "korvane_editor/editor.hpp"
#include "render_toolkit/driver/camera_aids.hpp"
#include "render_toolkit/gizmos.hpp"
#include "render_toolkit/input.hpp"
#include "render_toolkit/ui/ui_pass.hpp"
#include "velor_log/log.hpp"
#include "velorin/simulator/velorin.hpp"
#include "velorin_core/algorithm/impulse_method/islanded/island_bounds.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/pipeline/constraints/reports.hpp"

namespace dazoduda::perfvis {

namespace {
constexpr std::string_view kLogTarget = "dazoduda::perfvis";

// Without an Editor resource this is false, so the hotkey then does nothing and an analysis leaves
// the pause state alone.
bool running(const velor_app::World& world) {
    const auto* editor = world.resource<korvane_editor::Editor>();
    return editor != nullptr && editor->play_state == korvane_editor::PlayState::Playing && !editor->paused;
}
}  // namespace

// Looks at the first instance only and keeps the islands in the order of the solver's report,
// unsorted. The result is also empty when there is no model, instance or report, so an empty list
// does not prove that the islands were cheap.
std::vector<IslandPerf> analysis_bad_perf_islands(const velorin::simulator::Velorin& sim, double threshold_ms) {
    std::vector<IslandPerf> out;
    if (sim.model() == nullptr || sim.instances().empty()) return out;
    const auto& data = sim.instances()[0].data;
    const auto* report = data.try_get<velorin_core::pipeline::constraints::SolveConstraintsReport>();
    if (report == nullptr) {
        velor_log::warn(kLogTarget, "{}", kNoReport);
        return out;
    }
    const auto& poses = data.get<velorin_core::data::kinematics::GlobalTransforms>().transforms;
    for (uint64_t i = 0; i < report->islands.size(); ++i) {
        const auto& island = report->islands[i];
        // Seconds and nanoseconds are joined as a double and scaled: 0 s and 2500000 ns give
        // 0.0025 s, so 2.5 ms. An island must cost more than the threshold; one that equals it is
        // skipped.
        const double cost_ms =
            (static_cast<double>(island.solve_time.seconds) + island.solve_time.nanoseconds / 1e9) * 1000.0;
        if (threshold_ms >= cost_ms) continue;
        const auto box = velorin_core::algorithm::impulse_method::islanded::compute_aabb(island, *sim.model(), poses);
        IslandPerf perf;
        for (size_t a = 0; a < 3; ++a) {
            perf.bounds_min[a] = box.min[a];
            perf.bounds_max[a] = box.max[a];
        }
        perf.cost_ms = cost_ms;
        perf.articulations = island.num_articulations;
        perf.dof_vel = island.num_dofs;
        perf.island = i;
        perf.constraints = island.num_unilateral + island.num_equality;
        out.push_back(perf);
    }
    return out;
}

// The order must match the headers and widths in show_perfvis_window, which pairs them by
// position. The cost gets three decimals, so 2.5 becomes 2.500.
std::array<std::string, 5> island_row(const IslandPerf& island) {
    return {fmt::format("{}", island.island), fmt::format("{:.3f}", island.cost_ms),
            fmt::format("{}", island.articulations), fmt::format("{}", island.dof_vel),
            fmt::format("{}", island.constraints)};
}

void handle_hotkey(velor_app::World& world) {
    const auto* keys = world.resource<render_toolkit::Keys>();
    auto* settings = world.resource<PerfVisSettings>();
    if (keys == nullptr || settings == nullptr) return;
    if (ui::left_control_chord(*keys, render_toolkit::KeyCode::P) && running(world)) {
        auto& s = *world.resource_mut<PerfVisSettings>();
        s.show_window = true;
        s.analysis_requested = true;
    }
}

void update_perf_report(velor_app::World& world) {
    auto* settings = world.resource_mut<PerfVisSettings>();
    const auto* sim = world.resource<velorin::simulator::Velorin>();
    if (settings == nullptr || sim == nullptr || !settings->show_window || !settings->analysis_requested) return;
    world.init_resource<IslandPerfReport>().islands = analysis_bad_perf_islands(*sim, settings->cost_threshold_ms);
    // Clearing the request makes this a single analysis; otherwise the report would be recomputed
    // on the next update.
    settings->analysis_requested = false;
    // The analysed step stays on screen.
    if (running(world)) korvane_editor::editor::EditorApp::invert_pause_state(world);
}

void update_perception_visualization(velor_app::World& world) {
    IslandOutlines& outlines = world.init_resource<IslandOutlines>();
    // Cleared before the early return, so a closed window or a missing report leaves no old boxes
    // behind.
    outlines.boxes.clear();
    const auto* settings = world.resource<PerfVisSettings>();
    const auto* report = world.resource<IslandPerfReport>();
    if (settings == nullptr || report == nullptr || !settings->show_window) return;
    for (const IslandPerf& island : report->islands) {
        IslandOutline box;
        for (size_t a = 0; a < 3; ++a) {
            box.min[a] = island.bounds_min[a] - kOutlineMargin;
            box.max[a] = island.bounds_max[a] + kOutlineMargin;
        }
        outlines.boxes.push_back(box);
    }
    // Drawn as wire boxes through the frame's debug shapes.
    auto* gizmos = outlines.boxes.empty() ? nullptr : world.resource_mut<render_toolkit::Gizmos>();
    if (gizmos == nullptr) return;
    for (const IslandOutline& box : outlines.boxes) {
        const korvane_math::Vec3 min{{box.min[0], box.min[1], box.min[2]}};
        const korvane_math::Vec3 max{{box.max[0], box.max[1], box.max[2]}};
        // The cuboid takes a centre and half extents: min 1 and max 3 on an axis give centre 2 and
        // half extent 1.
        gizmos->cuboid({0.5f * (min + max), korvane_math::Quat::identity(), 0.5f * (max - min), box.srgba});
    }
}

void show_perfvis_window(velor_app::World& world) {
    auto* settings = world.resource_mut<PerfVisSettings>();
    if (settings == nullptr || !settings->show_window) return;
    IslandPerfReport& report = world.init_resource<IslandPerfReport>();
    bool open = true;
    ImGui::SetNextWindowSize(ImVec2(600.0f, 400.0f), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Performance Analysis", &open)) {
        ImGui::TextUnformatted("Expensive constraint islands detected:");
        ImGui::Separator();
        ImGui::TextUnformatted("Cost Threshold (ms):");
        ImGui::SameLine();
        float threshold = static_cast<float>(settings->cost_threshold_ms);
        ImGui::SetNextItemWidth(200.0f);
        // The value is rounded to tenths to agree with the one decimal shown: 1.26 gives 12.6,
        // then 13, then 1.3. A new threshold does not filter the present list; it applies at the
        // next analysis.
        if (ImGui::SliderFloat("##threshold", &threshold, 0.1f, 10.0f, "%.1f", ImGuiSliderFlags_AlwaysClamp)) {
            settings->cost_threshold_ms = std::round(threshold * 10.0f) / 10.0;
        }
        ImGui::SameLine();
        if (ImGui::Button("Re-detect")) {
            if (const auto* sim = world.resource<velorin::simulator::Velorin>()) {
                // Runs at once on the current state and, unlike the hotkey path, neither needs the
                // editor to be playing nor pauses it.
                report.islands = analysis_bad_perf_islands(*sim, settings->cost_threshold_ms);
            }
        }
        ImGui::Separator();
        if (report.islands.empty()) {
            ImGui::TextUnformatted(kNoIslands.data());
        } else {
            ImGui::BeginChild("islands");
            constexpr float widths[] = {80.0f, 100.0f, 100.0f, 80.0f, 80.0f};
            constexpr const char* headers[] = {"Island", "Cost (ms)", "Articulations", "DOF Vel", "Constraints"};
            // x adds up the widths, so the columns start at 0, 80, 180, 280 and 360 and the button
            // column at 440. The first column skips SameLine, which would pull it up onto the
            // previous line.
            float x = 0.0f;
            for (size_t c = 0; c < 5; ++c) {
                if (c > 0) ImGui::SameLine(x);
                ImGui::TextUnformatted(headers[c]);
                x += widths[c];
            }
            ImGui::SameLine(x);
            ImGui::TextUnformatted("Ops");
            ImGui::Separator();
            for (const IslandPerf& island : report.islands) {
                const auto row = island_row(island);
                x = 0.0f;
                for (size_t c = 0; c < 5; ++c) {
                    if (c > 0) ImGui::SameLine(x);
                    ImGui::TextUnformatted(row[c].c_str());
                    x += widths[c];
                }
                ImGui::SameLine(x);
                // The buttons share the label Focus, so the island index is pushed to give them
                // distinct ImGui ids.
                ImGui::PushID(static_cast<int>(island.island));
                if (ImGui::Button("Focus")) {
                    korvane_math::Vec3 centre{{(island.bounds_min[0] + island.bounds_max[0]) / 2.0f,
                                               (island.bounds_min[1] + island.bounds_max[1]) / 2.0f,
                                               (island.bounds_min[2] + island.bounds_max[2]) / 2.0f}};
                    world.defer([focus = render_toolkit::driver::CameraAutoFocus{centre, 1.0f}](velor_app::World& w) {
                        focus.apply(w);
                    });
                }
                ImGui::PopID();
                ImGui::Separator();
            }
            ImGui::EndChild();
        }
    }
    // ImGui needs End even when Begin returned false, as for a collapsed window, so it stays
    // outside the if.
    ImGui::End();
    if (!open) settings->show_window = false;
}

void PerfVisPlugin::build(velor_app::App& app) {
    app.world().init_resource<PerfVisSettings>();
    app.world().init_resource<IslandPerfReport>();
    app.add_system(velor_app::schedules::kUpdate, velor_app::kDefaultSet, "dazoduda::perfvis::handle_hotkey",
                   [](velor_app::SystemContext& c) { handle_hotkey(c.world); });
    app.add_system(update::kPostMultibodyUpdate, velor_app::kDefaultSet, "dazoduda::perfvis::update_perf_report",
                   [](velor_app::SystemContext& c) {
                       update_perf_report(c.world);
                       // Follows the report in the same system, so the outlines are built from the
                       // islands just written.
                       update_perception_visualization(c.world);
                   });
    app.add_system(render_toolkit::ui::kUiPassSchedule, velor_app::kDefaultSet,
                   "dazoduda::perfvis::show_perfvis_window",
                   [](velor_app::SystemContext& c) { show_perfvis_window(c.world); });
}

}  // namespace dazoduda::perfvis
