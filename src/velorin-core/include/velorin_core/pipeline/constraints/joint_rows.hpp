#pragma once
// Shared by the joint limit and friction-loss plug-ins: pushing a row that
// must exist, and handing the solved impulses back to the active records.

#include <cstdint>

#include "velor_utils/fatal.hpp"
#include "velorin_core/pipeline/constraints/buffer.hpp"
#include "velorin_core/pipeline/constraints/constraint_data.hpp"
#include "velorin_core/pipeline/constraints/context.hpp"
#include "velorin_core/pipeline/constraints/joint/constraint_lambda.hpp"

namespace velorin_core::pipeline::constraints {

inline constexpr const char* kJacobianMustBeValid = "The jacobian must be valid";
inline constexpr const char* kSolvedRowOutOfRange = "index out of bounds: solved row beyond the impulses";

template <class Source>
void push_required(UnilateralBuffer& buffer, const Source& jacobian, const UnilateralForceParams& params,
                   float impulse) {
    if (!buffer.push(jacobian, params, impulse).pushed) velor_utils::fatal(kJacobianMustBeValid);
}

// Row k of a plug-in belongs to its k-th active record, since rows are pushed
// in record order.
class RowLambdaWalk {
public:
    explicit RowLambdaWalk(const plugin::ConstraintSolvedContext& context)
        : context_(context), row_(context.unilateral_rows.first) {}

    // Stores the next row's impulse into an active record; false once the rows are exhausted.
    bool store_if_active(joint::ConstraintLambda& record) {
        if (row_ >= context_.unilateral_rows.second) return false;
        if (!record.active) return true;
        if (row_ >= context_.unilateral_row_map.size()) velor_utils::fatal(kSolvedRowOutOfRange);
        const uint64_t position = context_.unilateral_row_map[row_];
        if (position >= context_.unilateral_lambdas.size()) velor_utils::fatal(kSolvedRowOutOfRange);
        record.lambda = context_.unilateral_lambdas[position];
        ++row_;
        return row_ < context_.unilateral_rows.second;
    }

private:
    const plugin::ConstraintSolvedContext& context_;
    uint64_t row_;
};

}  // namespace velorin_core::pipeline::constraints
