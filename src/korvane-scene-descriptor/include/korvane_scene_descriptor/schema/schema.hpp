#pragma once
// One schema per scene-descriptor type: the single place that lists a record's
// fields (document key, index, member, presence rule) and an enumeration's
// variants (name, kind, payload). Reading documents, merging, debug texts and
// the Python drafts are driven by these tables; no type has code of its own
// for them.
//
// A type T is described by a function `describe(std::type_identity<T>)`,
// declared next to T and found by argument-dependent lookup:
//   - a record returns `record(name, form, field...)`;
//   - an enumeration without payloads (an enum class) returns `unit_enum(...)`;
//   - an enumeration with payloads (a type derived from std::variant whose
//     alternative index is the variant's declaration index) returns
//     `variant_enum(...)`;
//   - a type with a reading rule of its own returns `custom(name)`.
// A field's index is its position in the record's table.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace korvane_scene_descriptor::schema {

// How a document may leave a field out.
enum class Presence : std::uint8_t {
    Required,  // a missing key is "missing field"; the array element is needed
    Optional,  // a missing key leaves the value absent; the array element is needed (null for absent)
    Default,   // a missing key, or a missing trailing array element, keeps the record's default value
    Internal,  // a member no document holds; always after the document fields
};

// How a value is read beyond what its type says.
enum class ValueHint : std::uint8_t {
    None,
    Path,              // a file path: readers expect "path string"
    MeshArray,         // a mesh attribute array: element arrays, or packed bytes in MessagePack
    U32InMessagePack,  // a count that MessagePack documents hold in 32 bits
};

template <class Record, class T>
struct Field {
    using record_type = Record;
    using value_type = T;
    std::string_view name;  // the document key
    T Record::*member;
    Presence presence;
    ValueHint hint = ValueHint::None;
    std::string_view element = {};  // of a mesh array: "Vec2", "Vec3", "Vec4", "Vec3u"
};

template <class Record, class T>
constexpr Field<Record, T> required(std::string_view key, T Record::*member) {
    return {key, member, Presence::Required};
}
template <class Record, class T>
constexpr Field<Record, T> optional(std::string_view key, T Record::*member) {
    return {key, member, Presence::Optional};
}
template <class Record, class T>
constexpr Field<Record, T> defaulted(std::string_view key, T Record::*member) {
    return {key, member, Presence::Default};
}
template <class Record, class T>
constexpr Field<Record, T> internal(std::string_view key, T Record::*member) {
    return {key, member, Presence::Internal};
}

template <class Record, class T>
constexpr Field<Record, T> path(Field<Record, T> field) {
    field.hint = ValueHint::Path;
    return field;
}
template <class Record, class T>
constexpr Field<Record, T> u32_in_message_pack(Field<Record, T> field) {
    field.hint = ValueHint::U32InMessagePack;
    return field;
}
// Present in every document, null for an absent optional array.
template <class Record, class T>
constexpr Field<Record, T> mesh_array(std::string_view key, T Record::*member, std::string_view element) {
    return {key, member, Presence::Required, ValueHint::MeshArray, element};
}

// How a record is named in the readers' expectation texts.
enum class RecordForm : std::uint8_t {
    Struct,         // "struct Joint"
    StructVariant,  // "struct variant WeldConstraintType::LinkAnchor"
    TupleStruct,    // "tuple struct Color": a one-field record read as its field
};

template <class... Fields>
struct RecordSchema {
    std::string_view name;  // "Joint", or "Enum::Variant" for a struct variant
    RecordForm form;
    std::tuple<Fields...> fields;

    static constexpr std::size_t field_count = sizeof...(Fields);
};

template <class... Fields>
constexpr RecordSchema<Fields...> record(std::string_view name, RecordForm form, Fields... fields) {
    return {name, form, std::tuple<Fields...>{fields...}};
}
template <class... Fields>
constexpr RecordSchema<Fields...> record(std::string_view name, Fields... fields) {
    return {name, RecordForm::Struct, std::tuple<Fields...>{fields...}};
}

