#pragma once
// The scene-descriptor MessagePack reader: one pass over an in-memory buffer
// straight into the typed records. The driver both readers share
// (detail/read_value.hpp) tells each value's kind from the schema tables;
// this file reads each kind from MessagePack. MessagePack errors carry no
// position.

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <limits>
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
#include "kvr_loader/utf8.hpp"
#include "velor_log/log.hpp"
#include "velor_utils/format.hpp"
#include "velor_utils/result.hpp"
#include "velor_utils/utf8.hpp"

namespace korvane_scene_descriptor {
struct World;
}  // namespace korvane_scene_descriptor

namespace kvr_loader::msgpack {

namespace schema = korvane_scene_descriptor::schema;

// A decoded integer marker: the value and whether the marker is a signed one.
struct Integer {
    bool signed_marker = false;
    bool negative = false;
    std::uint64_t magnitude = 0;  // of a negative value: its absolute value

    std::string text() const;
};

class MsgpackReader {
public:
    explicit MsgpackReader(std::span<const std::uint8_t> input, std::string_view document = "a document in memory")
        : input_(input), document_(document) {}

    // A reader over the bytes of a bin read as a list: each element is a
    // plain byte value, never a tag or a present-or-absent value.
    static MsgpackReader over_bin_bytes(std::span<const std::uint8_t> encoded) {
        MsgpackReader reader(encoded);
        reader.bin_bytes_ = true;
        return reader;
    }
    bool reads_bin_bytes() const { return bin_bytes_; }
    // Fails as a byte value offered where expected (an option, an enum) stands.
    [[noreturn]] void refuse_byte(std::string_view expected);

    // The document's name in warnings.
    std::string_view document() const { return document_; }

    std::uint8_t take_marker();
    void hold(std::uint8_t marker) { held_ = marker; }

    [[noreturn]] static void fail(std::string message);
    [[noreturn]] static void wrong_marker(std::uint8_t marker);
    // Describes the value of an already taken marker (reading what it needs)
    // and fails with "invalid type: {}, expected {}".
    [[noreturn]] void invalid_type(std::uint8_t marker, std::string_view expected);

    void enter();
    void leave() { ++budget_; }

    // Lengths and payloads of the marker just taken.
    std::uint32_t container_length(std::uint8_t marker);              // of an array or map marker
    std::span<const std::uint8_t> read_payload(std::uint8_t marker);  // of a str or bin marker
    Integer read_integer(std::uint8_t marker);
    double read_float(std::uint8_t marker);

    std::string read_string(std::string_view expected);
    bool read_bool();
    void skip_value();
    void skip_marker_value(std::uint8_t marker);

    // A document ends where its root value ends: bytes after it (a container
    // header that counts too few elements leaves some) fail the read.
    void finish() const;
    static std::string failure_text(ReadError error) { return std::move(error.message); }

private:
    std::span<const std::uint8_t> read_data(std::size_t count, bool text);
    std::uint64_t read_big_endian(std::size_t bytes);

