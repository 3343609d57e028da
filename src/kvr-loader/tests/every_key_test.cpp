// Every key of every record lands in its field: scenes whose every field
// holds a value other than its record's default read back equal to
// themselves, in each form a document may take (JSON records as objects or
// as arrays; MessagePack records as arrays or as maps keyed by name or by
// index, tags by name or by index, mesh arrays packed or as lists). Between
// them, and with the full fixture scene, the scenes change every field of
// every record type.

#include <cmath>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "fixtures/all_types.hpp"
#include "fixtures/document_writer.hpp"
#include "fixtures/full_world.hpp"
#include "korvane_scene_descriptor/schema/debug.hpp"
#include "kvr_loader/json/json_reader.hpp"
#include "kvr_loader/msgpack/msgpack_reader.hpp"

namespace kvr_loader {
namespace {

namespace ksd = korvane_scene_descriptor;
namespace schema = ksd::schema;
using ksd::World;
using schema::debug;

// Link trees and other self-nesting lists stop growing at this depth.
constexpr int kMaxDepth = 3;

// Changes a value away from what it holds; `turn` picks the variant an
// enumeration moves to, so that successive scenes visit every variant.
template <class T>
void change(T& value, std::size_t turn, int depth);

template <class T>
void change_components(T& value, std::size_t turn) {
    using Traits = kvr_loader::detail::VectorTraits<T>;
    auto* data = Traits::data(value);
    for (std::size_t i = 0; i < Traits::size; ++i) change(data[i], turn + i, kMaxDepth);
}

template <class T>
std::size_t next_variant(std::size_t current, std::size_t turn) {
    return (current + 1 + turn) % kvr_loader::detail::variant_count_v<T>;
}

template <class T>
void change(T& value, std::size_t turn, int depth) {
    using namespace kvr_loader::detail;
    if constexpr (std::is_same_v<T, bool>) {
        value = !value;
    } else if constexpr (std::is_floating_point_v<T>) {
        // Finite, so that JSON can hold it, and exact in both widths.
        value = std::isfinite(value) ? value + T(1.5) : T(2.5);
    } else if constexpr (std::is_integral_v<T>) {
        value = static_cast<T>(value + 1);
    } else if constexpr (std::is_same_v<T, std::string>) {
        value += "x";
    } else if constexpr (std::is_same_v<T, ksd::tools::affine_trans::LinearTransform>) {
        const std::array<float, 9> rows{1, 2, 3, 4, 5, 6, 7, 8, 10};
        value = linear_transform_from(rows, rows.size(), [](const std::string& message) { ADD_FAILURE() << message; });
    } else if constexpr (VectorTraits<T>::is_vector) {
        change_components(value, turn);
    } else if constexpr (is_optional_v<T>) {
        if (!value) value.emplace();
        change(*value, turn, depth);
    } else if constexpr (is_array_v<T>) {
        for (auto& element : value) change(element, turn, depth);
    } else if constexpr (is_set_v<T>) {
        value.insert("member" + std::to_string(value.size()));
    } else if constexpr (is_map_v<T>) {
        change(value["entry" + std::to_string(value.size())], turn, depth + 1);
    } else if constexpr (is_vector_v<T>) {
        if (depth < kMaxDepth) change(value.emplace_back(), turn, depth + 1);
    } else if constexpr (schema::DescribedUnitEnum<T>) {
        value = static_cast<T>(next_variant<T>(static_cast<std::size_t>(value), turn));
    } else if constexpr (schema::DescribedVariantEnum<T>) {
        emplace_alternative(value, next_variant<T>(value.index(), turn), [&](auto& alternative, auto index) {
            constexpr schema::Variant variant = schema::schema_of<T>.variants[decltype(index)::value];
            if constexpr (variant.kind != schema::VariantKind::Unit) change(schema::payload(alternative), turn, depth);
        });
    } else if constexpr (schema::DescribedRecord<T>) {
        schema::for_each_field<T>([&](const auto& field) {
            if (field.presence != schema::Presence::Internal) change(value.*(field.member), turn, depth);
        });
    } else {
        static_assert(sizeof(T) == 0, "no way to change this type");
    }
}

World changed_world(std::size_t turn) {
    World world;
    change(world, turn, 0);
    return world;
}

// The widest enumeration: enough scenes for every variant of every one.
constexpr std::size_t kTurns = 10;

// Fields, by record name, that hold other than the record's default somewhere.
using Changed = std::map<std::string, std::set<std::string>>;

template <class T>
void collect(const T& value, Changed& changed);

template <class T>
void collect(const T& value, Changed& changed) {
    using namespace kvr_loader::detail;
    if constexpr (is_optional_v<T>) {
        if (value) collect(*value, changed);
    } else if constexpr (VectorTraits<T>::is_vector || std::is_same_v<T, std::string> ||
                         std::is_same_v<T, ksd::tools::affine_trans::LinearTransform>) {
    } else if constexpr (is_vector_v<T> || is_array_v<T> || is_set_v<T>) {
        for (const auto& element : value) collect(element, changed);
    } else if constexpr (is_map_v<T>) {
        for (const auto& entry : value) collect(entry.second, changed);
    } else if constexpr (schema::DescribedVariantEnum<T>) {
        schema::visit_alternative(value, [&](const auto& alternative) { collect(schema::payload(alternative), changed); });
    } else if constexpr (schema::DescribedRecord<T>) {
        static const T defaults{};
        auto& fields = changed[std::string(schema::schema_of<T>.name)];
        schema::for_each_field<T>([&](const auto& field) {
            if (field.presence == schema::Presence::Internal) return;
            if (debug(value.*(field.member)) != debug(defaults.*(field.member))) fields.insert(std::string(field.name));
            collect(value.*(field.member), changed);
        });
    }
}

template <class T>
void expect_every_field_changed(const Changed& changed) {
    const std::string name(schema::schema_of<T>.name);
    const auto found = changed.find(name);
    schema::for_each_field<T>([&](const auto& field) {
        if (field.presence == schema::Presence::Internal) return;
        EXPECT_TRUE(found != changed.end() && found->second.count(std::string(field.name)))
            << name << "." << field.name << " keeps its default in every scene";
    });
}

template <class... T>
void expect_every_field_changed(const Changed& changed, ksd::testing::TypeList<T...>) {
    (expect_every_field_changed<T>(changed), ...);
}

TEST(EveryKey, TheScenesChangeEveryFieldOfEveryRecord) {
    Changed changed;
    collect(ksd::testing::full_world(), changed);
    for (std::size_t turn = 0; turn < kTurns; ++turn) collect(changed_world(turn), changed);
    expect_every_field_changed(changed, ksd::testing::AllRecords{});
}

// The scenes' texts run to pages: a difference shows where it starts.
std::string first_difference(const std::string& read, const std::string& written) {
    std::size_t at = 0;
    while (at < read.size() && at < written.size() && read[at] == written[at]) ++at;
    const std::size_t from = at < 120 ? 0 : at - 120;
    return "read ..." + read.substr(from, 160) + "...\nwritten ..." + written.substr(from, 160) + "...";
}

void expect_reads_back(const World& world, const velor_utils::Result<World, std::string>& read,
                       const std::string& form) {
    ASSERT_TRUE(read.has_value()) << form << ": " << read.error();
    const std::string read_text = debug(*read);
    const std::string written_text = debug(world);
    EXPECT_TRUE(read_text == written_text) << form << ": " << first_difference(read_text, written_text);
    EXPECT_TRUE(*read == world) << form;
}

TEST(EveryKey, JsonObjectsAndArraysReadBackEveryField) {
    for (std::size_t turn = 0; turn < kTurns; ++turn) {
        const World world = changed_world(turn);
        expect_reads_back(world, json::from_str<World>(testing::to_json(world)), "objects");
        expect_reads_back(world, json::from_str<World>(testing::to_json(world, {.records_as_arrays = true})),
                          "arrays");
    }
}

TEST(EveryKey, MsgpackArraysAndMapsReadBackEveryField) {
    const std::pair<const char*, testing::DocumentForm> forms[] = {
        {"arrays, tags by index", {}},
        {"maps by name, tags by name", {.records_as_maps = true, .tags_by_name = true, .mesh_lists = true}},
        {"maps by index, variants by index",
         {.records_as_maps = true, .keys_by_index = true, .variants_by_index = true}},
    };
    for (std::size_t turn = 0; turn < kTurns; ++turn) {
        const World world = changed_world(turn);
        for (const auto& [name, form] : forms) {
            expect_reads_back(world, msgpack::from_slice<World>(testing::to_msgpack(world, form)), name);
        }
    }
}

}  // namespace
}  // namespace kvr_loader
