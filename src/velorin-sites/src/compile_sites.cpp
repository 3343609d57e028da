/*
 * Flattens the scene's sites into one list, world sites first and then link by link, and stretches
 * the world bound over their initial world positions. The link counter of the walk becomes a
 * site's parent index and later picks that link's initial pose. The declared dependency puts the
 * bound in the model before build widens it.
 */
#include "velorin_sites/builder/compile_sites.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"
#include "velorin_hl/compile/worldbound.hpp"
#include "velorin_sites/model/site.hpp"

namespace velorin_sites::builder {

namespace {
constexpr std::string_view kNoInitialPose = "site parent link {} has no initial pose ({} links)";
}  // namespace

using model::Site;
using model::SiteModel;
using velorin_hl::compile::BuildContext;
using velorin_hl::compile::CompileError;
using velorin_hl::compile::PluginDep;
using velorin_hl::compile::worldbound::CompileWorldBound;
using velorin_hl::compile::worldbound::WorldBound;
using velorin_hl::model::apparent::InitialLinkWorldPoses;

std::vector<PluginDep> CompileSites::deps() const { return {velorin_hl::compile::dependency<CompileWorldBound>()}; }

velor_utils::Result<void, CompileError> CompileSites::build(BuildContext& context) const {
    const auto& hierarchy = context.world.hierarchy;
    SiteModel sites;
    const auto add = [&sites](std::optional<uint64_t> parent, const auto& site) {
        // The size is read before the push, so it is the slot this site is about to take. When a
        // name occurs twice, the later site wins.
        if (site.name) sites.names[*site.name] = sites.sites.size();
        sites.sites.push_back(Site::make(parent, site));
    };
    for (const auto& site : hierarchy.sites) add(std::nullopt, site);
    uint64_t link = 0;
    hierarchy.for_each_link([&](const auto& scene_link) {
        for (const auto& site : scene_link.sites) add(link, site);
        // Counts links without sites too, because the number must match the link's place in the
        // pose list.
        ++link;
        return true;
    });

    const auto& poses = context.model.get<InitialLinkWorldPoses>().poses;
    WorldBound& bound = context.model.get_mut<WorldBound>();
    for (const Site& site : sites.sites) {
        korvane_math::Vec3 p = site.site.position;
        // A world site's position is already in world coordinates and skips this step.
        if (site.parent) {
            if (*site.parent >= poses.size()) {
                velor_utils::fatal(fmt::format(kNoInitialPose, *site.parent, poses.size()));
            }
            const auto& pose = poses[*site.parent];
            p = pose.rotation.rotation_matrix() * p + pose.translation;
        }
        for (size_t k = 0; k < 3; ++k) {
            bound.min[k] = std::min(bound.min[k], p[k]);
            bound.max[k] = std::max(bound.max[k], p[k]);
        }
    }
    context.model.add_module(std::move(sites));
    return {};
}

}  // namespace velorin_sites::builder
