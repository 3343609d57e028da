/*
 * Casts the lidar beams due in a step and writes their readings. Sensors without a rate cast all
 * their beams straight into the sensor values; rated ones spread a scan over several steps in an
 * accumulation buffer, which is copied to the values once the period is over. Chunks of the work
 * plan run in parallel on disjoint slots, and publish follows when they are done, since it changes
 * the progress that the casts read. The frame transforms must be up to date before the stage runs.
 */
#include "velorin_sensors/low/stage/raycast.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "korvane_parallel/fork_join.hpp"
#include "velor_utils/fatal.hpp"
#include "velor_utils/format.hpp"
#include "velorin_broadphase/impls/plugin.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_raycast/scene_raycast.hpp"
#include "velorin_sensors/builtin/low/raycast.hpp"
#include "velorin_sensors/low/data.hpp"
#include "velorin_sensors/low/work_plan.hpp"

namespace velorin_sensors::low::stage::raycast {

namespace {

using builtin::low::raycast::RaycastSensor;
using builtin::low::raycast::RaycastSensorBatch;
using korvane_math::Vec3;
using work_plan::LidarScanState;
using work_plan::ScanProgress;
using work_plan::Segment;

constexpr float kTimestepTolerance = 1.1920929e-7f;
// In seconds. Summed timesteps may land just short of the period through rounding; without the
// slack such a scan would finish a step late.
constexpr float kDueSlack = 1e-6f;
constexpr std::string_view kSlotOutOfRange = "lidar value slot {} is out of range ({} values)";
constexpr std::string_view kScanLength = "lidar scan of {} values cannot be published into {} values";

// Truncates, so 12.9 gives 12. The argument must not be negative, as its conversion to unsigned
// could be undefined.
uint64_t floor_count(float x) { return static_cast<uint64_t>(x); }

// Everything the casting leaves read; they write disjoint beam slots only.
struct CastJob {
    const velorin_core::model::Model& model;
    const velorin_core::data::InstanceState& data;
    // What the step's broad phase left; none in a model compiled without one, where no beam hits.
    const velorin_broadphase::impls::plugin::BroadPhaseWorkspace* workspace;
    // Scratch lists that a cast overwrites, so two threads must not share one.
    std::span<velorin_raycast::RaycastCandidates> candidates;  // one per chunk
    const RaycastSensorBatch& lidars;
    const std::vector<model::PluckerTransform>& frame_poses;
    const LidarScanState* scan;
    std::span<float> values;        // the batch's block
    std::span<float> accumulation;  // the world's scan buffer
    float timestep;

    // Casts beams [k0, k1) of sensor i into slots c, c + 1, ... of the chosen output from base on.
    void run_segment(const velorin_raycast::RaycastContext* rays, uint64_t i, uint64_t k0, uint64_t k1, uint64_t c,
                     bool to_accumulation, uint64_t base) const {
        const RaycastSensor& sensor = lidars.batch.sensors[i];
        const auto& provider = *lidars.providers[i];
        const model::PluckerTransform& pose = frame_poses.at(sensor.frame);
        const std::span<float> out = to_accumulation ? accumulation : values;
        const uint64_t per_beam = sensor.values_per_beam();
        // One past the last float written: base 100, c = 4, two beams and 4 values per beam give
        // 124. Checked once up front because the loop writes through a raw pointer.
        const uint64_t last = base + (c + (k1 - k0)) * per_beam;
        if (last > out.size()) velor_utils::fatal(fmt::format(kSlotOutOfRange, last, out.size()));
        for (uint64_t k = k0; k < k1; ++k) {
            const auto beam = provider.beam(k);
            const Vec3 direction = pose.rotation * beam.direction;
            // Scaled to unit length so that the hit distance is a true length, as the point
            // computed below assumes. A beam direction must not be zero.
            const velorin_raycast::RaycastInfo ray{pose.transform_point(beam.origin),
                                                   (1.0f / korvane_math::norm(direction)) * direction, sensor.cutoff,
                                                   sensor.inside_hit};
            std::optional<velorin_raycast::RaycastResult> hit;
            // Without a ray context the hit stays empty and the beam is written as a miss, so its
            // slot still gets fresh values.
            if (rays != nullptr) {
                hit = sensor.excluded_colliders.empty() ? rays->cast_closest(ray)
                                                        : rays->cast_closest_filtered(ray, sensor.excluded_colliders);
            }
            // The fields follow in the order distance, point, normal, and those enabled must add
            // up to values_per_beam, or beams would run into each other.
            float* slot = out.data() + base + (c + (k - k0)) * per_beam;
            if (sensor.report_distance) *slot++ = hit ? hit->distance : sensor.no_hit_distance;
            if (sensor.report_point) {
                // On a miss, point and normal are zero; only the distance has a configurable miss
                // value.
                const Vec3 point = hit ? ray.origin + hit->distance * ray.direction : Vec3::zero();
                for (size_t r = 0; r < 3; ++r) *slot++ = point[r];
            }
            if (sensor.report_normal) {
                const Vec3 normal = hit ? hit->normal : Vec3::zero();
                for (size_t r = 0; r < 3; ++r) *slot++ = normal[r];
            }
        }
    }

