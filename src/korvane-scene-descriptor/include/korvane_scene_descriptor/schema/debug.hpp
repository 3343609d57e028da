/*
 * Builds debug text by walking a value recursively and appending to one string passed down by
 * reference. debug starts the walk with an empty string, and write_debug picks its branch from the
 * type at compile time. Plain values and containers are written there, while described records and
 * variant enumerations go to helpers that read the schema tables and call write_debug again for
 * what they hold. Names come from tables indexed by position, so table order has to agree with the
 * enumerators and alternatives.
 */
#pragma once
// Debug texts of every described type, from its schema: a record prints as
// "Name { field: value, ... }", a unit variant as its name, a variant with a
// payload as "Name(payload)", an absent optional as None and a present one as
// Some(...), floats in their shortest form with a fractional part, strings
// quoted with escapes.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "korvane_scene_descriptor/math.hpp"
#include "korvane_scene_descriptor/schema/schema.hpp"
#include "korvane_scene_descriptor/tools/affine_trans.hpp"
#include "velor_utils/format.hpp"

namespace korvane_scene_descriptor::schema {

// Declared ahead of the helpers because they call it for nested values. For a float or a
// std::string, argument-dependent lookup does not search this namespace, so those calls need this
// declaration.
template <class T>
void write_debug(std::string& out, const T& value);

namespace detail {

// The traits below match the exact template only; a type derived from a container stays false.
template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;
template <class T>
inline constexpr bool is_vector_v = false;
template <class T, class A>
inline constexpr bool is_vector_v<std::vector<T, A>> = true;
template <class T>
inline constexpr bool is_array_v = false;
template <class T, std::size_t N>
inline constexpr bool is_array_v<std::array<T, N>> = true;
template <class T>
inline constexpr bool is_small_vector_v = false;
template <class T, std::size_t N>
inline constexpr bool is_small_vector_v<Vector<T, N>> = true;
template <class T>
inline constexpr bool is_map_v = false;
template <class K, class V, class C, class A>
inline constexpr bool is_map_v<std::map<K, V, C, A>> = true;
template <class T>
inline constexpr bool is_set_v = false;
template <class K, class C, class A>
inline constexpr bool is_set_v<std::set<K, C, A>> = true;

// An empty range gives just the two brackets, and the integers 1 and 2 in square brackets give [1,
// 2].
template <class Range>
void write_list(std::string& out, const Range& range, char open, char close) {
    out += open;
    bool first = true;
    for (const auto& element : range) {
        if (!first) out += ", ";
        first = false;
        write_debug(out, element);
    }
    out += close;
}

// The caller guarantees that count floats are readable from values; a count of zero prints [].
inline void write_floats(std::string& out, const float* values, std::size_t count) {
    out += '[';
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += ", ";
        out += velor_utils::format::debug(values[i]);
    }
    out += ']';
}

// A 3×3 matrix as its three columns.
inline void write_columns(std::string& out, const Mat3& m) {
    out += '[';
    for (std::size_t c = 0; c < 3; ++c) {
        if (c > 0) out += ", ";
        // Gathers row entries into adjacent floats, so the result does not depend on how Mat3
        // stores them.
        const float column[3] = {m(0, c), m(1, c), m(2, c)};
        write_floats(out, column, 3);
    }
    out += ']';
}

// "WeldConstraintType::LinkAnchor" prints as "LinkAnchor".
inline std::string_view short_name(std::string_view name) {
    // In that example the last separator starts at index 18, and adding 2 skips both colons. The
    // result is a view into the argument, not a copy.
    const std::size_t separator = name.rfind("::");
    return separator == std::string_view::npos ? name : name.substr(separator + 2);
}

template <DescribedRecord T>
void write_record(std::string& out, const T& value) {
    constexpr auto& schema = schema_of<T>;
    if constexpr (schema.form == RecordForm::TupleStruct) {
        out += schema.name;
        out += '(';
        // No separator is written, which relies on a tuple struct having a single field.
        for_each_field<T>([&](const auto& field) { write_debug(out, value.*(field.member)); });
        out += ')';
    } else {
        out += short_name(schema.name);
        out += " {";
        bool first = true;
        // The whole table is visited, so Internal fields are printed too although documents never
        // hold them.
        for_each_field<T>([&](const auto& field) {
            out += first ? " " : ", ";
            first = false;
            out += field.name;
            out += ": ";
            write_debug(out, value.*(field.member));
        });
        // first is still true only if the record has no fields, which gives "Name {}" without
        // inner spaces.
        out += first ? "}" : " }";
    }
}

template <DescribedVariantEnum T>
void write_variant(std::string& out, const T& value) {
    visit_alternative(value, [&](const auto& alternative) {
        using Alternative = std::remove_cvref_t<decltype(alternative)>;
        // The entry is found by the alternative's type, not the runtime index. Alternatives
        // therefore need distinct types, which the Newtype tags provide when payload types
        // coincide.
        constexpr Variant variant = schema_of<T>.variants[alternative_index<T, Alternative>()];
        const auto& inner = payload(alternative);
        using Payload = std::remove_cvref_t<decltype(inner)>;
        if constexpr (variant.kind == VariantKind::Unit) {
            out += variant.name;
        } else if constexpr (variant.kind == VariantKind::Newtype) {
            out += variant.name;
            out += '(';
            write_debug(out, inner);
            out += ')';
        } else if constexpr (variant.kind == VariantKind::Tuple) {
            out += variant.name;
            out += '(';
            // Elements are written directly rather than through write_list, giving GeomPair("a",
            // "b") without square brackets inside the parentheses.
            for (std::size_t i = 0; i < inner.size(); ++i) {
                if (i > 0) out += ", ";
                write_debug(out, inner[i]);
            }
            out += ')';
        } else {
            // The payload record is named after the variant.
            static_assert(DescribedRecord<Payload>);
            // The variant name is not written here because write_record already prints the
            // record's short name.
            write_record(out, inner);
        }
    });
}

}  // namespace detail

