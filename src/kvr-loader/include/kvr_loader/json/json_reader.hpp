#pragma once
// The scene-descriptor JSON reader: one pass over the document's bytes
// straight into the typed records. The driver both readers share
// (detail/read_value.hpp) tells each value's kind from the schema tables;
// this file reads each kind from JSON. Every error carries the line and
// column (in bytes) where it arose.

#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "korvane_scene_descriptor/schema/schema.hpp"
#include "korvane_scene_descriptor/tools/affine_trans.hpp"
#include "kvr_loader/detail/read_value.hpp"
#include "kvr_loader/detail/value_traits.hpp"
#include "kvr_loader/read_error.hpp"
#include "velor_log/log.hpp"
#include "velor_utils/result.hpp"

namespace korvane_scene_descriptor {
struct World;
}  // namespace korvane_scene_descriptor

namespace kvr_loader::json {

namespace schema = korvane_scene_descriptor::schema;

// A number as the document writes it: an exact integer when it has neither
// fraction nor exponent and fits, else a double.
struct Number {
    enum class Kind : std::uint8_t { Unsigned, Signed, Float } kind = Kind::Unsigned;
    std::uint64_t unsigned_value = 0;
    std::int64_t signed_value = 0;
    double float_value = 0.0;
};

class JsonReader {
public:
    explicit JsonReader(std::span<const std::uint8_t> input, std::string_view document = "a document in memory")
        : input_(input), document_(document) {}

    // The document's name in warnings.
    std::string_view document() const { return document_; }

    // Bytes. A peeked byte is already counted in the position.
    std::optional<std::uint8_t> peek();
    void consume() { peeked_ = false, ++index_; }
    std::optional<std::uint8_t> next();
    // Skips space, tab, line feed and carriage return; peeks the byte after.
    std::optional<std::uint8_t> skip_whitespace();
    // The first byte after the whitespace, or "EOF while parsing a value".
    std::uint8_t value_start();

    [[noreturn]] void fail(std::string message) const;
    // A data error: positioned when it leaves the reader that raised it.
    [[noreturn]] static void fail_data(std::string message);
    void place(ReadError& error) const;

    // The nesting budget of arrays and objects.
    void enter();
    void leave() { ++budget_; }

    // Structure. next_* return false at the closing bracket (left peeked).
    bool next_object_key(bool& first);
    bool next_array_element(bool& first);
    void expect_colon();
    void end_object();
    void end_array();
    void skip_value();
    // After an array's '[': the number of its elements, found by reading
    // ahead and rewinding; none when the array does not read to its end.
    std::optional<std::size_t> count_array_elements();
    // Describes the value at the current position and fails with
    // "invalid type: {}, expected {}".
    [[noreturn]] void type_mismatch(std::string_view expected);

    // Scalars; each skips whitespace first.
    std::string_view read_string(std::string_view expected = "a string");
    Number read_number_value(std::string_view expected);
    bool read_bool();
    void read_null_or_fail(std::string_view expected);
    // Reads a JSON string at the peeked quote into the scratch buffer.
    std::string_view read_string_at_quote();

    // The rest of the document after the root: whitespace only.
    void finish();
    // A failure's text: "{message} at line {} column {}".
    std::string failure_text(ReadError error) const;

    // Runs contents, then closing; a contents error wins over a closing error
    // and receives the position after the closing attempt.
    template <class Contents>
    void with_closing(bool object, Contents&& contents);

private:
    bool next_member(bool& first, std::uint8_t close, std::string_view eof, std::string_view missing_comma);
    bool closed_or_comma(std::uint8_t close, std::string_view eof, std::string_view missing_comma);
    Number parse_number();
    void parse_literal(std::string_view rest);
    void skip_string();
    bool scan_number();

