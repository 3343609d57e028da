#pragma once
// What the fuzz entries do with a stage: a refusal must say why in UTF-8
// text (Python shows nothing of a message that is not), an opened stage must
// name its prims in UTF-8; then every prim's world transform and type name,
// and the stage metadata, each refusal with such a text.

#include <string_view>

#include "fuzz_message.hpp"
#include "korvane_usd_scene/stage.hpp"

namespace korvane_usd_scene::fuzz {

inline void require_text(std::string_view text) { velorin_fuzz::require_message(text, "USD"); }

template <class Value>
void require_refusal_text(const Result<Value>& result) {
    if (!result) require_text(result.error().message);
}

inline void traverse(const stage::UsdStage& stage) {
    for (const auto& prim : stage.prims()) {
        require_text(prim.path());
        require_refusal_text(stage.world_transform(prim));
        require_refusal_text(stage.type_name(prim.path()));
    }
    require_refusal_text(stage.up_axis());
    require_refusal_text(stage.meters_per_unit());
}

// The outcome of opening a stage from the fuzzer's bytes.
inline void check(const Result<stage::UsdStage>& stage) {
    if (!stage) return require_text(stage.error().message);
    traverse(*stage);
}

}  // namespace korvane_usd_scene::fuzz
