#pragma once
// The two ways a world moves: one step, or forward kinematics alone. Both run
// on the calling thread with its pooled step workspace and one of the model's
// compiled stage graphs (velorin_hl::pipeline::Pipelines).
//
//     velorin_core::data::InstanceState world = velorin_hl::data::make_data(model);
//     for (int i = 0; i < 1000; ++i) velorin::simulator::step(model, world);

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "velor_utils/result.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/model.hpp"

namespace velorin::simulator {

inline constexpr std::string_view kSimStepMetric = "sim_step";
inline constexpr std::string_view kForeignWorld = "world data of model {} used with model {}";

// Advances one world by one time step and records the step's cost in the
// world's FrameData (added by the first step). Data made for another model
// (see InstanceState::model_uid) is a fatal error before any stage runs.
// A stage that refused its part of the step (a rate lidar after the model's
// time step changed) leaves the rest of the step done; its message is the
// error returned, and the world holds it no longer.
velor_utils::Result<void> step(const velorin_core::model::Model& model, velorin_core::data::InstanceState& world);

// The first error among worlds stepped on several threads; keeping a success
// takes no lock.
class FirstStepError {
public:
    void keep(velor_utils::Result<void> result);
    velor_utils::Result<void> take();

private:
    std::mutex mutex_;
    std::optional<std::string> message_;
};

// Recomputes the world's link transforms and dof axes from its positions,
// without advancing time or touching FrameData.
void forward_kinematic(const velorin_core::model::Model& model, velorin_core::data::InstanceState& world);

}  // namespace velorin::simulator
