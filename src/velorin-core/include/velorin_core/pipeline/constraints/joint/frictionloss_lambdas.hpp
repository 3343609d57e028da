/*
 * Carries each dof's friction-loss impulse from one solve to the next as the warm start of its
 * row.
 */
#pragma once
// Per-world friction-loss multipliers, one record per dof.

#include <string_view>
#include <vector>

#include "velor_utils/mem/prefetch.hpp"
#include "velorin_core/data/any_data.hpp"
#include "velorin_core/pipeline/constraints/joint/constraint_lambda.hpp"

namespace velorin_core::pipeline::constraints::joint::frictionloss {

class FrictionLossLambdas final : public data::DataImpl<FrictionLossLambdas> {
public:
    static constexpr std::string_view kTypePath =
        "velorin_core::pipeline::constraints::joint::frictionloss::FrictionLossLambdas";
    // Rows match active records by order: with only dofs 0 and 2 active, the second row belongs to
    // record 2.
    std::vector<ConstraintLambda> lambdas;  // per dof

    void load_buffers() const { velor_utils::load_lists(lambdas); }
};

}  // namespace velorin_core::pipeline::constraints::joint::frictionloss
