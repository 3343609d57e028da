/*
 * Places an included world in the frame of its includer: a chain starts at `root` and takes one
 * `append` per nesting level, so a result holds the name path, pose and switches of the whole
 * chain.
 */
#include "kvr_loader/include.hpp"

#include <fmt/format.h>

namespace kvr_loader::include {

Include Include::root(std::string path) {
    Include record;
    record.path = std::move(path);
    record.use_visual = record.use_compile_options = record.use_simulate_option = record.use_statistics = true;
    return record;
}

Include Include::append(const Include& parent, Include child, const korvane_scene_descriptor::World& child_world) {
    Include composed;
    composed.path = std::move(child.path);
    // `root` sets no name, so `arm` directly below it becomes `/arm`, and `hand` below that
    // `/arm/hand`.
    composed.name = fmt::format("{}/{}", parent.name.value_or(""), child.name.value_or(child_world.name));
    composed.orientation = korvane_scene_descriptor::to_quat(parent.orientation * child.orientation);
    composed.position = parent.position + korvane_scene_descriptor::rotate(parent.orientation, child.position);
    // A switch turned off at one level stays off for everything below it.
    composed.use_visual = parent.use_visual && child.use_visual;
    composed.use_compile_options = parent.use_compile_options && child.use_compile_options;
    composed.use_simulate_option = parent.use_simulate_option && child.use_simulate_option;
    composed.use_statistics = parent.use_statistics && child.use_statistics;
    return composed;
}

}  // namespace kvr_loader::include
