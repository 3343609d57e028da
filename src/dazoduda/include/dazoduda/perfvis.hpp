#pragma once
// Finding slow constraint islands: left Control + P while the simulation
// runs takes the last step's per-island solve times, pauses, and lists the
// islands above a cost threshold in the "Performance Analysis" window, with
// their outlines and a button that focuses the camera on each.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velor_app/app.hpp"

namespace velorin::simulator {
class Velorin;
}

namespace dazoduda::perfvis {

inline constexpr std::string_view kNoReport = "No SolveConstraintsReport found for performance analysis";
inline constexpr std::string_view kNoIslands = "No expensive islands found (all below threshold)";
inline constexpr float kOutlineMargin = 0.1f;
inline constexpr std::array<float, 4> kOutlineColor{1.0f, 0.0f, 0.0f, 0.8f};  // sRGBA

struct PerfVisSettings {
    double cost_threshold_ms = 1.0;
    bool show_window = false;
    bool analysis_requested = false;
};

struct IslandPerf {
    std::array<float, 3> bounds_min{}, bounds_max{};
    double cost_ms = 0.0;
    uint64_t articulations = 0;
    uint64_t dof_vel = 0;
    uint64_t island = 0;
    uint64_t constraints = 0;
};

struct IslandPerfReport {
    std::vector<IslandPerf> islands;
};

// A wire box to draw around an island, grown by the margin on every axis.
struct IslandOutline {
    std::array<float, 3> min{}, max{};
    std::array<float, 4> srgba = kOutlineColor;
};
// What the debug drawing shows this frame; empty while the window is closed.
struct IslandOutlines {
    std::vector<IslandOutline> boxes;
};

// World 0's islands whose solve took longer than the threshold, in report order.
std::vector<IslandPerf> analysis_bad_perf_islands(const velorin::simulator::Velorin& sim, double threshold_ms);

// The table row of one island: index, cost with three decimals, articulations, dofs, constraints.
std::array<std::string, 5> island_row(const IslandPerf& island);

// The systems, callable directly (the plug-in schedules them).
void handle_hotkey(velor_app::World& world);
void update_perf_report(velor_app::World& world);
void update_perception_visualization(velor_app::World& world);
void show_perfvis_window(velor_app::World& world);

class PerfVisPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "dazoduda::perfvis::PerfVisPlugin"; }
    void build(velor_app::App& app) override;
};

}  // namespace dazoduda::perfvis
