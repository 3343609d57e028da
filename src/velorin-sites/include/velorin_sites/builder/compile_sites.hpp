#pragma once
// CompileSites: every site of the scene into the model's SiteModel, and the
// world bound grown to hold every site origin.

#include <string_view>
#include <vector>

#include "velorin_hl/compile/plugin.hpp"

namespace velorin_sites::builder {

struct CompileSites final : velorin_hl::compile::PluginImpl<CompileSites> {
    static constexpr std::string_view kTypePath = "velorin_sites::builder::CompileSites";
    std::vector<velorin_hl::compile::PluginDep> deps() const override;
    velor_utils::Result<void, velorin_hl::compile::CompileError> build(
        velorin_hl::compile::BuildContext& context) const override;
};

}  // namespace velorin_sites::builder
