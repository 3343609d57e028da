#pragma once
// The contexts handed to the constraint plug-ins: while building rows (the
// two row buffers of the step) and after the solve (the solved impulses of the
// plug-in's own rows).

#include <cstdint>
#include <span>
#include <utility>

#include "velor_utils/mem/object.hpp"
#include "velorin_core/data/pipeline_data.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_core/pipeline/constraints/constraint_data.hpp"

namespace velorin_core::data {
class InstanceState;
}  // namespace velorin_core::data

namespace velorin_core::pipeline::constraints::plugin {

struct ConstraintBuildContext {
    const model::Model& model;
    data::InstanceState& data;
    data::PipelineData& pipeline;
    velor_utils::mem::ObjectPools& pools;
    UnilateralBuffer& unilateral;
    EqualityBuffer& equality;
    float dt;
};

// Half-open range of buffer rows.
using RowRange = std::pair<uint64_t, uint64_t>;

struct ConstraintSolvedContext {
    const model::Model& model;
    std::span<const float> unilateral_lambdas;     // system position order
    std::span<const uint64_t> unilateral_row_map;  // buffer row → system position
    RowRange unilateral_rows;
    std::span<const float> equality_lambdas;
    std::span<const uint64_t> equality_row_map;
    RowRange equality_rows;
    data::InstanceState& data;
    data::PipelineData& pipeline;
};

}  // namespace velorin_core::pipeline::constraints::plugin