// An enumeration without payloads: names in declaration order (the document
// spelling), and the debug spelling where it differs.
template <std::size_t N>
struct UnitEnumSchema {
    std::string_view name;
    std::array<std::string_view, N> names;
    std::array<std::string_view, N> debug_names;

    static constexpr std::size_t variant_count = N;
};

template <class... Names>
constexpr UnitEnumSchema<sizeof...(Names)> unit_enum(std::string_view name, Names... names) {
    return {name, {std::string_view(names)...}, {std::string_view(names)...}};
}
template <std::size_t N>
constexpr UnitEnumSchema<N> unit_enum(std::string_view name, std::array<std::string_view, N> names,
                                      std::array<std::string_view, N> debug_names) {
    return {name, names, debug_names};
}

enum class VariantKind : std::uint8_t {
    Unit,     // no payload: "Motor"
    Newtype,  // one value: "Velocity(1.0)"
    Tuple,    // a fixed list of values: "GeomPair(\"a\", \"b\")"
    Struct,   // named fields: the payload is a record of form StructVariant
};

struct Variant {
    std::string_view name;
    VariantKind kind;
    ValueHint hint = ValueHint::None;  // of a newtype payload
};

template <std::size_t N>
struct VariantEnumSchema {
    std::string_view name;
    std::array<Variant, N> variants;

    static constexpr std::size_t variant_count = N;
};

template <class... Variants>
constexpr VariantEnumSchema<sizeof...(Variants)> variant_enum(std::string_view name, Variants... variants) {
    return {name, {variants...}};
}
constexpr Variant unit(std::string_view name) { return {name, VariantKind::Unit}; }
constexpr Variant newtype(std::string_view name) { return {name, VariantKind::Newtype}; }
constexpr Variant path_newtype(std::string_view name) { return {name, VariantKind::Newtype, ValueHint::Path}; }
constexpr Variant tuple(std::string_view name) { return {name, VariantKind::Tuple}; }
constexpr Variant structure(std::string_view name) { return {name, VariantKind::Struct}; }

// A type whose document form and comparison are its own (LinearTransform).
struct CustomSchema {
    std::string_view name;
};
constexpr CustomSchema custom(std::string_view name) { return {name}; }

// The payload of a variant alternative that no record type names on its own:
// two variants with the same payload type stay distinct types.
template <class T, class Tag>
struct Newtype {
    using value_type = T;
    T value{};
    bool operator==(const Newtype&) const = default;
};

template <class T>
inline constexpr bool is_newtype_v = false;
template <class T, class Tag>
inline constexpr bool is_newtype_v<Newtype<T, Tag>> = true;

// The payload of an alternative: the wrapped value of a Newtype, else the
// alternative itself.
template <class Alternative>
constexpr auto& payload(Alternative& alternative) {
    if constexpr (is_newtype_v<std::remove_const_t<Alternative>>) {
        return alternative.value;
    } else {
        return alternative;
    }
}

template <class T>
concept Described = requires {
    describe(std::type_identity<T>{});
};

template <Described T>
inline constexpr auto schema_of = describe(std::type_identity<T>{});

template <class S>
inline constexpr bool is_record_schema_v = false;
template <class... F>
inline constexpr bool is_record_schema_v<RecordSchema<F...>> = true;
template <class S>
inline constexpr bool is_unit_enum_schema_v = false;
template <std::size_t N>
inline constexpr bool is_unit_enum_schema_v<UnitEnumSchema<N>> = true;
template <class S>
inline constexpr bool is_variant_enum_schema_v = false;
template <std::size_t N>
inline constexpr bool is_variant_enum_schema_v<VariantEnumSchema<N>> = true;

template <class T>
concept DescribedRecord = Described<T> && is_record_schema_v<std::remove_cv_t<decltype(schema_of<T>)>>;
template <class T>
concept DescribedUnitEnum = Described<T> && is_unit_enum_schema_v<std::remove_cv_t<decltype(schema_of<T>)>>;
template <class T>
concept DescribedVariantEnum = Described<T> && is_variant_enum_schema_v<std::remove_cv_t<decltype(schema_of<T>)>>;
template <class T>
concept DescribedCustom = Described<T> && std::same_as<std::remove_cv_t<decltype(schema_of<T>)>, CustomSchema>;

