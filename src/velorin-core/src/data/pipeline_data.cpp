/*
 * Hands out pooled workspaces that are prepared for a given model, and skips the preparation when
 * the workspace last served the same model id.
 */
#include "velorin_core/data/pipeline_data.hpp"

#include "velorin_core/model/model.hpp"

namespace velorin_core::data {

velor_utils::mem::Guard<PipelineData> PipelineData::take(velor_utils::mem::ObjectPools& pools,
                                                         const model::Model& model) {
    velor_utils::mem::Guard<PipelineData> workspace = pools.take<PipelineData>();
    workspace->prepare_for(model);
    return workspace;
}

void PipelineData::prepare_for(const model::Model& model) {
    const uint64_t uid = model.uid();
    // Relies on a changed model drawing a new id, as Model::refresh_uid does on copies.
    if (model_uid == uid) return;
    components.for_each([&](AnyPipelineData& component) { component.prepare_for_model(model); });
    model_uid = uid;
}

}  // namespace velorin_core::data
