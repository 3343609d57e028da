#pragma once
// Stage: the lidar beams due in this step, cast over the worker pool; rate
// lidars collect a scan over several steps and publish it whole. A rate
// lidar's plan holds for the time step it was made for: the driver refuses a
// step of a model whose time step changed since (`refused_step`).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velor_utils/mem/object.hpp"
#include "velorin_core/data/pipeline_data.hpp"
#include "velorin_core/pipeline/run_context.hpp"
#include "velorin_raycast/scene_raycast.hpp"

namespace velorin_sensors::low::stage::raycast {

inline constexpr std::string_view kTimestepChanged =
    "model timestep cannot change after building a model with an in-frame-spreading lidar (built with {}, current "
    "{})";
inline constexpr std::string_view kNoLayout = "hz sensor must have accumulating layout";

// Why the model cannot step: a rate lidar's work plan was made for another
// time step than the model's. None when it can.
std::optional<std::string> refused_step(const velorin_core::model::Model& model);

// One candidate list per chunk of the work plan, each with room for every
// collider box and plane: whichever worker casts a chunk, a steady step
// allocates nothing.
class LidarCastScratch final : public velorin_core::data::PipelineDataImpl<LidarCastScratch> {
public:
    static constexpr std::string_view kTypePath = "velorin_sensors::low::stage::raycast::LidarCastScratch";
    std::vector<velorin_raycast::RaycastCandidates> chunks;
};

struct UpdateRaycastSensorStage {
    static constexpr std::string_view kTypePath = "velorin_sensors::low::stage::raycast::UpdateRaycastSensorStage";
    static void run_with_mems(const velorin_core::pipeline::RunContext& context, velor_utils::mem::ObjectPools& pools);
};

}  // namespace velorin_sensors::low::stage::raycast
