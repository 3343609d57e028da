/*
 * Merges one included World into a target: the include's name becomes a suffix and its pose a
 * transform, both applied to the included World before its contents are moved across. Errors come
 * back as text in the Result.
 */
#include "kvr_loader/merge.hpp"

#include <fmt/format.h>

#include "korvane_scene_descriptor/instance.hpp"

namespace kvr_loader::merge {

velor_utils::Result<void> merge_kvr(korvane_scene_descriptor::World included, korvane_scene_descriptor::World& target,
                                    const include::Include& composed) {
    if (!composed.name) return velor_utils::error(std::string(kUnnamedInclude));
    korvane_scene_descriptor::instance::KvrInstance instance(std::move(included));
    instance.suffix = fmt::format("/{}", *composed.name);
    instance.transform =
        korvane_scene_descriptor::multibody::hierarchy::RigidTransform{composed.orientation, composed.position};
    if (auto applied = instance.apply_options(); !applied) {
        return velor_utils::error(fmt::format("{}: {}", kTransformFailed, applied.error()));
    }
    korvane_scene_descriptor::World& world = instance.world;
    // A chosen section replaces the target's whole section rather than blending with it. These
    // copies have to run before `std::move(world)` below, which gives their source away.
    if (composed.use_visual) target.visual = world.visual;
    if (composed.use_compile_options) target.compile_options = world.compile_options;
    if (composed.use_simulate_option) target.simulate_option = world.simulate_option;
    if (composed.use_statistics) target.statistic = world.statistic;
    if (auto merged = target.merge(std::move(world)); !merged) {
        return velor_utils::error(fmt::format(kMergeFailed, merged.error()));
    }
    return {};
}

}  // namespace kvr_loader::merge
