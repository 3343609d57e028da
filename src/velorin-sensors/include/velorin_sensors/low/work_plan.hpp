#pragma once
// The lidar work of one step split into chunks of at most 1024 beams for the
// worker pool, and the per-world scan state of lidars with a rate.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "velorin_core/data/any_data.hpp"

namespace velorin_sensors::builtin::low::raycast {
struct RaycastSensor;
class BeamProvider;
}  // namespace velorin_sensors::builtin::low::raycast

namespace velorin_sensors::low::work_plan {

inline constexpr uint64_t kMaxChunkBeams = 1024;

// Phase steps a rate lidar casts per step, K = ⌈dt·(S / T)⌉, and the phase
// steps its accumulation window holds, min(S + 1, K′ + 1) with
// K′ = ⌈(dt·S) / T⌉; T = 1/hz, all in float. The two groupings can differ.
uint64_t phase_steps_per_step(float timestep, uint64_t phase_steps, float hz);
uint64_t window_phase_steps(float timestep, uint64_t phase_steps, float hz);
// Phase steps dispatched per step: one more than either count, since the
// floors of a scan's schedule can make one step due for one more phase step
// than the average; never more than a scan and the next scan's first step.
uint64_t dispatched_phase_steps(float timestep, uint64_t phase_steps, float hz);

struct Segment {
    uint64_t first_beam = 0;
    uint64_t end_beam = 0;
    uint64_t sensor = 0;
    bool operator==(const Segment&) const = default;
};

struct Chunk {
    uint64_t first_segment = 0;
    uint64_t end_segment = 0;
    bool operator==(const Chunk&) const = default;
};

struct WorkPlan {
    std::vector<Segment> segments;
    std::vector<Chunk> chunks;
    float timestep = 0.0f;

    static WorkPlan build(std::span<const builtin::low::raycast::RaycastSensor> sensors,
                          std::span<const std::unique_ptr<builtin::low::raycast::BeamProvider>> providers,
                          float timestep);
};

struct ScanProgress {
    uint64_t frames = 0;   // scans published
    float elapsed = 0.0f;  // seconds into the current scan
    uint8_t has_frame = 0;
};

// A rate lidar's full scan and, behind it, the window for the next scan's first beams.
struct ScanLayout {
    uint64_t main_start = 0, main_end = 0;
    uint64_t window_start = 0, window_end = 0;
};

class LidarScanState final : public velorin_core::data::DataImpl<LidarScanState> {
public:
    static constexpr std::string_view kTypePath = "velorin_sensors::low::data::LidarScanState";
    std::vector<ScanProgress> progress;
    std::vector<float> accumulation;
    std::vector<std::optional<ScanLayout>> layout;

    // Empty when no lidar has a rate.
    static LidarScanState make(std::span<const builtin::low::raycast::RaycastSensor> sensors,
                               std::span<const std::unique_ptr<builtin::low::raycast::BeamProvider>> providers,
                               float timestep);
};

}  // namespace velorin_sensors::low::work_plan