    std::span<const std::uint8_t> input_;
    std::string_view document_;
    std::size_t index_ = 0;
    std::optional<std::uint8_t> held_;
    std::uint16_t budget_ = 1024;
    bool bin_bytes_ = false;
};

namespace markers {
constexpr bool is_positive_fixint(std::uint8_t m) { return m <= 0x7f; }
constexpr bool is_negative_fixint(std::uint8_t m) { return m >= 0xe0; }
constexpr bool is_unsigned(std::uint8_t m) { return is_positive_fixint(m) || (m >= 0xcc && m <= 0xcf); }
constexpr bool is_signed(std::uint8_t m) { return is_negative_fixint(m) || (m >= 0xd0 && m <= 0xd3); }
constexpr bool is_integer(std::uint8_t m) { return is_unsigned(m) || is_signed(m); }
constexpr bool is_float(std::uint8_t m) { return m == 0xca || m == 0xcb; }
constexpr bool is_nil(std::uint8_t m) { return m == 0xc0; }
constexpr bool is_bool(std::uint8_t m) { return m == 0xc2 || m == 0xc3; }
constexpr bool is_map(std::uint8_t m) { return (m >= 0x80 && m <= 0x8f) || m == 0xde || m == 0xdf; }
constexpr bool is_array(std::uint8_t m) { return (m >= 0x90 && m <= 0x9f) || m == 0xdc || m == 0xdd; }
constexpr bool is_str(std::uint8_t m) { return (m >= 0xa0 && m <= 0xbf) || (m >= 0xd9 && m <= 0xdb); }
constexpr bool is_bin(std::uint8_t m) { return m >= 0xc4 && m <= 0xc6; }
constexpr bool is_ext(std::uint8_t m) { return (m >= 0xc7 && m <= 0xc9) || (m >= 0xd4 && m <= 0xd8); }
}  // namespace markers

// Reads one value of type T at the reader's position (detail/read_value.hpp).
using kvr_loader::detail::read;

// The readers of each kind of value, which read() picks by the value's type
// and finds by the reader's type, and their helpers.

// Bytes handed out as elements: a reader over their encoding as unsigned
// integers, so that element readers see one small integer per byte.
std::vector<std::uint8_t> bytes_as_integers(std::span<const std::uint8_t> bytes);

template <class T>
void read_number(MsgpackReader& reader, T& out, schema::ValueHint hint) {
    const bool as_u32 = hint == schema::ValueHint::U32InMessagePack;
    const std::string_view name = as_u32 ? "u32" : kvr_loader::detail::number_name<T>();
    const std::uint8_t marker = reader.take_marker();
    if (markers::is_integer(marker)) {
        const Integer value = reader.read_integer(marker);
        if constexpr (std::is_floating_point_v<T>) {
            out = value.negative ? -static_cast<T>(value.magnitude) : static_cast<T>(value.magnitude);
        } else {
            using Limits = std::numeric_limits<T>;
            const std::uint64_t max = as_u32 ? 0xffffffffu : static_cast<std::uint64_t>(Limits::max());
            bool fits = false;
            if (!value.negative) {
                fits = value.magnitude <= max;
            } else if constexpr (std::is_signed_v<T>) {
                fits = value.magnitude <= static_cast<std::uint64_t>(-(Limits::min() + 1)) + 1;
            }
            if (!fits)
                MsgpackReader::fail("invalid value: integer `" + value.text() + "`, expected " + std::string(name));
            if constexpr (std::is_signed_v<T>) {
                out = value.negative ? static_cast<T>(0 - value.magnitude) : static_cast<T>(value.magnitude);
            } else {
                out = static_cast<T>(value.magnitude);
            }
        }
        return;
    }
    if (markers::is_float(marker)) {
        const double value = reader.read_float(marker);
        if constexpr (std::is_same_v<T, float>) {
            out = kvr_loader::detail::to_f32(value);
            return;
        } else if constexpr (std::is_same_v<T, double>) {
            out = value;
            return;
        } else {
            MsgpackReader::fail("invalid type: " + kvr_loader::detail::describe_float(value) + ", expected " +
                                std::string(name));
        }
    }
    if (markers::is_nil(marker) || markers::is_bool(marker)) reader.invalid_type(marker, name);
    MsgpackReader::wrong_marker(marker);
}

struct IgnoreCount {
    void operator()(std::size_t) const {}
};

// Calls element(reader) count times for the elements of an array marker, or
// for the bytes of a bin marker; returns the element count. An array's count
// is handed to counted() before its first element.
template <class Element, class Counted = IgnoreCount>
std::size_t read_elements(MsgpackReader& reader, std::uint8_t marker, std::size_t wanted, bool all, Element&& element,
                          std::size_t* surplus = nullptr, Counted&& counted = {}) {
    if (markers::is_array(marker)) {
        reader.enter();
        const std::uint32_t count = reader.container_length(marker);
        counted(std::size_t{count});
        const std::size_t taken = all ? count : std::min<std::size_t>(count, wanted);
        for (std::size_t i = 0; i < taken; ++i) element(reader, i);
        if (surplus) *surplus = count - taken;
        reader.leave();
        return count;
    }
    const auto bytes = reader.read_payload(marker);
    const std::vector<std::uint8_t> encoded = bytes_as_integers(bytes);
    MsgpackReader sub = MsgpackReader::over_bin_bytes(encoded);
    const std::size_t taken = all ? bytes.size() : std::min(bytes.size(), wanted);
    for (std::size_t i = 0; i < taken; ++i) element(sub, i);
    if (surplus) *surplus = 0;
    return bytes.size();
}

[[noreturn]] void refuse_non_sequence(MsgpackReader& reader, std::uint8_t marker, std::string_view expected);

// A value that is no sequence at all is refused against type_expected when
// given (a tuple variant's name), else against expected.
template <class T, std::size_t N>
void read_fixed_array(MsgpackReader& reader, std::array<T, N>& out, std::string_view expected,
                      std::string_view type_expected = {}) {
    const std::uint8_t marker = reader.take_marker();
    if (!markers::is_array(marker) && !markers::is_bin(marker)) {
        refuse_non_sequence(reader, marker, type_expected.empty() ? expected : type_expected);
    }
    std::size_t surplus = 0;
    bool short_array = false;
    std::size_t count = 0;
    if (markers::is_array(marker)) {
        reader.enter();
        count = reader.container_length(marker);
        if (count < N) short_array = true;
        for (std::size_t i = 0; i < std::min<std::size_t>(count, N); ++i) read(reader, out[i]);
        surplus = count > N ? count - N : 0;
        reader.leave();
    } else {
        count = read_elements(reader, marker, N, false,
                              [&](MsgpackReader& source, std::size_t i) { read(source, out[i]); });
        short_array = count < N;
    }
    if (short_array)
        MsgpackReader::fail("invalid length " + std::to_string(count) + ", expected " + std::string(expected));
    if (surplus > 0) MsgpackReader::fail("array had incorrect length, expected " + std::to_string(N));
}

template <class V>
void read_vector(MsgpackReader& reader, V& out) {
    using Traits = kvr_loader::detail::VectorTraits<V>;
    constexpr std::size_t N = Traits::size;
    const std::uint8_t marker = reader.take_marker();
    if (!markers::is_array(marker) && !markers::is_bin(marker)) refuse_non_sequence(reader, marker, "a matrix array");
    auto* data = Traits::data(out);
    const std::size_t count = read_elements(reader, marker, N + 1, false, [&](MsgpackReader& source, std::size_t i) {
        if (i < N) {
            read(source, data[i]);
        } else {
            typename Traits::component extra{};
            read(source, extra);
        }
    });
    if (count < N) MsgpackReader::fail("invalid length " + std::to_string(count) + ", expected a matrix array");
    if (count > N) MsgpackReader::fail("invalid length " + std::to_string(N) + ", expected a matrix array");
}

void read_linear_transform(MsgpackReader& reader, korvane_scene_descriptor::tools::affine_trans::LinearTransform& out);

// Packed little-endian elements of a mesh attribute array.
template <class E>
void decode_packed(std::span<const std::uint8_t> bytes, std::string_view element, std::vector<E>& out) {
    using Traits = kvr_loader::detail::VectorTraits<E>;
    using C = typename Traits::component;
    constexpr std::size_t size = Traits::size * sizeof(C);
    if (bytes.size() % size != 0) {
        MsgpackReader::fail("invalid byte length " + std::to_string(bytes.size()) + " for " + std::string(element) +
                            " array (must be multiple of " + std::to_string(size) + ")");
    }
    out.resize(bytes.size() / size);
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto* data = Traits::data(out[i]);
        for (std::size_t c = 0; c < Traits::size; ++c) {
            std::uint32_t bits = 0;
            for (std::size_t b = 0; b < 4; ++b) bits |= std::uint32_t(bytes[i * size + c * 4 + b]) << (8 * b);
            std::memcpy(&data[c], &bits, sizeof(bits));
        }
    }
}

