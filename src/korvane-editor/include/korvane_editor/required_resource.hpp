#pragma once
// A resource the editor's plug-in installs and its systems cannot run
// without: its absence is a broken set-up, so it stops with the framework's
// missing-resource text naming the type ("Resource does not exist: {type}").

#include <fmt/format.h>

#include <string_view>

#include "velor_app/ecs/world.hpp"
#include "velor_utils/fatal.hpp"

namespace korvane_editor {

inline constexpr std::string_view kResourceMissing = "Resource does not exist";

[[noreturn]] inline void missing_resource(std::string_view type) {
    velor_utils::fatal(fmt::format("{}: {}", kResourceMissing, type));
}

template <class T>
const T& required_resource(const velor_app::World& world, std::string_view type) {
    const T* found = world.resource<T>();
    if (found == nullptr) missing_resource(type);
    return *found;
}

template <class T>
T& required_resource_mut(velor_app::World& world, std::string_view type) {
    T* found = world.resource_mut<T>();
    if (found == nullptr) missing_resource(type);
    return *found;
}

}  // namespace korvane_editor
