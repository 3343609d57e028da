#pragma once
// Per-world joint-limit multipliers: one record per DofLimit, then per SphericalLimit.

#include <string_view>
#include <vector>

#include "velor_utils/mem/prefetch.hpp"
#include "velorin_core/data/any_data.hpp"
#include "velorin_core/pipeline/constraints/joint/constraint_lambda.hpp"

namespace velorin_core::pipeline::constraints::joint::limit {

class JointLimitData final : public data::DataImpl<JointLimitData> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::pipeline::constraints::joint::limit::JointLimitData";
    std::vector<ConstraintLambda> dof_limits;        // per DofLimit of the scene
    std::vector<ConstraintLambda> spherical_limits;  // per SphericalLimit of the scene

    void load_buffers() const { velor_utils::load_lists(dof_limits, spherical_limits); }
};

}  // namespace velorin_core::pipeline::constraints::joint::limit
