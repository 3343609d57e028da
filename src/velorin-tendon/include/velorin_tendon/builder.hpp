#pragma once
// TendonModelBuilder: the compile plug-in that resolves the scene's joint
// tendons into TendonModel and ApparentTendonModel and, when there is a
// tendon, adds the kinematics stage and the force, row and damper plug-ins.

#include <string_view>

#include "velorin_hl/compile/plugin.hpp"

namespace velorin_tendon {

inline constexpr std::string_view kJointNotFound = "Joint name '{}' not found in the model";
inline constexpr std::string_view kMultiDofJoint = "only 1-dof joint is supported in joint tendon";
inline constexpr std::string_view kInvalidSpringLength =
    "Range lower bound must be less than or equal to upper bound: {}";
// The quoted tendon name, then why its limit's impedance cannot be used.
inline constexpr std::string_view kInvalidLimitImpedance = "tendon {}: {}";
// A rest band narrower than this is a plain spring.
inline constexpr float kNarrowBand = 1e-6f;
// An impedance below this (and a flat curve) makes a limit a plain spring.
inline constexpr float kNegligibleImpedance = 0.001f;

class TendonModelBuilder final : public velorin_hl::compile::PluginImpl<TendonModelBuilder> {
public:
    static constexpr std::string_view kTypePath = "velorin_tendon::builder::TendonModelBuilder";
    std::vector<velorin_hl::compile::PluginDep> deps() const override;
    velor_utils::Result<void, velorin_hl::compile::CompileError> build(
        velorin_hl::compile::BuildContext& context) const override;
};

}  // namespace velorin_tendon
