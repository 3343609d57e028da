#pragma once
// Link references that may name the world itself: an MJCF model calls its
// world body "world", and its constraints, excludes and sensors say so.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "korvane_scene_descriptor/tools/name_check.hpp"
#include "velorin_hl/model/apparent.hpp"

namespace velorin_hl::model::apparent {

inline constexpr std::string_view kWorldLinkName = korvane_scene_descriptor::tools::name_check::kWorldOwner;

// A resolved link reference: a link, or the world.
struct LinkOrWorld {
    std::optional<uint64_t> link;  // absent: the world
};

// The link of that name; else the world for "world" (a link of that name
// wins); nothing for any other name.
inline std::optional<LinkOrWorld> find_link_or_world(const ApparentModel& model, std::string_view name) {
    if (const auto found = model.link_by_name.find(std::string(name)); found != model.link_by_name.end()) {
        return LinkOrWorld{found->second};
    }
    if (name == kWorldLinkName) return LinkOrWorld{};
    return std::nullopt;
}

}  // namespace velorin_hl::model::apparent
