#pragma once
// The service's world: the viewer application core's main world, in which
// sync commands, the load and the captures act. A resource the service set
// up itself and cannot find is a broken invariant: required() stops with
// its type's name.

#include <fmt/format.h>

#include <string_view>

#include "velor_app/ecs/world.hpp"
#include "velor_render/framework/type_map.hpp"
#include "velor_utils/fatal.hpp"

namespace velor_render {

inline constexpr std::string_view kResourceNotFound = "Resource not found: {}";

using ServiceWorld = velor_app::World;

template <class T>
T& required(ServiceWorld& world) {
    T* value = world.resource_mut<T>();
    if (value == nullptr) velor_utils::fatal(fmt::format(fmt::runtime(kResourceNotFound), framework::type_name<T>()));
    return *value;
}

}  // namespace velor_render