template <class List>
void read_mesh_array(MsgpackReader& reader, List& out, std::string_view element) {
    constexpr bool optional = kvr_loader::detail::is_optional_v<List>;
    using Elements = std::conditional_t<optional, typename List::value_type, List>;
    const std::string expected = kvr_loader::detail::mesh_array_expectation<List>(element);
    const std::uint8_t marker = reader.take_marker();
    Elements elements;
    if constexpr (optional) {
        if (markers::is_nil(marker)) {
            out.reset();
            return;
        }
    }
    if (markers::is_array(marker)) {
        reader.enter();
        const std::uint32_t count = reader.container_length(marker);
        for (std::uint32_t i = 0; i < count; ++i) read(reader, elements.emplace_back());
        reader.leave();
    } else if (markers::is_bin(marker)) {
        decode_packed(reader.read_payload(marker), element, elements);
    } else if (markers::is_str(marker)) {
        // A string is text, never packed data, whatever its bytes: decoding
        // bytes that are not UTF-8 as floats would make up values (NaN) that
        // no writer meant. The message shows such bytes escaped.
        const auto bytes = reader.read_payload(marker);
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        MsgpackReader::fail("invalid type: string " + velor_utils::format::quoted(text) + ", expected " + expected);
    } else {
        reader.invalid_type(marker, expected);
    }
    out = std::move(elements);
}

