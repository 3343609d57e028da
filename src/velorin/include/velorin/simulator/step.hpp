#pragma once
// The two ways a world moves: one step, or forward kinematics alone. Both run
// on the calling thread with its pooled step workspace and one of the model's
// compiled stage graphs (velorin_hl::pipeline::Pipelines).
//
//     velorin_core::data::InstanceState world = velorin_hl::data::make_data(model);
//     for (int i = 0; i < 1000; ++i) velorin::simulator::step(model, world);

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "velor_utils/result.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_core/pipeline/step_environment.hpp"

namespace velorin::simulator {

inline constexpr std::string_view kSimStepMetric = "sim_step";
inline constexpr std::string_view kForeignWorld = "world data of model {} used with model {}";
inline constexpr std::string_view kWorldRefused = "world {} refused a step after {} steps: {}";

// Advances one world by one time step and records the step's cost in the
// world's FrameData (added by the first step). Data made for another model
// (see InstanceState::model_uid) is a fatal error before any stage runs.
// A model that cannot step (a rate lidar after the model's time step
// changed) refuses the step before anything runs: the world is left as it
// was, and the refusal is the error returned.
// A world whose last step failed (velorin_core::pipeline::constraints::last_step_failure)
// is not stepped: it keeps the state that step found until its failure is cleared
// (clear_solve_status, which a reset does).
// The step reads the environment (velorin_core::pipeline::StepEnvironment) anew.
velor_utils::Result<void> step(const velorin_core::model::Model& model, velorin_core::data::InstanceState& world);
// The same with the environment a caller stepping many worlds read once for all of them.
velor_utils::Result<void> step(const velorin_core::model::Model& model, velorin_core::data::InstanceState& world,
                               const velorin_core::pipeline::StepEnvironment& environment);

// `steps` steps of one world in a row, as many calls of step() would take
// them (each counted and costed in FrameData), with one workspace and one
// timer activation around them all and without the "sim_step" scope: the
// per-step overhead a batch stepped n times in one call must not pay.
// A refusal comes before the first step. Each step reads the environment anew,
// or all take the one reading given.
velor_utils::Result<void> step_n(const velorin_core::model::Model& model, velorin_core::data::InstanceState& world,
                                 uint32_t steps);
velor_utils::Result<void> step_n(const velorin_core::model::Model& model, velorin_core::data::InstanceState& world,
                                 uint32_t steps, const velorin_core::pipeline::StepEnvironment& environment);

// The refusal of the lowest-numbered world among worlds stepped on several
// threads, with the steps that world took before it; keeping a success takes
// no lock.
class FirstStepError {
public:
    void keep(uint64_t world, uint64_t steps_done, velor_utils::Result<void> result);
    velor_utils::Result<void> take();

private:
    struct Refused {
        uint64_t world;
        uint64_t steps_done;
        std::string message;
    };
    std::mutex mutex_;
    std::atomic<bool> kept_{false};  // a refusal is held
    std::optional<Refused> refused_;
};

// Recomputes the world's link transforms and dof axes from its positions,
// without advancing time or touching FrameData.
void forward_kinematic(const velorin_core::model::Model& model, velorin_core::data::InstanceState& world);

}  // namespace velorin::simulator