    std::span<const std::uint8_t> input_;
    std::string_view document_;
    std::size_t index_ = 0;
    bool peeked_ = false;
    std::uint64_t line_ = 1;
    std::uint64_t column_ = 0;
    std::string scratch_;
    std::uint8_t budget_ = 128;
};

template <class Contents>
void JsonReader::with_closing(bool object, Contents&& contents) {
    try {
        contents();
    } catch (ReadError& error) {
        leave();
        try {
            object ? end_object() : end_array();
        } catch (ReadError&) {
        }
        place(error);
        throw;
    }
    leave();
    object ? end_object() : end_array();
}

// Reads one value of type T at the reader's position (detail/read_value.hpp).
using kvr_loader::detail::read;

// The readers of each kind of value, which read() picks by the value's type
// and finds by the reader's type.

template <class T>
void read_number(JsonReader& reader, T& out, schema::ValueHint) {
    constexpr std::string_view name = kvr_loader::detail::number_name<T>();
    const Number number = reader.read_number_value(name);
    if constexpr (std::is_floating_point_v<T>) {
        switch (number.kind) {
            case Number::Kind::Unsigned:
                out = static_cast<T>(number.unsigned_value);
                break;
            case Number::Kind::Signed:
                out = static_cast<T>(number.signed_value);
                break;
            case Number::Kind::Float:
                if constexpr (std::is_same_v<T, float>) {
                    out = kvr_loader::detail::to_f32(number.float_value);
                } else {
                    out = number.float_value;
                }
                break;
        }
    } else {
        auto invalid = [&](auto value) {
            reader.fail("invalid value: integer `" + std::to_string(value) + "`, expected " + std::string(name));
        };
        switch (number.kind) {
            case Number::Kind::Unsigned:
                if (number.unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
                    invalid(number.unsigned_value);
                }
                out = static_cast<T>(number.unsigned_value);
                break;
            case Number::Kind::Signed:
                if constexpr (std::is_unsigned_v<T>) {
                    invalid(number.signed_value);
                } else {
                    if (number.signed_value < std::numeric_limits<T>::min()) invalid(number.signed_value);
                    out = static_cast<T>(number.signed_value);
                }
                break;
            case Number::Kind::Float:
                reader.fail("invalid type: " + kvr_loader::detail::describe_float(number.float_value) + ", expected " +
                            std::string(name));
        }
    }
}

template <class Element>
void read_sequence(JsonReader& reader, std::string_view expected, Element&& element) {
    if (reader.value_start() != '[') reader.type_mismatch(expected);
    reader.enter();
    reader.consume();
    reader.with_closing(false, [&] {
        bool first = true;
        while (reader.next_array_element(first)) element();
    });
}

// Exactly N elements: a short array is an invalid length; a long one fails
// at its closing bracket ("trailing characters").
// A value that is no array is refused against type_expected when given (a
// tuple variant's name), else against expected_text.
template <class T, std::size_t N>
void read_fixed_array(JsonReader& reader, std::array<T, N>& out, std::string_view expected_text,
                      std::string_view type_expected = {}) {
    const std::string expected = std::string(expected_text);
    if (reader.value_start() != '[') reader.type_mismatch(type_expected.empty() ? expected_text : type_expected);
    reader.enter();
    reader.consume();
    reader.with_closing(false, [&] {
        bool first = true;
        for (std::size_t i = 0; i < N; ++i) {
            if (!reader.next_array_element(first)) {
                JsonReader::fail_data("invalid length " + std::to_string(i) + ", expected " + expected);
            }
            read(reader, out[i]);
        }
    });
}

// Exactly N components: a surplus component is read, then refused.
template <class V>
void read_vector(JsonReader& reader, V& out) {
    using Traits = kvr_loader::detail::VectorTraits<V>;
    constexpr std::string_view expected = "a matrix array";
    if (reader.value_start() != '[') reader.type_mismatch(expected);
    reader.enter();
    reader.consume();
    reader.with_closing(false, [&] {
        bool first = true;
        auto* data = Traits::data(out);
        for (std::size_t i = 0; i < Traits::size; ++i) {
            if (!reader.next_array_element(first)) {
                JsonReader::fail_data("invalid length " + std::to_string(i) + ", expected a matrix array");
            }
            read(reader, data[i]);
        }
        if (reader.next_array_element(first)) {
            typename Traits::component extra{};
            read(reader, extra);
            JsonReader::fail_data("invalid length " + std::to_string(Traits::size) + ", expected a matrix array");
        }
    });
}

void read_linear_transform(JsonReader& reader, korvane_scene_descriptor::tools::affine_trans::LinearTransform& out);

template <class List>
void read_mesh_array(JsonReader& reader, List& out, std::string_view element) {
    constexpr bool optional = kvr_loader::detail::is_optional_v<List>;
    using Elements = std::conditional_t<optional, typename List::value_type, List>;
    const std::string expected = kvr_loader::detail::mesh_array_expectation<List>(element);
    const std::uint8_t first_byte = reader.value_start();
    if constexpr (optional) {
        if (first_byte == 'n') {
            reader.read_null_or_fail(expected);
            out.reset();
            return;
        }
    }
    if (first_byte != '[') reader.type_mismatch(expected);
    Elements elements;
    read_sequence(reader, expected, [&] { read(reader, elements.emplace_back()); });
    out = std::move(elements);
}

// A record of named fields, as an object or as an array of its fields in order.
template <schema::DescribedRecord T>
void read_record(JsonReader& reader, T& out) {
    static_assert(schema::document_field_count<T>() <= 64);
    const std::uint8_t first_byte = reader.value_start();
    if (first_byte == '{') {
        reader.enter();
        reader.consume();
        reader.with_closing(true, [&] {
            std::bitset<64> seen;
            bool first = true;
            while (reader.next_object_key(first)) {
                const std::string key(reader.read_string_at_quote());
                const std::size_t index = kvr_loader::detail::field_index<T>(key);
                if (index == std::string_view::npos) {
                    reader.expect_colon();
                    reader.skip_value();
                    continue;
                }
                if (seen[index]) JsonReader::fail_data("duplicate field `" + key + "`");
                seen.set(index);
                reader.expect_colon();
                kvr_loader::detail::visit_field<T>(
                    index, [&](const auto& field) { read(reader, out.*(field.member), field.hint, field.element); });
            }
            kvr_loader::detail::settle_absent_fields(
                out, seen, [](std::string message) { JsonReader::fail_data(std::move(message)); });
        });
    } else if (first_byte == '[') {
        reader.enter();
        reader.consume();
        reader.with_closing(false, [&] {
            bool first = true;
            std::size_t given = 0;
            // A record whose fields all have defaults is never short: no read ahead.
            const std::optional<std::size_t> elements =
                schema::all_fields_defaulted<T>() ? std::nullopt : reader.count_array_elements();
            const bool too_short = elements && kvr_loader::detail::too_short_array<T>(*elements);
            // Reads fields until the array ends; a complete array leaves only Internal fields unread.
            schema::all_fields<T>([&](const auto& field) {
                if (field.presence == schema::Presence::Internal) return true;
                if (!reader.next_array_element(first)) return false;
                if (too_short) {
                    reader.skip_value();
                } else {
                    read(reader, out.*(field.member), field.hint, field.element);
                }
                ++given;
                return true;
            });
            kvr_loader::detail::settle_short_array<T>(
                given, [](std::string message) { JsonReader::fail_data(std::move(message)); });
        });
    } else {
        reader.type_mismatch(schema::expectation<T>());
    }
}

// The payload of a tuple variant: an array of exactly its elements.
template <class T, std::size_t N>
void read_tuple(JsonReader& reader, std::array<T, N>& out, std::string_view variant) {
    const std::string name = "tuple variant " + std::string(variant);
    read_fixed_array(reader, out, name + " with " + std::to_string(N) + " elements", name);
}

template <class T>
std::size_t read_tag(JsonReader& reader) {
    const std::string_view name = reader.read_string_at_quote();
    const std::size_t index = kvr_loader::detail::variant_index<T>(name);
    if (index == std::string_view::npos) reader.fail(kvr_loader::detail::unknown_variant<T>(name));
    return index;
}

template <class T>
schema::VariantKind variant_kind(std::size_t index) {
    if constexpr (schema::DescribedUnitEnum<T>) {
        return schema::VariantKind::Unit;
    } else {
        return schema::schema_of<T>.variants[index].kind;
    }
}

template <class T>
void read_payload(JsonReader& reader, T& out, std::size_t index) {
    if constexpr (schema::DescribedUnitEnum<T>) {
        reader.read_null_or_fail("unit");
        out = static_cast<T>(index);
    } else {
        kvr_loader::detail::emplace_alternative(out, index, [&](auto& alternative, auto constant) {
            constexpr schema::Variant variant = schema::schema_of<T>.variants[decltype(constant)::value];
            auto& payload = schema::payload(alternative);
            if constexpr (variant.kind == schema::VariantKind::Unit) {
                reader.read_null_or_fail("unit");
            } else if constexpr (variant.kind == schema::VariantKind::Tuple) {
                const std::string name = std::string(schema::schema_of<T>.name) + "::" + std::string(variant.name);
                read_tuple(reader, payload, name);
            } else {
                read(reader, payload, variant.hint);
            }
        });
    }
}

template <class T>
void read_enum(JsonReader& reader, T& out) {
    const std::uint8_t first_byte = reader.value_start();
    if (first_byte == '"') {
        const std::size_t index = read_tag<T>(reader);
        const schema::VariantKind kind = variant_kind<T>(index);
        if (kind != schema::VariantKind::Unit) {
            reader.fail("invalid type: unit variant, expected " + std::string(kvr_loader::detail::kind_text(kind)));
        }
        if constexpr (schema::DescribedUnitEnum<T>) {
            out = static_cast<T>(index);
        } else {
            kvr_loader::detail::emplace_alternative(out, index, [](auto&, auto) {});
        }
        return;
    }
    if (first_byte != '{') reader.fail("expected value");
    reader.enter();
    reader.consume();
    const auto key_start = reader.skip_whitespace();
    if (!key_start) reader.fail("EOF while parsing an object");
    if (*key_start == '}') reader.fail("expected value");
    if (*key_start != '"') reader.fail("key must be a string");
    const std::size_t index = read_tag<T>(reader);
    reader.expect_colon();
    read_payload(reader, out, index);
    reader.leave();
    const auto closing = reader.skip_whitespace();
    if (!closing) reader.fail("EOF while parsing an object");
    if (*closing != '}') reader.fail("expected value");
    reader.consume();
}

template <class T>
void read_optional(JsonReader& reader, T& out, schema::ValueHint hint, std::string_view element) {
    if (reader.value_start() == 'n') {
        reader.read_null_or_fail("null");
        out.reset();
    } else {
        typename T::value_type value{};
        read(reader, value, hint, element);
        out = std::move(value);
    }
}

// A vector or a set.
template <class T>
void read_list(JsonReader& reader, T& out, schema::ValueHint hint) {
    T list;
    if constexpr (kvr_loader::detail::is_set_v<T>) {
        read_sequence(reader, "a sequence", [&] {
            std::string name;
            read(reader, name);
            list.insert(std::move(name));
        });
    } else {
        read_sequence(reader, "a sequence", [&] { read(reader, list.emplace_back(), hint); });
    }
    out = std::move(list);
}

template <class T>
void read_map(JsonReader& reader, T& out) {
    if (reader.value_start() != '{') reader.type_mismatch("a map");
    T map;
    reader.enter();
    reader.consume();
    reader.with_closing(true, [&] {
        bool first = true;
        while (reader.next_object_key(first)) {
            std::string key(reader.read_string_at_quote());
            reader.expect_colon();
            kvr_loader::detail::read_map_entry(reader, map, std::move(key));
        }
    });
    out = std::move(map);
}

// Reads a whole document holding one T: "{message} at line {} column {}" on failure.
template <class T>
velor_utils::Result<T, std::string> from_slice(std::span<const std::uint8_t> bytes,
                                               std::string_view document = "a document in memory") {
    JsonReader reader(bytes, document);
    return kvr_loader::detail::read_document<T>(reader);
}

template <class T>
velor_utils::Result<T, std::string> from_str(std::string_view text) {
    return from_slice<T>(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// A whole scene's reader is made once, in the library (document.cpp): every other unit
// that reads one links to it rather than instantiating it again, which costs GiBs a unit.
extern template velor_utils::Result<korvane_scene_descriptor::World, std::string>
    from_slice<korvane_scene_descriptor::World>(std::span<const std::uint8_t>, std::string_view);

}  // namespace kvr_loader::json
