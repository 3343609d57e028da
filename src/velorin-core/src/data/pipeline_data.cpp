#include "velorin_core/data/pipeline_data.hpp"

#include "velorin_core/model/model.hpp"

namespace velorin_core::data {

velor_utils::mem::Guard<PipelineData> PipelineData::take(velor_utils::mem::ObjectPools& pools,
                                                         const model::Model& model) {
    velor_utils::mem::Guard<PipelineData> workspace = pools.take<PipelineData>();
    const uint64_t uid = model.uid();
    if (workspace->model_uid != uid) {
        workspace->components.for_each([&](AnyPipelineData& component) { component.prepare_for_model(model); });
        workspace->model_uid = uid;
    }
    return workspace;
}

}  // namespace velorin_core::data
