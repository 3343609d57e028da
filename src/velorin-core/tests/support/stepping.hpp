#pragma once
// One world of a model stepped by the simulator's step call, for the tests of
// the constraint stages and the physics checks.

#include <utility>

#include "velor_utils/mem/object.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_core/data/builder.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/data/pipeline_data.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_core/pipeline/core_stages.hpp"
#include "velorin_core/pipeline/run_context.hpp"
#include "velorin_hl/pipeline/pipeline_builder.hpp"

namespace velorin_test {

// The model with its stage graphs (the core stages) installed, if it had none.
inline velorin_core::model::Model with_pipelines(velorin_core::model::Model model) {
    if (!model.contains<velorin_hl::pipeline::Pipelines>()) {
        model.add_module(velorin_hl::pipeline::PipelineBuilder().finish());
    }
    return model;
}

struct World {
    explicit World(velorin_core::model::Model m)
        : model(with_pipelines(std::move(m))), data(velorin_core::data::LowDataBuilder::build(model)) {}

    velorin_core::model::Model model;
    velorin_core::data::InstanceState data;

    void step(int count = 1) {
        for (int i = 0; i < count; ++i) velorin::simulator::step(model, data);
    }

    // Runs the given stages (in order) once on this world; the workspace is
    // handed back for inspection.
    template <class... Stages>
    velor_utils::mem::Guard<velorin_core::data::PipelineData> run_stages() {
        auto& pools = velor_utils::mem::mem_pool();
        auto workspace = velorin_core::data::PipelineData::take(pools, model);
        const velorin_core::pipeline::RunContext context{model, data, *workspace};
        (run_one<Stages>(context), ...);
        return workspace;
    }

    velorin_core::data::DofKinematics& kinematics() { return data.get_mut<velorin_core::data::DofKinematics>(); }

private:
    template <class S>
    static void run_one(const velorin_core::pipeline::RunContext& context) {
        velorin_core::graph::StageRunner<S, velorin_core::pipeline::RunContext>::run(context);
    }
};

}  // namespace velorin_test
