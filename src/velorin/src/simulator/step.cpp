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

namespace velorin::simulator {

namespace {

using plugins::frame::FrameData;
using Clock = std::chrono::steady_clock;

void check_world_of(const velorin_core::model::Model& model, const velorin_core::data::InstanceState& world) {
    if (world.model_uid && *world.model_uid != model.uid()) [[unlikely]]
        velor_utils::fatal(fmt::format(kForeignWorld, *world.model_uid, model.uid()));
}

}  // namespace

void step(const velorin_core::model::Model& model, velorin_core::data::InstanceState& world) {
    check_world_of(model, world);
    auto workspace = velorin_core::data::PipelineData::take(velor_utils::mem::mem_pool(), model);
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
}

void forward_kinematic(const velorin_core::model::Model& model, velorin_core::data::InstanceState& world) {
    check_world_of(model, world);
    auto workspace = velorin_core::data::PipelineData::take(velor_utils::mem::mem_pool(), model);
    model.get<velorin_hl::pipeline::Pipelines>().forward_kinematic.run(
        velorin_core::pipeline::RunContext{model, world, *workspace});
}

}  // namespace velorin::simulator
