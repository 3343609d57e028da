#pragma once
// ConstraintPluginData: the rows each constraint plug-in pushed this step.
// Entry i of each offset vector counts the rows of plug-ins 0 … i−1, so
// plug-in i owns [offsets[i], offsets[i+1]) of the matching buffer.

#include <cstdint>
#include <string_view>
#include <vector>

#include "velorin_core/data/pipeline_data.hpp"

namespace velorin_core::pipeline::constraints::plugin {

class ConstraintPluginData final : public data::PipelineDataImpl<ConstraintPluginData> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::pipeline::constraints::plugin::ConstraintPluginData";

    std::vector<uint64_t> unilateral_offsets;
    std::vector<uint64_t> equality_offsets;

    // Sizes both vectors to the model's plug-in count + 1, all zero.
    void prepare_for_model(const model::Model& model) override;
};

}  // namespace velorin_core::pipeline::constraints::plugin

namespace velorin_core::pipeline::constraints {
using plugin::ConstraintPluginData;
}  // namespace velorin_core::pipeline::constraints
