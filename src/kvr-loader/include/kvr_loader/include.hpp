#pragma once
// An include of a scene document with includes: another model file placed
// into the including World at a pose, under a name, with flags choosing
// which of its settings replace the including World's.

#include <optional>
#include <string>

#include "korvane_scene_descriptor/math.hpp"
#include "korvane_scene_descriptor/schema/schema.hpp"
#include "korvane_scene_descriptor/world.hpp"

namespace kvr_loader::include {

using korvane_scene_descriptor::Quat;
using korvane_scene_descriptor::Vec3;

struct Include {
    std::string path;  // relative to the including document until prepared
    Vec3 position{};
    Quat orientation = Quat::identity();  // stored as read
    std::optional<std::string> name;
    bool use_visual = false;
    bool use_compile_options = false;
    bool use_simulate_option = false;
    bool use_statistics = false;
    bool operator==(const Include&) const = default;

    // The top document's record: no name, identity pose, every flag on.
    static Include root(std::string path);
    // The record of child composed under parent: names joined by "/" (an
    // unnamed child takes its World's name), poses multiplied parent × child
    // without normalisation, flags ANDed down the chain.
    static Include append(const Include& parent, Include child, const korvane_scene_descriptor::World& child_world);
};

constexpr auto describe(std::type_identity<Include>) {
    using namespace korvane_scene_descriptor::schema;
    return record("Include", path(required("path", &Include::path)), defaulted("position", &Include::position),
                  defaulted("orientation", &Include::orientation), optional("name", &Include::name),
                  defaulted("use_visual", &Include::use_visual),
                  defaulted("use_compile_options", &Include::use_compile_options),
                  defaulted("use_simulate_option", &Include::use_simulate_option),
                  defaulted("use_statistics", &Include::use_statistics));
}

}  // namespace kvr_loader::include
