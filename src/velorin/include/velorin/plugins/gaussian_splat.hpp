#pragma once
// Gaussian splat clouds placed in the world or on links, checked against the
// scene's cloud assets and collected for renderers.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane_scene_descriptor/gaussian_splat.hpp"
#include "korvane_scene_descriptor/multibody/hierarchy.hpp"
#include "velor_utils/result.hpp"
#include "velorin_core/plugin/module.hpp"
#include "velorin_hl/compile/plugin.hpp"

namespace velorin::plugins::gaussian_splat {

inline constexpr std::string_view kUnknownAsset = "Gaussian splat '{}' references unknown asset '{}'.";
inline constexpr std::string_view kUnnamedSplat = "<unnamed>";

using CloudTable = std::map<std::string, korvane_scene_descriptor::gaussian_splat::GaussianCloudSpec>;

// A placement, relative to its link (or the world).
struct GaussianSplatInstance {
    std::optional<uint64_t> link;  // apparent link index
    korvane_scene_descriptor::gaussian_splat::GaussianSplat splat;
};

class GaussianSplatModel final : public velorin_core::plugin::ModuleImpl<GaussianSplatModel> {
public:
    static constexpr std::string_view kTypePath = "velorin::plugins::gaussian_splat::model::GaussianSplatModel";
    CloudTable assets;
    std::vector<GaussianSplatInstance> instances;  // world-level first, then by link
};

struct CompileGaussianSplats final : velorin_hl::compile::PluginImpl<CompileGaussianSplats> {
    static constexpr std::string_view kTypePath = "velorin::plugins::gaussian_splat::CompileGaussianSplats";
    CloudTable clouds;

    // The first splat (in instance order) whose asset the table lacks.
    static velor_utils::Result<void> validate_references(
        const korvane_scene_descriptor::multibody::hierarchy::Hierarchy& hierarchy, const CloudTable& clouds);

    std::vector<velorin_hl::compile::PluginDep> deps() const override;
    velor_utils::Result<void, velorin_hl::compile::CompileError> build(
        velorin_hl::compile::BuildContext& context) const override;
};

}  // namespace velorin::plugins::gaussian_splat
