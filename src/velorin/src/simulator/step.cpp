#include "velorin/simulator/step.hpp"

#include <chrono>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "korvane_profiler/custom_metrics/enable.hpp"
#include "velor_utils/fatal.hpp"
#include "velor_utils/mem/object.hpp"
#include "velor_utils/timer/threadlocal.hpp"
#include "velorin/plugins/frame.hpp"
#include "velorin_core/data/pipeline_data.hpp"
#include "velorin_core/pipeline/constraints/solve_status.hpp"
#include "velorin_core/pipeline/run_context.hpp"
#include "velorin_hl/pipeline/pipelines.hpp"
#include "velorin_sensors/low/stage/raycast.hpp"

namespace velorin::simulator {

namespace {

using plugins::frame::FrameData;
using Clock = std::chrono::steady_clock;

using velorin_core::data::PipelineData;

// The thread's step workspace waits here between steps, so that a step does not take it
// from the thread's object pools and give it back (two map look-ups).
struct ParkedWorkspace {
    // The pools are made first, so that they outlive the workspace at thread exit.
    ParkedWorkspace() { (void)velor_utils::mem::mem_pool(); }
    std::unique_ptr<PipelineData> workspace;
    bool made = false;
};

thread_local ParkedWorkspace parked;

// The world this thread stepped last, whose lines are still in its caches. Another one (the
// next world of a batch) comes from memory, and loading its lines as the step starts
// overlaps their misses. Compared, never read through.
thread_local const velorin_core::data::InstanceState* last_stepped = nullptr;

void load_unless_last_stepped(const velorin_core::data::InstanceState& world) {
    if (last_stepped == &world) return;
    last_stepped = &world;
    world.load_for_step();
}

// The thread's workspace, prepared for the model, once the world is known to
// belong to it (the workspace carries the model's id, so no second lookup). A step run
// inside another on the same thread finds the parked one lent out and borrows from the pools.
class StepWorkspace {
public:
    StepWorkspace(const velorin_core::model::Model& model, const velorin_core::data::InstanceState& world)
        : lent_(std::move(parked.workspace)) {
        if (lent_ == nullptr) {
            if (!parked.made) {
                lent_ = std::make_unique<PipelineData>();
                parked.made = true;
            } else {
                borrowed_.emplace(PipelineData::take(velor_utils::mem::mem_pool(), model));
            }
        }
        PipelineData& workspace = get();
        workspace.prepare_for(model);
        if (world.model_uid && world.model_uid != workspace.model_uid) [[unlikely]]
            velor_utils::fatal(fmt::format(kForeignWorld, *world.model_uid, model.uid()));
    }
    ~StepWorkspace() {
        if (lent_ != nullptr) parked.workspace = std::move(lent_);
    }
    StepWorkspace(const StepWorkspace&) = delete;
    StepWorkspace& operator=(const StepWorkspace&) = delete;

