/*
 * Lets the quality level be read and written by variant and field name, and converted to and from
 * a DynamicValue. Only the Custom variant has fields; the others expose none. All field access
 * ends in field_of, which checks the variant and the index, so the callers need only test for
 * null. Writes from dynamic data go through apply, which from_dynamic also uses.
 */
#include "render_toolkit/ssao/quality_reflection.hpp"

#include <array>
#include <string>

namespace render_toolkit::ssao {

namespace {

using reflection::DynamicValue;
using reflection::FieldValue;
using Level = ScreenSpaceAmbientOcclusionQualityLevel;

// The order is the field index: field_of returns slice_count for 0 and samples_per_slice_side for
// 1, so a change here must be matched there.
constexpr std::array<std::string_view, 2> kCustomFields = {"slice_count", "samples_per_slice_side"};
constexpr std::array<QualityKind, 5> kVariants = {QualityKind::Low, QualityKind::Medium, QualityKind::High,
                                                  QualityKind::Ultra, QualityKind::Custom};

std::optional<uint32_t> custom_index(std::string_view name) {
    for (uint32_t i = 0; i < kCustomFields.size(); ++i)
        if (kCustomFields[i] == name) return i;
    return std::nullopt;
}

// One body serves const and mutable levels. Pointer takes its constness from the level, and the
// typed null keeps both returns the same type, as the deduced return type requires.
template <class L>
auto* field_of(L& level, uint32_t index) {
    using Pointer = decltype(&level.slice_count);
    if (level.kind != QualityKind::Custom || index >= kCustomFields.size()) return Pointer{nullptr};
    return index == 0 ? &level.slice_count : &level.samples_per_slice_side;
}

// Accepts only a value stored as uint32_t. Other number types are refused and not converted, even
// when the number would fit.
velor_utils::Result<uint32_t> as_u32(const FieldValue& value, std::string_view variant, std::string_view name) {
    if (const auto* v = std::get_if<uint32_t>(&value)) return *v;
    return velor_utils::error("field `" + std::string(name) + "` of variant `" + std::string(variant) + "` of " +
                              std::string(kQualityLevelTypePath) + " is not a u32");
}

}  // namespace

std::string_view variant_name(const Level& level) { return quality_name(level.kind); }

uint32_t variant_index(const Level& level) { return static_cast<uint32_t>(level.kind); }

VariantKind variant_kind(const Level& level) {
    return level.kind == QualityKind::Custom ? VariantKind::Struct : VariantKind::Unit;
}

uint32_t field_count(const Level& level) {
    return level.kind == QualityKind::Custom ? static_cast<uint32_t>(kCustomFields.size()) : 0;
}

std::optional<std::string_view> field_name_at(const Level& level, uint32_t index) {
    // The null test also covers an index out of range, so the array access below stays within
    // bounds.
    if (field_at(level, index) == nullptr) return std::nullopt;
    return kCustomFields[index];
}

const uint32_t* field(const Level& level, std::string_view name) {
    const auto index = custom_index(name);
    return index ? field_at(level, *index) : nullptr;
}

uint32_t* field(Level& level, std::string_view name) {
    const auto index = custom_index(name);
    return index ? field_at(level, *index) : nullptr;
}

const uint32_t* field_at(const Level& level, uint32_t index) { return field_of(level, index); }

uint32_t* field_at(Level& level, uint32_t index) { return field_of(level, index); }

// A Custom level with 4 and 2 becomes variant "Custom" with slice_count 4 and
// samples_per_slice_side 2, while Low becomes variant "Low" with no fields.
DynamicValue to_dynamic(const Level& level) {
    DynamicValue value{
        .kind = reflection::ReflectKind::Enum, .variant = std::string(variant_name(level)), .fields = {}};
    for (uint32_t i = 0; i < field_count(level); ++i)
        value.fields.push_back({std::string(kCustomFields[i]), *field_at(level, i)});
    return value;
}

// Starts from a default level, so a value naming that level's own variant is applied as a patch on
// the defaults.
velor_utils::Result<Level> from_dynamic(const DynamicValue& value) {
    Level level;
    auto applied = apply(level, value);
    if (!applied) return velor_utils::error(applied.error());
    return level;
}

// Same variant means a patch of the named fields; another variant means a full replacement.
velor_utils::Result<void> apply(Level& target, const DynamicValue& value) {
    if (value.kind != reflection::ReflectKind::Enum) {
        return velor_utils::error("kind mismatch: a " + std::string(reflection::kind_name(value.kind)) +
                                  " value cannot be applied onto the enum " + std::string(kQualityLevelTypePath));
    }
    // Changes are made on a copy and stored at the end, so a failure halfway leaves the target as
    // it was.
    Level result = target;
    // Fields not named keep their value: Custom with 4 and 2, given only slice_count 6, becomes 6
    // and 2. A variant without fields refuses any field, because the lookup gives null.
    if (value.variant == variant_name(target)) {
        for (const reflection::DynamicField& f : value.fields) {
            uint32_t* slot = field(result, f.name);
            if (slot == nullptr) {
                return velor_utils::error("variant `" + value.variant + "` of " + std::string(kQualityLevelTypePath) +
                                          " has no field `" + f.name + "`");
            }
            auto number = as_u32(f.value, value.variant, f.name);
            if (!number) return velor_utils::error(number.error());
            *slot = *number;
        }
        target = result;
        return {};
    }
    for (QualityKind kind : kVariants) {
        if (quality_name(kind) != value.variant) continue;
        // The kind has to be set before the fields are filled, since field_at gives null for
        // anything but Custom and its result is dereferenced below.
        result = Level{.kind = kind};
        if (kind == QualityKind::Custom) {
            // There are no earlier Custom values to keep when switching variant, so both fields
            // must be given.
            for (uint32_t i = 0; i < kCustomFields.size(); ++i) {
                const FieldValue* given = value.field(kCustomFields[i]);
                if (given == nullptr) {
                    return velor_utils::error("variant `Custom` of " + std::string(kQualityLevelTypePath) +
                                              " needs field `" + std::string(kCustomFields[i]) + "`");
                }
                auto number = as_u32(*given, value.variant, kCustomFields[i]);
                if (!number) return velor_utils::error(number.error());
                *field_at(result, i) = *number;
            }
        }
        target = result;
        return {};
    }
    return velor_utils::error("no variant `" + value.variant + "` in " + std::string(kQualityLevelTypePath));
}

}  // namespace render_toolkit::ssao
