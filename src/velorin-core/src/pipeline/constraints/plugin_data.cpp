/*
 * Zeroes both offset arrays at one entry more than the model has plugins: with 3 plugins, each
 * array holds 4 zeros.
 */
#include "velorin_core/pipeline/constraints/plugin_data.hpp"

#include "velorin_core/model/model.hpp"
#include "velorin_core/pipeline/constraints/plugin.hpp"

namespace velorin_core::pipeline::constraints::plugin {

void ConstraintPluginData::prepare_for_model(const model::Model& model) {
    const size_t count = model.get<ConstraintPluginSet>().size() + 1;
    unilateral_offsets.assign(count, 0);
    equality_offsets.assign(count, 0);
}

}  // namespace velorin_core::pipeline::constraints::plugin
