/*
 * Drives the reflection of ambient occlusion quality levels: type paths are looked up, a level's
 * variant and fields are read, and levels go to a DynamicValue and back through to_dynamic and
 * from_dynamic. Later tests hand such values to apply, which changes a level in place or returns
 * an error text. Unit levels carry no fields, while Custom carries two counts that are reached by
 * name or by index. A failed apply has to leave its target as it was.
 */
#include "render_toolkit/ssao/quality_reflection.hpp"

#include <gtest/gtest.h>

namespace render_toolkit::ssao {
namespace {

using reflection::DynamicValue;
using reflection::ReflectKind;
using Level = ScreenSpaceAmbientOcclusionQualityLevel;

// The two counts differ, so swapping slice_count (3) and samples_per_slice_side (2) would show in
// a comparison.
constexpr Level kCustom32{QualityKind::Custom, 3, 2};

TEST(EffectTypes, PathsAndShortNames) {
    ASSERT_EQ(reflection::effect_types().size(), 9u);
    for (const auto& type : reflection::effect_types()) {
        SCOPED_TRACE(std::string(type.type_path));
        EXPECT_TRUE(type.type_path.starts_with("render_toolkit::"));
        EXPECT_EQ(type.type_path, std::string(type.module_path) + "::" + std::string(type.short_name()));
    }
    const auto ssgi = reflection::find_type("render_toolkit::ssgi::DenoiseParams");
    ASSERT_TRUE(ssgi);
    EXPECT_EQ(ssgi->module_path, "render_toolkit::ssgi");
    EXPECT_EQ(ssgi->short_name(), "DenoiseParams");
    EXPECT_TRUE(reflection::find_type(kQualityLevelTypePath));
    // The short name exists, but under ssgi, so the lookup has to match the whole path.
    EXPECT_FALSE(reflection::find_type("render_toolkit::ssao::DenoiseParams"));
}

TEST(QualityReflection, VariantsAndFields) {
    const std::array<std::string_view, 5> names = {"Low", "Medium", "High", "Ultra", "Custom"};
    // The cast relies on the enumerators running from 0 to 4 in the order of names, with Custom
    // last as the one struct variant.
    for (uint32_t i = 0; i < 5; ++i) {
        const Level level{static_cast<QualityKind>(i)};
        EXPECT_EQ(variant_name(level), names[i]);
        EXPECT_EQ(variant_index(level), i);
        EXPECT_EQ(variant_kind(level), i == 4 ? VariantKind::Struct : VariantKind::Unit);
        EXPECT_EQ(field_count(level), i == 4 ? 2u : 0u);
    }
    Level custom = kCustom32;
    EXPECT_EQ(field_name_at(custom, 0), "slice_count");
    EXPECT_EQ(field_name_at(custom, 1), "samples_per_slice_side");
    EXPECT_EQ(field_name_at(custom, 2), std::nullopt);
    ASSERT_NE(field(custom, "samples_per_slice_side"), nullptr);
    *field(custom, "samples_per_slice_side") = 7;
    // The 7 was written through the pointer found by name and is read back by index, so both
    // lookups reach the same storage inside custom.
    EXPECT_EQ(*field_at(custom, 1), 7u);
    EXPECT_EQ(field(custom, "radius"), nullptr);
    EXPECT_EQ(field_at(custom, 2), nullptr);
    // Unit variants have no fields, whatever the name.
    const Level high{QualityKind::High};
    EXPECT_EQ(field(high, "slice_count"), nullptr);
    EXPECT_EQ(field_at(high, 0), nullptr);
    EXPECT_EQ(field_name_at(high, 0), std::nullopt);
}

TEST(QualityReflection, DynamicRoundTrip) {
    for (const Level level : {Level{QualityKind::Low}, Level{QualityKind::Ultra}, kCustom32}) {
        const DynamicValue value = to_dynamic(level);
        EXPECT_EQ(value.kind, ReflectKind::Enum);
        EXPECT_EQ(value.variant, variant_name(level));
        EXPECT_EQ(value.fields.size(), field_count(level));
        const auto back = from_dynamic(value);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, level);
    }
}

TEST(QualityReflection, ApplyRules) {
    // Another variant: a unit one replaces Custom and its counts.
    Level target = kCustom32;
    // The kind is left at its default, which apply accepts as an enum.
    ASSERT_TRUE(apply(target, DynamicValue{.variant = "Ultra"}));
    EXPECT_EQ(target, Level{QualityKind::Ultra});
    EXPECT_EQ(slice_counts(target), (SliceCounts{9, 3}));

    // Custom reads both counts.
    target = Level{QualityKind::Low};
    ASSERT_TRUE(apply(target, to_dynamic(kCustom32)));
    EXPECT_EQ(target, kCustom32);

    // Same variant: fields apply by name.
    ASSERT_TRUE(apply(target, DynamicValue{.variant = "Custom", .fields = {{"samples_per_slice_side", 5u}}}));
    // Only samples_per_slice_side was given, so 2 becomes 5 and slice_count keeps its 3.
    EXPECT_EQ(target, (Level{QualityKind::Custom, 3, 5}));
}

TEST(QualityReflection, BadValuesChangeNothing) {
    struct Case {
        const char* what;
        Level start;
        DynamicValue value;
        const char* named;  // in the error
    };
    // Counts are not converted: 4.0f and the signed -2 both fail where an unsigned value is
    // wanted. In the case with 1u and -2 the first field is valid, so an apply that wrote each
    // field as it read it would leave 1 in slice_count and fail the comparison with start. One
    // count alone is refused from High, which has no second count to keep.
    const Case cases[] = {
        {"custom without its second count", Level{QualityKind::High},
         DynamicValue{.variant = "Custom", .fields = {{"slice_count", 4u}}}, "samples_per_slice_side"},
        {"count of another type", Level{QualityKind::High},
         DynamicValue{.variant = "Custom", .fields = {{"slice_count", 4.0f}, {"samples_per_slice_side", 2u}}},
         "slice_count"},
        {"same variant, count of another type", kCustom32,
         DynamicValue{.variant = "Custom", .fields = {{"slice_count", 1u}, {"samples_per_slice_side", -2}}},
         "samples_per_slice_side"},
        {"same variant, unknown field", kCustom32, DynamicValue{.variant = "Custom", .fields = {{"radius", 1u}}},
         "radius"},
        {"unknown variant", kCustom32, DynamicValue{.variant = "Extreme"}, "Extreme"},
        {"not an enum", kCustom32, DynamicValue{.kind = ReflectKind::Struct, .variant = "Low"}, "struct"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Level target = c.start;
        const auto applied = apply(target, c.value);
        ASSERT_FALSE(applied);
        EXPECT_NE(applied.error().find(c.named), std::string::npos) << applied.error();
        EXPECT_EQ(target, c.start);
    }
    Level target = Level{QualityKind::High};
    const auto unknown = apply(target, DynamicValue{.variant = "Extreme"});
    ASSERT_FALSE(unknown);
    // Besides the unknown variant, the error carries the type's full path.
    EXPECT_NE(unknown.error().find(kQualityLevelTypePath), std::string::npos);
    const auto missing = apply(target, DynamicValue{.variant = "Custom", .fields = {{"slice_count", 4u}}});
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("Custom"), std::string::npos);
}

}  // namespace
}  // namespace render_toolkit::ssao
