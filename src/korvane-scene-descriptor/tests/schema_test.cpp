// Every schema table lists its record's members, in order, and nothing else;
// keys are unique; every enumeration's table matches its variant count.

#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "fixtures/all_types.hpp"
#include "korvane_scene_descriptor/schema/debug.hpp"
#include "korvane_scene_descriptor/schema/schema.hpp"

namespace korvane_scene_descriptor {
namespace {

using namespace schema;

constexpr std::size_t align_up(std::size_t value, std::size_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// The members named by the table, laid out one after another with only
// alignment padding between them, fill the record exactly: a member left
// out of the table, or listed out of order, leaves a gap or goes backwards.
template <class T>
void expect_table_covers_record() {
    const std::string name(schema_of<T>.name);
    T value{};
    const char* base = reinterpret_cast<const char*>(&value);
    std::size_t end = 0;
    std::set<std::string_view> keys;
    bool internal_seen = false;
    for_each_field<T>([&](const auto& field) {
        using Member = typename std::remove_cvref_t<decltype(field)>::value_type;
        const std::size_t offset =
            static_cast<std::size_t>(reinterpret_cast<const char*>(&(value.*(field.member))) - base);
        EXPECT_EQ(offset, align_up(end, alignof(Member))) << name << "." << field.name;
        end = offset + sizeof(Member);
        EXPECT_TRUE(keys.insert(field.name).second) << name << " repeats " << field.name;
        if (field.presence == Presence::Internal) internal_seen = true;
        EXPECT_FALSE(internal_seen && field.presence != Presence::Internal) << name << "." << field.name;
    });
    EXPECT_EQ(align_up(end, alignof(T)), sizeof(T)) << name << " has members its table does not list";
}

template <class... T>
void expect_tables_cover_records(testing::TypeList<T...>) {
    (expect_table_covers_record<T>(), ...);
}

TEST(Schema, EveryTableListsItsRecordsMembersInOrder) { expect_tables_cover_records(testing::AllRecords{}); }

template <class T>
void expect_variant_table() {
    EXPECT_EQ(schema_of<T>.variants.size(), std::variant_size_v<variant_base_t<T>>) << schema_of<T>.name;
}

template <class... T>
void expect_variant_tables(testing::TypeList<T...>) {
    (expect_variant_table<T>(), ...);
}

TEST(Schema, EveryVariantTableHasOneEntryPerAlternative) { expect_variant_tables(testing::AllVariantEnums{}); }

TEST(Schema, ExpectationTextsNameTheRecordAndItsFieldCount) {
    EXPECT_EQ(expectation<multibody::joint::Joint>(), "struct Joint");
    EXPECT_EQ(length_expectation<keyframe::Keyframe>(), "struct Keyframe with 5 elements");
    EXPECT_EQ(length_expectation<extension::Extension>(), "struct Extension with 1 element");
    EXPECT_EQ(length_expectation<constraint::WeldLinkAnchor>(),
              "struct variant WeldConstraintType::LinkAnchor with 5 elements");
    EXPECT_EQ(expectation<visuals::Color>(), "tuple struct Color");
    // source_path is no document field.
    EXPECT_EQ(document_field_count<World>(), 17u);
    EXPECT_EQ(expected_names(variant_names<visuals::TexcoordOrigin>()), "`TopLeft` or `BottomLeft`");
    EXPECT_EQ(expected_names(variant_names<sensor::LidarExclude>()), "one of `none`, `parentbody`, `parentsubtree`");
}

TEST(Schema, PresenceRulesDifferPerRecord) {
    EXPECT_TRUE(all_fields_defaulted<World>());
    EXPECT_TRUE(all_fields_defaulted<multibody::geom::Geometry>());
    EXPECT_TRUE(all_fields_defaulted<assets::AssetSpecs>());
    EXPECT_FALSE(all_fields_defaulted<physics::SimulateOption>());
    std::size_t required = 0;
    for_each_field<physics::SimulateOption>(
        [&](const auto& field) { required += field.presence == Presence::Required; });
    EXPECT_EQ(required, 14u);
    EXPECT_TRUE(
        all_fields<assets::HFieldSource>([](const auto& field) { return field.presence == Presence::Required; }));
    // Present but nullable: the optional arrays of mesh data must be given.
    EXPECT_TRUE(all_fields<mesh::MeshData>([](const auto& field) { return field.presence == Presence::Required; }));
}

}  // namespace
}  // namespace korvane_scene_descriptor
