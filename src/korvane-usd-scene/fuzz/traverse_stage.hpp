#pragma once
// What the fuzz entries do with a stage: the opening's error text, or every
// prim's world transform and type name, and the stage metadata, each
// failure with a text.

#include <filesystem>
#include <string_view>

#include "fuzz_message.hpp"
#include "korvane_usd_scene/stage.hpp"

namespace korvane_usd_scene::fuzz {

template <class Result>
void require_message(const Result& result) {
    if (!result) velorin_fuzz::require_message(result.error().message, "USD");
}

inline void traverse(const stage::UsdStage& stage) {
    for (const auto& prim : stage.prims()) {
        require_message(stage.world_transform(prim));
        require_message(stage.type_name(prim.path()));
    }
    require_message(stage.up_axis());
    require_message(stage.meters_per_unit());
}

// Opens the text as a root layer at the identifier and traverses the stage.
inline void open_and_traverse(std::string_view text, const std::filesystem::path& identifier) {
    auto stage = stage::UsdStage::open_text(text, identifier);
    require_message(stage);
    if (stage) traverse(*stage);
}

}  // namespace korvane_usd_scene::fuzz
