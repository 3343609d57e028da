/*
 * Checks the asset names of Gaussian splats against the cloud table and gathers the splats into
 * the model. Both steps walk the hierarchy through for_each_splat and so see the same order.
 * validate_references returns an unknown asset as an error, whereas build treats it as fatal, so a
 * caller that wants to recover has to validate first.
 */
#include "velorin/plugins/gaussian_splat.hpp"

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"
#include "velorin_hl/compile/linktree.hpp"

namespace velorin::plugins::gaussian_splat {

namespace {

namespace kvr = korvane_scene_descriptor;

// visit(splat, link) in instance order; stops at the first false.
template <class Visit>
bool for_each_splat(const kvr::multibody::hierarchy::Hierarchy& hierarchy, Visit&& visit) {
    // Splats of the scene itself come first and carry no link index.
    for (const auto& splat : hierarchy.gaussian_splats) {
        if (!visit(splat, std::optional<uint64_t>())) return false;
    }
    uint64_t link = 0;
    return hierarchy.for_each_link([&](const kvr::multibody::link::Link& source) {
        for (const auto& splat : source.gaussian_splats) {
            if (!visit(splat, std::optional<uint64_t>(link))) return false;
        }
        // Runs once per link, after its splats, so links without splats are counted too and the
        // index stays in step with the visiting order.
        ++link;
        return true;
    });
}

std::string unknown_asset(const kvr::gaussian_splat::GaussianSplat& splat) {
    return fmt::format(kUnknownAsset, splat.name ? *splat.name : std::string(kUnnamedSplat), splat.asset);
}

}  // namespace

velor_utils::Result<void> CompileGaussianSplats::validate_references(
    const kvr::multibody::hierarchy::Hierarchy& hierarchy, const CloudTable& clouds) {
    // The visitor can only answer whether to go on, so the message leaves through this variable.
    // The walk ends at the first unknown asset, and later ones go unreported.
    std::optional<std::string> failure;
    for_each_splat(hierarchy, [&](const kvr::gaussian_splat::GaussianSplat& splat, std::optional<uint64_t>) {
        if (clouds.contains(splat.asset)) return true;
        failure = unknown_asset(splat);
        return false;
    });
    if (failure) return velor_utils::error(std::move(*failure));
    return {};
}

std::vector<velorin_hl::compile::PluginDep> CompileGaussianSplats::deps() const {
    return {velorin_hl::compile::dependency<velorin_hl::compile::linktree::CompileLinkTree>()};
}

velor_utils::Result<void, velorin_hl::compile::CompileError> CompileGaussianSplats::build(
    velorin_hl::compile::BuildContext& context) const {
    GaussianSplatModel model;
    model.assets = clouds;
    for_each_splat(context.world.hierarchy,
                   [&](const kvr::gaussian_splat::GaussianSplat& splat, std::optional<uint64_t> link) {
                       if (!clouds.contains(splat.asset)) velor_utils::fatal(unknown_asset(splat));
                       // Instances are appended in walk order, with an empty link for splats that
                       // belong to the scene.
                       model.instances.push_back({link, splat});
                       return true;
                   });
    context.model.add_module(std::move(model));
    return {};
}

}  // namespace velorin::plugins::gaussian_splat
