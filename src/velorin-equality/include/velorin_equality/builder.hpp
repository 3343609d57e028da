#pragma once
// EqualityConstraintsBuilder: the compile plug-in that resolves the scene's
// connects, welds and joint couplings against the link tree into
// EqualityModel and registers the "equality" constraint plug-in. A scene
// without equality constraints gets a disabled, empty model.

#include <string_view>

#include "velorin_hl/compile/plugin.hpp"

namespace velorin_equality {

inline constexpr std::string_view kInvalidLinkName = "invalid link name: {}";
inline constexpr std::string_view kSiteNotFound = "Site {} not found";
// The kind ("connect", "weld", "joint"), the quoted name, then the fault.
inline constexpr std::string_view kInvalidImpedance = "equality {} {}: {}";

class EqualityConstraintsBuilder final : public velorin_hl::compile::PluginImpl<EqualityConstraintsBuilder> {
public:
    static constexpr std::string_view kTypePath = "velorin_equality::EqualityConstraintsBuilder";
    std::vector<velorin_hl::compile::PluginDep> deps() const override;
    velor_utils::Result<void, velorin_hl::compile::CompileError> build(
        velorin_hl::compile::BuildContext& context) const override;
};

}  // namespace velorin_equality
