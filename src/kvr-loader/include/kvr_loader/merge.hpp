#pragma once
// Merging one included World into the including one: suffixed with its
// composed name, moved by its composed pose, its settings taken over where
// the flags ask for it, then World::merge.

#include <string>
#include <string_view>

#include "korvane_scene_descriptor/world.hpp"
#include "kvr_loader/include.hpp"
#include "velor_utils/result.hpp"

namespace kvr_loader::merge {

inline constexpr std::string_view kUnnamedInclude = "included kvr must have name";
inline constexpr std::string_view kTransformFailed = "failed to build transformed kvr";
inline constexpr const char kMergeFailed[] = "Failed to merge kvr: {}";

velor_utils::Result<void> merge_kvr(korvane_scene_descriptor::World included, korvane_scene_descriptor::World& target,
                                    const include::Include& composed);

}  // namespace kvr_loader::merge