    // The segments of a range of chunks, with the candidate list of its first chunk.
    void run_chunks(const work_plan::WorkPlan& plan, korvane_parallel::traits::IndexRange chunks) const {
        std::optional<velorin_raycast::RaycastContext> rays;
        // The first chunk's list serves the whole range. Ranges do not overlap, so no other thread
        // uses it.
        if (workspace != nullptr) rays.emplace(model, data, *workspace, candidates[chunks.begin]);
        for (size_t c = chunks.begin; c < chunks.end; ++c) {
            for (uint64_t s = plan.chunks[c].first_segment; s < plan.chunks[c].end_segment; ++s) {
                run_beam_group(rays ? &*rays : nullptr, plan.segments[s]);
            }
        }
    }

    // The beams of one segment that are due in this step.
    void run_beam_group(const velorin_raycast::RaycastContext* rays, const Segment& segment) const {
        const uint64_t i = segment.sensor;
        const RaycastSensor& sensor = lidars.batch.sensors[i];
        // For a rated sensor these number the beams due in this step, not those of the scan; the
        // offset of what is already done is added further down.
        const uint64_t q0 = segment.first_beam, q1 = segment.end_beam;
        // Without a rate, beam k goes to slot k of the sensor's own range in every step.
        if (!sensor.hz) {
            run_segment(rays, i, q0, q1, q0, false, lidars.batch.range(i).first);
            return;
        }
        if (scan == nullptr || i >= scan->layout.size() || !scan->layout[i]) velor_utils::fatal(kNoLayout);
        const uint64_t main_start = scan->layout[i]->main_start;
        const auto& provider = *lidars.providers[i];
        const uint64_t steps = provider.phase_step_count();
        const uint64_t per_step = provider.beams_per_phase_step();
        const float period = 1.0f / *sensor.hz;
        const float elapsed = i < scan->progress.size() ? scan->progress[i].elapsed : 0.0f;
        const float elapsed_after = elapsed + timestep;
        const float rate = static_cast<float>(steps) / period;
        // Example used below: 4 Hz, 16 phase steps of 2 beams, timestep 0.09375 and elapsed
        // 0.1875. The period is 0.25 and the rate 64 steps per second, so 12 steps are already
        // cast.
        const uint64_t cast_before = floor_count(rate * elapsed);
        const uint64_t done = std::min(steps, cast_before);
        // At the end of the period all remaining steps are due, whatever the rounding of the
        // product. In the example elapsed_after is 0.28125, so due is 16.
        const uint64_t due =
            elapsed_after + kDueSlack >= period ? steps : std::min(steps, floor_count(rate * elapsed_after));
        // In the example (16 - 12) * 2 = 8 beams finish the current scan.
        const uint64_t current = due > done ? (due - done) * per_step : 0;
        // A segment that starts past the due beams has nothing to cast here. In the example,
        // segment [6, 10) casts 6 and 7, which are beams 30 and 31 of the scan.
        if (cast_before < due && q0 < std::min(current, q1)) {
            run_segment(rays, i, q0 + done * per_step, std::min(current, q1) + done * per_step, q0 + done * per_step,
                        true, main_start);
        }
        // Time past the period already belongs to the next scan: 0.03125 in the example, which
        // makes 2 steps or 4 beams.
        const float leftover = std::max(elapsed_after - period, 0.0f);
        if (leftover > kDueSlack) {
            const uint64_t next = std::min(steps, floor_count(rate * leftover));
            // Beam numbers from current on count into the next scan. In the example [8, 10)
            // becomes its beams 0 and 1.
            const uint64_t lo = std::max(q0, current);
            const uint64_t hi = std::min(q1, current + next * per_step);
            if (next > 0 && lo < hi) {
                // These go behind the full scan, from slot 32 in the example, because the main
                // part is still to be published. publish fetches them from window_start, so the
                // layout has to place the window there.
                run_segment(rays, i, lo - current, hi - current, lo - current + steps * per_step, true, main_start);
            }
        }
    }
};

// Completed scans into the sensor values; the next scan's first beams to the front.
void publish(const RaycastSensorBatch& lidars, std::span<float> values, LidarScanState& scan, float timestep) {
    for (uint64_t i = 0; i < lidars.batch.sensors.size(); ++i) {
        const RaycastSensor& sensor = lidars.batch.sensors[i];
        if (!sensor.hz) continue;
        ScanProgress& progress = scan.progress.at(i);
        const float period = 1.0f / *sensor.hz;
        const float elapsed_after = progress.elapsed + timestep;
        // Must mirror the test for a finished period in run_beam_group; otherwise a scan could be
        // published before its last beams are cast.
        if (elapsed_after + kDueSlack < period) {
            // The scan goes on, and the sensor's values are left untouched.
            progress.elapsed = elapsed_after;
            continue;
        }
        if (!scan.layout.at(i)) velor_utils::fatal(kNoLayout);
        const work_plan::ScanLayout& layout = *scan.layout[i];
        const auto [start, end] = lidars.batch.range(i);
        if (end - start != layout.main_end - layout.main_start) {
            velor_utils::fatal(fmt::format(kScanLength, layout.main_end - layout.main_start, end - start));
        }
        // Copied before the next scan's first beams overwrite the front of the main part.
        std::copy(scan.accumulation.begin() + static_cast<ptrdiff_t>(layout.main_start),
                  scan.accumulation.begin() + static_cast<ptrdiff_t>(layout.main_end),
                  values.begin() + static_cast<ptrdiff_t>(start));
        ++progress.frames;
        progress.has_frame = 1;
        const float leftover = std::max(elapsed_after - period, 0.0f);
        if (leftover > kDueSlack) {
            const auto& provider = *lidars.providers[i];
            const uint64_t steps = provider.phase_step_count();
            // Same threshold and count as in run_beam_group, so exactly the beams cast ahead are
            // moved. In the example 2 steps of 2 beams make 4 beams, times the values per beam.
            const uint64_t next = std::min(steps, floor_count((static_cast<float>(steps) / period) * leftover));
            const uint64_t moved = std::min(next * provider.beams_per_phase_step() * sensor.values_per_beam(),
                                            layout.window_end - layout.window_start);
            std::copy_n(scan.accumulation.begin() + static_cast<ptrdiff_t>(layout.window_start), moved,
                        scan.accumulation.begin() + static_cast<ptrdiff_t>(layout.main_start));
        }
        // Keeping the remainder instead of restarting at zero holds the average scan rate when the
        // period is no multiple of the timestep.
        progress.elapsed = leftover;
    }
}

}  // namespace

// Returns a message when the timestep no longer matches the one the work plan was made for, and
// nullopt when the step may run.
std::optional<std::string> refused_step(const velorin_core::model::Model& model) {
    const auto* sensors = model.try_get<model::SensorModel>();
    const auto* lidars = sensors != nullptr ? sensors->batches.find<RaycastSensorBatch>() : nullptr;
    if (lidars == nullptr || !lidars->work_plan) return std::nullopt;
    const auto rated = std::find_if(lidars->batch.sensors.begin(), lidars->batch.sensors.end(),
                                    [](const RaycastSensor& s) { return s.hz.has_value(); });
    // Only rated sensors spread their beams by time, so without one a changed timestep does not
    // matter.
    if (rated == lidars->batch.sensors.end()) return std::nullopt;
    const float planned = lidars->work_plan->timestep;
    const float timestep = model.get<velorin_core::model::Options>().timestep;
    // A NaN timestep fails this comparison and is therefore refused.
    if (std::fabs(timestep - planned) <= kTimestepTolerance) return std::nullopt;
    return fmt::format(kTimestepChanged, velor_utils::format::display(planned), velor_utils::format::display(timestep));
}

void UpdateRaycastSensorStage::run_with_mems(const velorin_core::pipeline::RunContext& context,
                                             velor_utils::mem::ObjectPools&) {
    const auto& sensors = context.model.get<model::SensorModel>();
    const auto at = sensors.batches.position_of(velor_utils::type_id<RaycastSensorBatch>());
    if (!at) return;
    const auto& lidars = *sensors.batches.find<RaycastSensorBatch>();
    if (lidars.batch.sensors.empty() || !lidars.work_plan) return;
    const work_plan::WorkPlan& plan = *lidars.work_plan;
    const float timestep = context.model.get<velorin_core::model::Options>().timestep;
    // The driver refuses such a step before any stage runs; a graph run past it casts nothing.
    if (refused_step(context.model)) return;
    auto& values = context.data.get_mut<data::SensorData>().values;
    auto* scan = context.data.try_get_mut<LidarScanState>();
    const std::span<float> block = std::span<float>(values).subspan(sensors.value_offsets.at(*at), lidars.num_values());
    if (!plan.chunks.empty()) {
        // A step with contacts off leaves the bounds to their first reader.
        velorin_broadphase::impls::plugin::pose_pending_bounds(context.model, context.data);
        const auto* workspace = context.data.try_get<velorin_broadphase::impls::plugin::BroadPhaseWorkspace>();
        auto& scratch = context.pipeline.ensure<LidarCastScratch>();
        // Only grows, so buffers are kept between steps; each chunk index needs an entry.
        if (scratch.chunks.size() < plan.chunks.size()) scratch.chunks.resize(plan.chunks.size());
        // A cast lists each collider at most once and stacks each node at most once.
        const size_t most = workspace != nullptr ? workspace->world_boxes.size() + workspace->planes.size() : 0;
        const size_t nodes = workspace != nullptr ? workspace->nodes.size() : 0;
        for (auto& chunk : scratch.chunks) {
            // Reserved here at the upper bound, so that the lists need not grow while the chunks
            // are cast in parallel.
            chunk.list.reserve(most);
            chunk.nodes.reserve(nodes);
        }
        // Holds references and spans into this step's data, so it must not outlive the call.
        const CastJob job{
            context.model,  context.data, workspace,
            scratch.chunks, lidars,       context.pipeline.get<data::SensorFrameKinematics>().transforms,
            scan,           block,        scan != nullptr ? std::span<float>(scan->accumulation) : std::span<float>(),
            timestep};
        korvane_parallel::fork_join::parallel_for_chunks(
            korvane_parallel::traits::IndexRange{0, plan.chunks.size()},
            [&job, &plan](korvane_parallel::traits::IndexRange chunks) { job.run_chunks(plan, chunks); });
    }
    // Also runs for a plan without chunks. Publishing earlier would change elapsed times while
    // casts still derive their beams from them.
    if (scan != nullptr) publish(lidars, block, *scan, timestep);
}

}  // namespace velorin_sensors::low::stage::raycast
