#pragma once
// Reflection of the ambient-occlusion quality level: variant names, indices
// and kinds, field access by name or index (only `Custom` has fields), the
// dynamic value it converts to and from, and the rules for applying a
// reflected value onto a level.

#include <cstdint>
#include <optional>
#include <string_view>

#include "render_toolkit/reflection/effect_types.hpp"
#include "render_toolkit/ssao/ssao_settings.hpp"
#include "velor_utils/result.hpp"

namespace render_toolkit::ssao {

inline constexpr std::string_view kQualityLevelTypePath =
    "render_toolkit::ssao::ScreenSpaceAmbientOcclusionQualityLevel";

enum class VariantKind : uint8_t { Unit, Struct };

std::string_view variant_name(const ScreenSpaceAmbientOcclusionQualityLevel& level);
uint32_t variant_index(const ScreenSpaceAmbientOcclusionQualityLevel& level);
VariantKind variant_kind(const ScreenSpaceAmbientOcclusionQualityLevel& level);

// 2 for `Custom`, 0 otherwise.
uint32_t field_count(const ScreenSpaceAmbientOcclusionQualityLevel& level);
std::optional<std::string_view> field_name_at(const ScreenSpaceAmbientOcclusionQualityLevel& level, uint32_t index);

// Null for a variant without fields, an unknown name or an index above 1.
const uint32_t* field(const ScreenSpaceAmbientOcclusionQualityLevel& level, std::string_view name);
uint32_t* field(ScreenSpaceAmbientOcclusionQualityLevel& level, std::string_view name);
const uint32_t* field_at(const ScreenSpaceAmbientOcclusionQualityLevel& level, uint32_t index);
uint32_t* field_at(ScreenSpaceAmbientOcclusionQualityLevel& level, uint32_t index);

reflection::DynamicValue to_dynamic(const ScreenSpaceAmbientOcclusionQualityLevel& level);
// The level a dynamic value describes, built by applying it onto the default level.
velor_utils::Result<ScreenSpaceAmbientOcclusionQualityLevel> from_dynamic(const reflection::DynamicValue& value);

// Applies `value` onto `target`; on an error `target` is unchanged.
velor_utils::Result<void> apply(ScreenSpaceAmbientOcclusionQualityLevel& target, const reflection::DynamicValue& value);

}  // namespace render_toolkit::ssao