// A record of named fields, as a map or as an array of its fields in order.
template <schema::DescribedRecord T>
void read_record(MsgpackReader& reader, T& out) {
    constexpr std::size_t count = schema::document_field_count<T>();
    static_assert(count <= 64);
    const std::uint8_t marker = reader.take_marker();
    if (markers::is_map(marker)) {
        reader.enter();
        const std::uint32_t entries = reader.container_length(marker);
        std::bitset<64> seen;
        for (std::uint32_t e = 0; e < entries; ++e) {
            const std::uint8_t key = reader.take_marker();
            std::size_t index = std::string_view::npos;
            if (markers::is_str(key) || markers::is_bin(key)) {
                const auto bytes = reader.read_payload(key);
                index = kvr_loader::detail::field_index<T>(
                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            } else if (markers::is_unsigned(key)) {
                const Integer value = reader.read_integer(key);
                if (value.magnitude < count) index = value.magnitude;
            } else if (key == 0xc1) {
                MsgpackReader::wrong_marker(key);
            } else {
                reader.invalid_type(key, "field identifier");
            }
            if (index == std::string_view::npos) {
                reader.skip_value();
                continue;
            }
            kvr_loader::detail::visit_field<T>(index, [&](const auto& field) {
                if (seen[index]) MsgpackReader::fail("duplicate field `" + std::string(field.name) + "`");
                seen.set(index);
                read(reader, out.*(field.member), field.hint, field.element);
            });
        }
        kvr_loader::detail::settle_absent_fields(out, seen,
                                                 [](std::string message) { MsgpackReader::fail(std::move(message)); });
        reader.leave();
        return;
    }
    if (!markers::is_array(marker) && !markers::is_bin(marker)) {
        if (markers::is_str(marker)) {
            const auto bytes = reader.read_payload(marker);
            const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            if (const auto valid = kvr_loader::utf8::validate(text); !valid) {
                MsgpackReader::fail("string found to be invalid utf8: " + kvr_loader::utf8::describe(valid.error()));
            }
            MsgpackReader::fail("invalid type: string " + velor_utils::format::quoted(text) + ", expected " +
                                schema::expectation<T>());
        }
        reader.invalid_type(marker, schema::expectation<T>());
    }
    std::size_t surplus = 0;
    // Bytes given for a record are refused by their first byte, a short array by its length.
    bool too_short = false;
    const std::size_t given = read_elements(
        reader, marker, count, false,
        [&](MsgpackReader& source, std::size_t wanted) {
            if (too_short) return source.skip_value();
            std::size_t index = 0;
            schema::for_each_field<T>([&](const auto& field) {
                if (index++ == wanted) read(source, out.*(field.member), field.hint, field.element);
            });
        },
        &surplus, [&](std::size_t elements) { too_short = kvr_loader::detail::too_short_array<T>(elements); });
    kvr_loader::detail::settle_short_array<T>(given,
                                              [](std::string message) { MsgpackReader::fail(std::move(message)); });
    if (surplus > 0) MsgpackReader::fail("array had incorrect length, expected " + std::to_string(count));
}

// The variant index named by a tag value (a name, or an index).
template <class T>
std::size_t read_tag(MsgpackReader& reader) {
    constexpr std::size_t count = kvr_loader::detail::variant_count_v<T>;
    const std::uint8_t marker = reader.take_marker();
    if (markers::is_str(marker) || markers::is_bin(marker)) {
        const auto bytes = reader.read_payload(marker);
        const std::string_view name(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (markers::is_str(marker)) {
            if (const auto valid = kvr_loader::utf8::validate(name); !valid) {
                MsgpackReader::fail("string found to be invalid utf8: " + kvr_loader::utf8::describe(valid.error()));
            }
        }
        const std::size_t index = kvr_loader::detail::variant_index<T>(name);
        if (index == std::string_view::npos) {
            MsgpackReader::fail(kvr_loader::detail::unknown_variant<T>(velor_utils::utf8::to_lossy(name)));
        }
        return index;
    }
    if (markers::is_unsigned(marker)) {
        const Integer value = reader.read_integer(marker);
        if (value.magnitude >= count) {
            MsgpackReader::fail("invalid value: integer `" + value.text() + "`, expected variant index 0 <= i < " +
                                std::to_string(count));
        }
        return value.magnitude;
    }
    if (marker == 0xc1) MsgpackReader::wrong_marker(marker);
    reader.invalid_type(marker, "variant identifier");
}

template <class T>
void read_enum(MsgpackReader& reader, T& out) {
    if (reader.reads_bin_bytes()) reader.refuse_byte(schema::enum_expectation(schema::schema_of<T>.name));
    const std::uint8_t marker = reader.take_marker();
    if (markers::is_map(marker)) {
        reader.enter();
        const std::uint32_t entries = reader.container_length(marker);
        // The one-entry map of a tag and its payload; the error carries the entry count found.
        if (entries != 1) MsgpackReader::fail("array had incorrect length, expected " + std::to_string(entries));
        const std::size_t index = read_tag<T>(reader);
        if constexpr (schema::DescribedUnitEnum<T>) {
            const std::uint8_t value = reader.take_marker();
            if (!markers::is_nil(value)) MsgpackReader::wrong_marker(value);
            out = static_cast<T>(index);
        } else {
            kvr_loader::detail::emplace_alternative(out, index, [&](auto& alternative, auto constant) {
                constexpr schema::Variant variant = schema::schema_of<T>.variants[decltype(constant)::value];
                auto& payload = schema::payload(alternative);
                if constexpr (variant.kind == schema::VariantKind::Unit) {
                    const std::uint8_t value = reader.take_marker();
                    if (!markers::is_nil(value)) MsgpackReader::wrong_marker(value);
                } else if constexpr (variant.kind == schema::VariantKind::Tuple) {
                    const std::string name =
                        "tuple variant " + std::string(schema::schema_of<T>.name) + "::" + std::string(variant.name);
                    read_fixed_array(reader, payload, name + " with " + std::to_string(payload.size()) + " elements",
                                     name);
                } else {
                    read(reader, payload, variant.hint);
                }
            });
        }
        reader.leave();
        return;
    }
    reader.hold(marker);
    const std::size_t index = read_tag<T>(reader);
    if constexpr (schema::DescribedUnitEnum<T>) {
        out = static_cast<T>(index);
    } else {
        const schema::VariantKind kind = schema::schema_of<T>.variants[index].kind;
        if (kind != schema::VariantKind::Unit) {
            MsgpackReader::fail("invalid type: unit variant, expected " +
                                std::string(kvr_loader::detail::kind_text(kind)));
        }
        kvr_loader::detail::emplace_alternative(out, index, [](auto&, auto) {});
    }
}

template <class T>
void read_optional(MsgpackReader& reader, T& out, schema::ValueHint hint, std::string_view element) {
    if (reader.reads_bin_bytes()) reader.refuse_byte("option");
    const std::uint8_t marker = reader.take_marker();
    if (markers::is_nil(marker)) {
        out.reset();
    } else {
        reader.hold(marker);
        typename T::value_type value{};
        read(reader, value, hint, element);
        out = std::move(value);
    }
}

// A vector or a set.
template <class T>
void read_list(MsgpackReader& reader, T& out, schema::ValueHint hint) {
    const std::uint8_t marker = reader.take_marker();
    if (!markers::is_array(marker) && !markers::is_bin(marker)) refuse_non_sequence(reader, marker, "a sequence");
    T list;
    read_elements(reader, marker, 0, true, [&](MsgpackReader& source, std::size_t) {
        typename T::value_type value{};
        read(source, value, hint);
        if constexpr (kvr_loader::detail::is_set_v<T>) {
            list.insert(std::move(value));
        } else {
            list.push_back(std::move(value));
        }
    });
    out = std::move(list);
}

template <class T>
void read_map(MsgpackReader& reader, T& out) {
    const std::uint8_t marker = reader.take_marker();
    if (!markers::is_map(marker)) reader.invalid_type(marker, "a map");
    reader.enter();
    const std::uint32_t entries = reader.container_length(marker);
    T map;
    for (std::uint32_t e = 0; e < entries; ++e) {
        kvr_loader::detail::read_map_entry(reader, map, reader.read_string("a string"));
    }
    reader.leave();
    out = std::move(map);
}

// Reads the one T the buffer holds; bytes after it fail the read.
template <class T>
velor_utils::Result<T, std::string> from_slice(std::span<const std::uint8_t> bytes,
                                               std::string_view document = "a document in memory") {
    MsgpackReader reader(bytes, document);
    return kvr_loader::detail::read_document<T>(reader);
}

// Made once, in the library (document.cpp), like the JSON reader of a whole scene.
extern template velor_utils::Result<korvane_scene_descriptor::World, std::string>
    from_slice<korvane_scene_descriptor::World>(std::span<const std::uint8_t>, std::string_view);

}  // namespace kvr_loader::msgpack
