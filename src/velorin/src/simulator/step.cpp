#include "velorin/simulator/step.hpp"

#include <chrono>

#include <fmt/format.h>

#include "korvane_profiler/custom_metrics/enable.hpp"
#include "velor_utils/fatal.hpp"
#include "velor_utils/mem/object.hpp"
#include "velor_utils/timer/threadlocal.hpp"
#include "velorin/plugins/frame.hpp"
#include "velorin_core/data/pipeline_data.hpp"
#include "velorin_core/pipeline/run_context.hpp"
#include "velorin_hl/pipeline/pipelines.hpp"
#include "velorin_sensors/low/data.hpp"

namespace velorin::simulator {

namespace {

using plugins::frame::FrameData;
using Clock = std::chrono::steady_clock;

// The thread's workspace, prepared for the model, once the world is known to
// belong to it (the workspace carries the model's id, so no second lookup).
velor_utils::mem::Guard<velorin_core::data::PipelineData> take_workspace(
    const velorin_core::model::Model& model, const velorin_core::data::InstanceState& world) {
    auto workspace = velorin_core::data::PipelineData::take(velor_utils::mem::mem_pool(), model);
    if (world.model_uid && world.model_uid != workspace->model_uid) [[unlikely]]
        velor_utils::fatal(fmt::format(kForeignWorld, *world.model_uid, model.uid()));
    return workspace;
}

}  // namespace

velor_utils::Result<void> step(const velorin_core::model::Model& model, velorin_core::data::InstanceState& world) {
    auto workspace = take_workspace(model, world);
    {
        const korvane_profiler::custom_metrics::enable::ScopeCost scope(kSimStepMetric);
        const velor_utils::timer::threadlocal::TimerActivationScope timers;

        FrameData* frame = world.try_get_mut<FrameData>();
        if (frame == nullptr) frame = &world.insert(FrameData{});
        frame->frame_start = Clock::now();

        model.get<velorin_hl::pipeline::Pipelines>().step.run(
            velorin_core::pipeline::RunContext{model, world, *workspace});

        // A stage may have replaced the record; fetch it again.
        FrameData& done = world.get_mut<FrameData>();
        ++done.frame_count;
        if (const auto start = std::exchange(done.frame_start, std::nullopt)) {
            done.update_frame_cost(std::chrono::duration<float>(Clock::now() - *start).count());
        }
    }
    auto* refusal = world.try_get_mut<velorin_sensors::low::data::SensorStepRefusal>();
    if (refusal != nullptr && refusal->message) [[unlikely]] {
        return velor_utils::error(*std::exchange(refusal->message, std::nullopt));
    }
    return {};
}

void FirstStepError::keep(velor_utils::Result<void> result) {
    if (result) return;
    const std::lock_guard lock(mutex_);
    if (!message_) message_ = std::move(result.error());
}

velor_utils::Result<void> FirstStepError::take() {
    const std::lock_guard lock(mutex_);
    if (!message_) return {};
    return velor_utils::error(*std::exchange(message_, std::nullopt));
}

void forward_kinematic(const velorin_core::model::Model& model, velorin_core::data::InstanceState& world) {
    auto workspace = take_workspace(model, world);
    model.get<velorin_hl::pipeline::Pipelines>().forward_kinematic.run(
        velorin_core::pipeline::RunContext{model, world, *workspace});
}

}  // namespace velorin::simulator
