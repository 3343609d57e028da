/*
 * Splits the beams that raycast sensors cast in one physics step into bounded chunks, and lays out
 * the accumulation buffer for sensors with a scan rate. WorkPlan::build checks each rate, takes
 * from dispatched_phase_steps how much of a scan falls in a step and cuts the work into segments.
 * LidarScanState::make sizes its windows with window_phase_steps, which also bounds the dispatched
 * count from below, so the two counts must change together.
 */
#include "velorin_sensors/low/work_plan.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"
#include "velorin_sensors/builtin/low/raycast.hpp"

namespace velorin_sensors::low::work_plan {

namespace {

using builtin::low::raycast::BeamProvider;
using builtin::low::raycast::RaycastSensor;

constexpr std::string_view kBadRate = "raycast sensor hz must be finite and greater than zero";
constexpr std::string_view kShortPeriod =
    "raycast sensor scan period must be greater than or equal to the physics timestep";

// x must be finite, not negative and within uint64_t, since casting any other float is undefined.
uint64_t ceil_count(float x) { return static_cast<uint64_t>(std::ceil(x)); }

void check_rate(float timestep, float hz) {
    if (!std::isfinite(hz) || !(hz > 0.0f)) velor_utils::fatal(kBadRate);
    // A period equal to the timestep passes; 5 Hz with a 0.25 s step does not, as 0.25 > 0.2.
    if (timestep > 1.0f / hz) velor_utils::fatal(kShortPeriod);
}

// The beams sensor i casts per step.
uint64_t work_per_step(const RaycastSensor& sensor, const BeamProvider& provider, float timestep) {
    if (!sensor.hz) return sensor.beams;
    check_rate(timestep, *sensor.hz);
    return dispatched_phase_steps(timestep, provider.phase_step_count(), *sensor.hz) * provider.beams_per_phase_step();
}

}  // namespace

// 7 phase steps at 2 Hz make 14 per second, so a 0.25 s step covers 3.5, rounded up to 4.
uint64_t phase_steps_per_step(float timestep, uint64_t phase_steps, float hz) {
    if (!(hz > 0.0f)) return 0;
    const float period = 1.0f / hz;
    const float per_second = static_cast<float>(phase_steps) / period;
    return ceil_count(timestep * per_second);
}

uint64_t window_phase_steps(float timestep, uint64_t phase_steps, float hz) {
    const float period = 1.0f / hz;
    const uint64_t k = period > 0.0f ? ceil_count((timestep * static_cast<float>(phase_steps)) / period) : phase_steps;
    return std::min(phase_steps + 1, k + 1);
}

uint64_t dispatched_phase_steps(float timestep, uint64_t phase_steps, float hz) {
    const uint64_t k = phase_steps_per_step(timestep, phase_steps, hz);
    if (k == 0) return 0;
    // Both counts come from the same product taken in a different order, so float rounding can set
    // them apart; the larger one keeps the dispatch from falling below the window.
    return std::min(phase_steps + 1, std::max(k + 1, window_phase_steps(timestep, phase_steps, hz)));
}

WorkPlan WorkPlan::build(std::span<const RaycastSensor> sensors,
                         std::span<const std::unique_ptr<BeamProvider>> providers, float timestep) {
    WorkPlan plan;
    if (sensors.empty()) return plan;
    plan.timestep = timestep;
    uint64_t fill = 0;
    uint64_t chunk_first = 0;
    for (uint64_t i = 0; i < sensors.size(); ++i) {
        const uint64_t work = work_per_step(sensors[i], *providers[i], timestep);
        for (uint64_t covered = 0; covered < work;) {
            // A full chunk is closed only when more work waits, so an exact fit leaves no empty
            // chunk. With a limit of 100, works of 90 and 30 give beam ranges 0-90, 0-10 and
            // 10-30, and chunks over segments [0, 2) and [2, 3).
            if (fill == kMaxChunkBeams) {
                plan.chunks.push_back({chunk_first, plan.segments.size()});
                fill = 0;
                chunk_first = plan.segments.size();
            }
            const uint64_t taken = std::min(kMaxChunkBeams - fill, work - covered);
            plan.segments.push_back({covered, covered + taken, i});
            fill += taken;
            covered += taken;
        }
    }
    if (plan.segments.size() > chunk_first) plan.chunks.push_back({chunk_first, plan.segments.size()});
    return plan;
}

LidarScanState LidarScanState::make(std::span<const RaycastSensor> sensors,
                                    std::span<const std::unique_ptr<BeamProvider>> providers, float timestep) {
    LidarScanState state;
    const bool any_rate = std::any_of(sensors.begin(), sensors.end(), [](const auto& s) { return s.hz.has_value(); });
    if (!any_rate) return state;
    state.progress.assign(sensors.size(), ScanProgress{});
    // Indexed by sensor; those without a rate keep nullopt.
    state.layout.assign(sensors.size(), std::nullopt);
    uint64_t position = 0;
    for (uint64_t i = 0; i < sensors.size(); ++i) {
        const RaycastSensor& sensor = sensors[i];
        if (!sensor.hz) continue;
        const BeamProvider& provider = *providers[i];
        const uint64_t main_length = sensor.beams * sensor.values_per_beam();
        const uint64_t window_length = provider.beams_per_phase_step() * sensor.values_per_beam() *
                                       window_phase_steps(timestep, provider.phase_step_count(), *sensor.hz);
        const ScanLayout layout{position, position + main_length, position + main_length,
                                position + main_length + window_length};
        // The resize must come before the span is taken, as it can move the storage. Earlier
        // sensors keep their values and the new window part stays zero.
        state.accumulation.resize(layout.window_end, 0.0f);
        builtin::low::raycast::clear_lidar_sensor_values(
            std::span<float>(state.accumulation).subspan(layout.main_start, main_length), sensor);
        state.layout[i] = layout;
        position = layout.window_end;
    }
    return state;
}

}  // namespace velorin_sensors::low::work_plan