    PipelineData& get() { return lent_ != nullptr ? *lent_ : **borrowed_; }

private:
    std::unique_ptr<PipelineData> lent_;
    std::optional<velor_utils::mem::Guard<PipelineData>> borrowed_;
};

}  // namespace

namespace {

using velorin_core::pipeline::StepEnvironment;

// One run of the step graph, stamped, counted and costed in the world's FrameData;
// `environment` is the batch's reading, or none for the stages to read their own.
void run_step(const velorin_core::model::Model& model, velorin_core::data::InstanceState& world,
              PipelineData& workspace, const StepEnvironment* environment) {
    // A world whose step failed stays as that step found it until it is written or reset.
    if (velorin_core::pipeline::constraints::last_step_failure(world) !=
        velorin_core::pipeline::constraints::StepFailure::None) [[unlikely]]
        return;
    FrameData* frame = world.try_get_mut<FrameData>();
    if (frame == nullptr) frame = &world.insert(FrameData{});
    frame->frame_start = Clock::now();

    model.get<velorin_hl::pipeline::Pipelines>().step.run(
        velorin_core::pipeline::RunContext{model, world, workspace, environment});

    // A stage may have replaced the record; fetch it again.
    FrameData& done = world.get_mut<FrameData>();
    ++done.frame_count;
    if (const auto start = std::exchange(done.frame_start, std::nullopt)) {
        done.update_frame_cost(std::chrono::duration<float>(Clock::now() - *start).count());
    }
}

velor_utils::Result<void> step_with(const velorin_core::model::Model& model, velorin_core::data::InstanceState& world,
                                    const StepEnvironment* environment) {
    if (auto refusal = velorin_sensors::low::stage::raycast::refused_step(model)) [[unlikely]] {
        return velor_utils::error(std::move(*refusal));
    }
    load_unless_last_stepped(world);
    StepWorkspace workspace(model, world);
    const korvane_profiler::custom_metrics::enable::ScopeCost scope(kSimStepMetric);
    const velor_utils::timer::threadlocal::TimerActivationScope timers;
    run_step(model, world, workspace.get(), environment);
    return {};
}

velor_utils::Result<void> step_n_with(const velorin_core::model::Model& model,
                                      velorin_core::data::InstanceState& world, uint32_t steps,
                                      const StepEnvironment* environment) {
    if (steps == 0) return {};
    if (auto refusal = velorin_sensors::low::stage::raycast::refused_step(model)) [[unlikely]] {
        return velor_utils::error(std::move(*refusal));
    }
    load_unless_last_stepped(world);
    StepWorkspace workspace(model, world);
    const velor_utils::timer::threadlocal::TimerActivationScope timers;
    for (uint32_t k = 0; k < steps; ++k) run_step(model, world, workspace.get(), environment);
    return {};
}

}  // namespace

velor_utils::Result<void> step(const velorin_core::model::Model& model, velorin_core::data::InstanceState& world) {
    return step_with(model, world, nullptr);
}

velor_utils::Result<void> step(const velorin_core::model::Model& model, velorin_core::data::InstanceState& world,
                               const StepEnvironment& environment) {
    return step_with(model, world, &environment);
}

velor_utils::Result<void> step_n(const velorin_core::model::Model& model, velorin_core::data::InstanceState& world,
                                 uint32_t steps) {
    return step_n_with(model, world, steps, nullptr);
}

velor_utils::Result<void> step_n(const velorin_core::model::Model& model, velorin_core::data::InstanceState& world,
                                 uint32_t steps, const StepEnvironment& environment) {
    return step_n_with(model, world, steps, &environment);
}

void FirstStepError::keep(uint64_t world, uint64_t steps_done, velor_utils::Result<void> result) {
    if (result) return;
    const std::lock_guard lock(mutex_);
    if (refused_ && refused_->world <= world) return;
    refused_ = Refused{world, steps_done, std::move(result.error())};
    kept_.store(true, std::memory_order_release);
}

velor_utils::Result<void> FirstStepError::take() {
    // Taking nothing writes nothing: the lock's line may sit in the cores that
    // stepped the worlds, a miss at every call for a lock nobody else wanted.
    if (!kept_.load(std::memory_order_acquire)) return {};
    const std::lock_guard lock(mutex_);
    kept_.store(false, std::memory_order_relaxed);
    if (!refused_) return {};
    const Refused refused = *std::exchange(refused_, std::nullopt);
    return velor_utils::error(fmt::format(kWorldRefused, refused.world, refused.steps_done, refused.message));
}

void forward_kinematic(const velorin_core::model::Model& model, velorin_core::data::InstanceState& world) {
    StepWorkspace workspace(model, world);
    model.get<velorin_hl::pipeline::Pipelines>().forward_kinematic.run(
        velorin_core::pipeline::RunContext{model, world, workspace.get()});
}

}  // namespace velorin::simulator