template <class T>
void write_debug(std::string& out, const T& value) {
    using namespace detail;
    // Tested before the integral branch, since bool is integral too and would otherwise print as 1
    // or 0.
    if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
        out += velor_utils::format::debug(value);
    } else if constexpr (std::is_integral_v<T>) {
        // Small types such as std::uint8_t are promoted to int here and print as numbers, not
        // characters.
        out += std::to_string(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        out += velor_utils::format::quoted(value);
    } else if constexpr (std::is_same_v<T, Vec3>) {
        // write_floats adds brackets of its own, so a vector prints with two pairs: [[1.0, 2.0,
        // 3.0]].
        out += '[';
        write_floats(out, value.data, 3);
        out += ']';
    } else if constexpr (std::is_same_v<T, Quat>) {
        const float components[4] = {value.x, value.y, value.z, value.w};
        write_floats(out, components, 4);
    } else if constexpr (std::is_same_v<T, tools::affine_trans::LinearTransform>) {
        out += value.is_scale() ? "Scale(" : "Linear(";
        if (value.is_scale()) {
            out += '[';
            write_floats(out, std::get<0>(value).value.data, 3);
            out += ']';
        } else {
            write_columns(out, value.matrix());
        }
        out += ')';
    } else if constexpr (is_small_vector_v<T>) {
        out += '[';
        write_list(out, value.data, '[', ']');
        out += ']';
    } else if constexpr (is_optional_v<T>) {
        if (value) {
            out += "Some(";
            write_debug(out, *value);
            out += ')';
        } else {
            out += "None";
        }
    } else if constexpr (is_vector_v<T> || is_array_v<T>) {
        write_list(out, value, '[', ']');
    } else if constexpr (is_set_v<T>) {
        write_list(out, value, '{', '}');
    } else if constexpr (is_map_v<T>) {
        out += '{';
        bool first = true;
        for (const auto& [key, entry] : value) {
            if (!first) out += ", ";
            first = false;
            write_debug(out, key);
            out += ": ";
            write_debug(out, entry);
        }
        out += '}';
    } else if constexpr (DescribedUnitEnum<T>) {
        // The enumerator value is the index, so enumerators must count up from zero in table
        // order.
        out += schema_of<T>.debug_names[static_cast<std::size_t>(value)];
    } else if constexpr (DescribedVariantEnum<T>) {
        write_variant(out, value);
    } else if constexpr (DescribedRecord<T>) {
        write_record(out, value);
    } else {
        // The condition depends on T, so it fails only when an unsupported type is instantiated. A
        // type with a custom schema also ends here unless it has a branch above.
        static_assert(sizeof(T) == 0, "no debug text for this type");
    }
}

template <class T>
std::string debug(const T& value) {
    std::string out;
    write_debug(out, value);
    return out;
}

}  // namespace korvane_scene_descriptor::schema
