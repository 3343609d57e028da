#pragma once
// Per-joint dry-friction bounds.

#include <string_view>
#include <vector>

#include "velorin_core/model/overridable.hpp"

namespace velorin_core::model::constraint {

// One friction-loss force bound per joint.
class JointFrictionLosses final : public OverridableImpl<JointFrictionLosses> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::model::constraint::JointFrictionLosses";
    JointFrictionLosses() = default;
    explicit JointFrictionLosses(std::vector<float> values) : values(std::move(values)) {}
    std::vector<float> values;
};

}  // namespace velorin_core::model::constraint

namespace velorin_core::model {
using constraint::JointFrictionLosses;
}  // namespace velorin_core::model