// The std::variant a variant enumeration derives from.
template <class... Alternatives>
std::variant<Alternatives...> variant_base(const std::variant<Alternatives...>&);
template <class T>
using variant_base_t = decltype(variant_base(std::declval<const T&>()));
template <std::size_t I, class T>
using alternative_t = std::variant_alternative_t<I, variant_base_t<T>>;

// Calls visitor(field) for every field of the record's table, in order.
template <DescribedRecord T, class Visitor>
constexpr void for_each_field(Visitor&& visitor) {
    std::apply([&](const auto&... field) { (visitor(field), ...); }, schema_of<T>.fields);
}

// Calls visitor(field) for each field in order until it returns false; returns
// whether every call returned true.
template <DescribedRecord T, class Visitor>
constexpr bool all_fields(Visitor&& visitor) {
    return std::apply([&](const auto&... field) { return (visitor(field) && ...); }, schema_of<T>.fields);
}

// Fields a document may hold (the Internal ones trail the table).
template <DescribedRecord T>
constexpr std::size_t document_field_count() {
    std::size_t count = 0;
    for_each_field<T>([&](const auto& field) { count += field.presence != Presence::Internal; });
    return count;
}

// Every field may be left out: the record reads from an empty object or array.
template <DescribedRecord T>
constexpr bool all_fields_defaulted() {
    return all_fields<T>(
        [](const auto& field) { return field.presence == Presence::Default || field.presence == Presence::Internal; });
}

// The declaration index of an alternative type within a variant enumeration.
template <class T, class Alternative, std::size_t I = 0>
constexpr std::size_t alternative_index() {
    if constexpr (std::is_same_v<alternative_t<I, T>, Alternative>) {
        return I;
    } else {
        return alternative_index<T, Alternative, I + 1>();
    }
}

// Runs visitor(alternative) on the alternative the value holds.
template <DescribedVariantEnum T, class Visitor>
decltype(auto) visit_alternative(const T& value, Visitor&& visitor) {
    return std::visit([&](const auto& alternative) -> decltype(auto) { return visitor(alternative); },
                      static_cast<const variant_base_t<T>&>(value));
}

// Texts of the readers' errors.
std::string expectation(RecordForm form, std::string_view name);                            // "struct Joint"
std::string length_expectation(RecordForm form, std::string_view name, std::size_t count);  // "... with 13 elements"
std::string enum_expectation(std::string_view name);                                        // "enum JointType"
// "`A` or `B`" for two names, "one of `A`, `B`, `C`" for more, "`A`" for one.
template <std::size_t N>
std::string expected_names(const std::array<std::string_view, N>& names);
std::string expected_names_text(const std::string_view* names, std::size_t count);
template <std::size_t N>
std::string expected_names(const std::array<std::string_view, N>& names) {
    return expected_names_text(names.data(), N);
}

template <DescribedRecord T>
std::string expectation() {
    return expectation(schema_of<T>.form, schema_of<T>.name);
}
template <DescribedRecord T>
std::string length_expectation() {
    return length_expectation(schema_of<T>.form, schema_of<T>.name, document_field_count<T>());
}

// The variant names of an enumeration in declaration order.
template <class T>
requires DescribedUnitEnum<T> || DescribedVariantEnum<T>
constexpr auto variant_names() {
    if constexpr (DescribedUnitEnum<T>) {
        return schema_of<T>.names;
    } else {
        constexpr auto& variants = schema_of<T>.variants;
        std::array<std::string_view, variants.size()> names{};
        for (std::size_t i = 0; i < variants.size(); ++i) names[i] = variants[i].name;
        return names;
    }
}

}  // namespace korvane_scene_descriptor::schema

// An enumeration with payloads: a std::variant in declaration order under a
// name of its own, so that its schema is found next to it.
#define KORVANE_VARIANT_ENUM(Name, ...)               \
    struct Name : std::variant<__VA_ARGS__> {         \
        using variant::variant;                       \
        using variant::operator=;                     \
        bool operator==(const Name&) const = default; \
    }
