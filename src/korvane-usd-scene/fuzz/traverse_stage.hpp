#pragma once
// What the fuzz entries do with a stage: a refusal must say why in UTF-8
// text (Python shows nothing of a message that is not), an opened stage must
// name its prims in UTF-8; then every prim's world transform and type name,
// and the stage metadata.

#include <cstdlib>

#include "korvane_usd_scene/stage.hpp"
#include "velor_utils/utf8.hpp"

namespace korvane_usd_scene::fuzz {

inline void require_text(std::string_view text) {
    if (text.empty() || !velor_utils::utf8::is_valid(text)) std::abort();
}

inline void traverse(const stage::UsdStage& stage) {
    for (const auto& prim : stage.prims()) {
        require_text(prim.path());
        (void)stage.world_transform(prim);
        (void)stage.type_name(prim.path());
    }
    (void)stage.up_axis();
    (void)stage.meters_per_unit();
}

// The outcome of opening a stage from the fuzzer's bytes.
inline void check(const Result<stage::UsdStage>& stage) {
    if (!stage) return require_text(stage.error().message);
    traverse(*stage);
}

}  // namespace korvane_usd_scene::fuzz
