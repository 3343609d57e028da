#pragma once
// ConvyorModelBuilder: the compile plug-in of the "velorin.conveyor" scene
// plug-in. It resolves every instance against the link tree into
// ConveyorModel, and adds the surface-velocity stage and the island plug-in.

#include <string_view>

#include "velorin_hl/compile/plugin.hpp"

namespace velorin_conveyor {

inline constexpr std::string_view kLinkNotFound = "Link id '{}' not found in the model";
inline constexpr std::string_view kMocapConveyor = "conveyor cannot be a mocap";
inline constexpr std::string_view kTwoConveyorsOnOneBody = "two conveyors drive body {}";
inline constexpr std::string_view kMultiDofJoint = "conveyor joint {} must have exactly one degree of freedom";

class ConvyorModelBuilder final : public velorin_hl::compile::PluginImpl<ConvyorModelBuilder> {
public:
    static constexpr std::string_view kTypePath = "velorin_conveyor::ConvyorModelBuilder";
    std::vector<velorin_hl::compile::PluginDep> deps() const override;
    velor_utils::Result<void, velorin_hl::compile::CompileError> build(
        velorin_hl::compile::BuildContext& context) const override;
};

}  // namespace velorin_conveyor
