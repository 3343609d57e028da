/*
 * Decodes MessagePack from a byte span with a cursor, `index_`, that moves forward as bytes are
 * consumed. A read starts with take_marker, and the marker then goes to the method that consumes
 * what follows it, so the cursor must still stand right behind that marker. Failures leave through
 * fail as a thrown ReadError, which lets callers go on without checking results. Containers and
 * extensions draw on a shared nesting budget, and finish checks at the end that the root value
 * used up the input.
 */
#include "kvr_loader/msgpack/msgpack_reader.hpp"

#include <cmath>
#include <cstring>

#include <fmt/format.h>

namespace kvr_loader::msgpack {
namespace {

constexpr std::string_view kMarkerShortRead = "IO error while reading marker: failed to fill whole buffer";
constexpr std::string_view kDataShortRead = "IO error while reading data: failed to fill whole buffer";
constexpr std::string_view kDataEndOfFile = "IO error while reading data: unexpected end of file";
constexpr std::string_view kDepthLimit = "depth limit exceeded";
constexpr std::string_view kInvalidUtf8 = "string found to be invalid utf8: ";
constexpr std::string_view kTrailingBytes = "trailing bytes: {} after the root value, which ends at byte {}";

std::string marker_name(std::uint8_t m) {
    if (markers::is_positive_fixint(m)) return fmt::format("FixPos({})", m);
    if (markers::is_negative_fixint(m)) return fmt::format("FixNeg({})", static_cast<std::int8_t>(m));
    if (m >= 0x80 && m <= 0x8f) return fmt::format("FixMap({})", m & 0x0f);
    if (m >= 0x90 && m <= 0x9f) return fmt::format("FixArray({})", m & 0x0f);
    if (m >= 0xa0 && m <= 0xbf) return fmt::format("FixStr({})", m & 0x1f);
    static constexpr const char* kNames[] = {"Null",    "Reserved", "False",   "True",     "Bin8", "Bin16", "Bin32",
                                             "Ext8",    "Ext16",    "Ext32",   "F32",      "F64",  "U8",    "U16",
                                             "U32",     "U64",      "I8",      "I16",      "I32",  "I64",   "FixExt1",
                                             "FixExt2", "FixExt4",  "FixExt8", "FixExt16", "Str8", "Str16", "Str32",
                                             "Array16", "Array32",  "Map16",   "Map32"};
    // The fixed ranges have returned above, so m lies in 0xc0 to 0xdf, which the 32 names cover:
    // 0xca gives index 10, "F32".
    return kNames[m - 0xc0];
}

}  // namespace

std::string Integer::text() const { return negative ? fmt::format("-{}", magnitude) : fmt::format("{}", magnitude); }

std::uint8_t MsgpackReader::take_marker() {
    if (held_) {
        // The held marker's byte is already counted in `index_`, so handing it out must not
        // advance the cursor again.
        const std::uint8_t marker = *held_;
        held_.reset();
        return marker;
    }
    if (index_ >= input_.size()) fail(std::string(kMarkerShortRead));
    const std::uint8_t marker = input_[index_++];
    if (marker == 0xc1) wrong_marker(marker);
    return marker;
}

void MsgpackReader::fail(std::string message) { throw ReadError{std::move(message), 0, 0, false}; }

void MsgpackReader::finish() const {
    // A marker still held was taken from the input but not read.
    const std::size_t end = held_ ? index_ - 1 : index_;
    // With 5 bytes and a root value that ends at byte 3, this reports 2 trailing bytes.
    if (end < input_.size()) fail(fmt::format(fmt::runtime(kTrailingBytes), input_.size() - end, end));
}

void MsgpackReader::wrong_marker(std::uint8_t marker) {
    fail(fmt::format("wrong msgpack marker {}", marker_name(marker)));
}

void MsgpackReader::enter() {
    // A budget of 1 counts as used up: starting from 3, two nested enters succeed and the third
    // fails. A successful read pairs this with leave.
    if (budget_ <= 1) fail(std::string(kDepthLimit));
    --budget_;
}

std::uint64_t MsgpackReader::read_big_endian(std::size_t bytes) {
    // Checked before the loop, so a short read consumes nothing. The bytes 0x01 0x02 give 258;
    // more than 8 bytes would shift the first ones out of the value.
    if (input_.size() - index_ < bytes) fail(std::string(kDataShortRead));
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value = (value << 8) | input_[index_++];
    return value;
}

std::span<const std::uint8_t> MsgpackReader::read_data(std::size_t count, bool /*text*/) {
    // Never trust a declared length beyond what the input holds.
    if (count > input_.size() - index_) fail(std::string(kDataEndOfFile));
    // A view into the input, not a copy, so it lasts as long as the input's storage.
    const auto data = input_.subspan(index_, count);
    index_ += count;
    return data;
}

// Expects an array or map marker; for another one it would consume four bytes as a length. 0x93
// gives 3 without reading further, and a map's result counts pairs, not values.
std::uint32_t MsgpackReader::container_length(std::uint8_t marker) {
    if ((marker >= 0x80 && marker <= 0x8f) || (marker >= 0x90 && marker <= 0x9f)) return marker & 0x0f;
    if (marker == 0xdc || marker == 0xde) return static_cast<std::uint32_t>(read_big_endian(2));
    return static_cast<std::uint32_t>(read_big_endian(4));
}

std::span<const std::uint8_t> MsgpackReader::read_payload(std::uint8_t marker) {
    std::size_t length = 0;
    if (marker >= 0xa0 && marker <= 0xbf) {
        length = marker & 0x1f;
    } else if (marker == 0xd9 || marker == 0xc4) {
        length = read_big_endian(1);
    } else if (marker == 0xda || marker == 0xc5) {
        length = read_big_endian(2);
    } else {
        length = read_big_endian(4);
    }
    return read_data(length, markers::is_str(marker));
}

Integer MsgpackReader::read_integer(std::uint8_t marker) {
    Integer value;
    if (markers::is_positive_fixint(marker)) {
        value.magnitude = marker;
        return value;
    }
    value.signed_marker = markers::is_signed(marker);
    if (markers::is_negative_fixint(marker)) {
        value.negative = true;
        value.magnitude = static_cast<std::uint64_t>(-static_cast<std::int8_t>(marker));
        return value;
    }
    if (marker >= 0xcc && marker <= 0xcf) {
        value.magnitude = read_big_endian(std::size_t{1} << (marker - 0xcc));
        return value;
    }
    const std::size_t bytes = std::size_t{1} << (marker - 0xd0);
    const std::uint64_t raw = read_big_endian(bytes);
    // Sign extension: the value's top bit is shifted to bit 63 and the arithmetic right shift
    // copies it down. For the single byte 0x80 the shift is 56 and the result -128.
    const int shift = static_cast<int>(64 - 8 * bytes);
    const std::int64_t signed_value = static_cast<std::int64_t>(raw << shift) >> shift;
    value.negative = signed_value < 0;
    // Negated in unsigned arithmetic because the lowest 64-bit value has no positive signed
    // counterpart; its magnitude comes out as 2^63.
    value.magnitude =
        value.negative ? 0 - static_cast<std::uint64_t>(signed_value) : static_cast<std::uint64_t>(signed_value);
    return value;
}

double MsgpackReader::read_float(std::uint8_t marker) {
    if (marker == 0xca) {
        const auto bits = static_cast<std::uint32_t>(read_big_endian(4));
        float value = 0;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }
    const std::uint64_t bits = read_big_endian(8);
    double value = 0;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Each path ends in a throw. The offending value is read for the message first, so a truncated
// number, bad UTF-8 or an exhausted budget is reported instead of the type mismatch.
void MsgpackReader::invalid_type(std::uint8_t marker, std::string_view expected) {
    std::string found;
    if (markers::is_nil(marker)) {
        found = "unit value";
    } else if (markers::is_bool(marker)) {
        found = marker == 0xc3 ? "boolean `true`" : "boolean `false`";
    } else if (markers::is_integer(marker)) {
        found = fmt::format("integer `{}`", read_integer(marker).text());
    } else if (markers::is_float(marker)) {
        found = kvr_loader::detail::describe_float(read_float(marker));
    } else if (markers::is_str(marker)) {
        const auto bytes = read_payload(marker);
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (const auto valid = utf8::validate(text); !valid) {
            fail(fmt::format("{}{}", kInvalidUtf8, utf8::describe(valid.error())));
        }
        found = fmt::format("string {}", velor_utils::format::quoted(text));
    } else if (markers::is_bin(marker)) {
        found = "byte array";
    } else if (markers::is_array(marker)) {
        // No leave follows, as the throw below ends the read. The elements and their declared
        // count stay unread.
        enter();
        found = "sequence";
    } else if (markers::is_map(marker)) {
        enter();
        found = "map";
    } else if (markers::is_ext(marker)) {
        enter();
        found = "newtype struct";
    } else {
        wrong_marker(marker);
    }
    fail(fmt::format("invalid type: {}, expected {}", found, expected));
}

void MsgpackReader::refuse_byte(std::string_view expected) {
    const std::uint8_t marker = take_marker();
    fail(fmt::format("invalid type: integer `{}`, expected {}", read_integer(marker).text(), expected));
}

std::string MsgpackReader::read_string(std::string_view expected) {
    const std::uint8_t marker = take_marker();
    if (markers::is_str(marker) || markers::is_bin(marker)) {
        const auto bytes = read_payload(marker);
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (const auto valid = utf8::validate(text); !valid) {
            // Binary data is accepted as text when it is valid UTF-8; otherwise its type is
            // blamed, while a real string gets the position of the bad bytes.
            if (markers::is_bin(marker)) fail(fmt::format("invalid value: byte array, expected {}", expected));
            fail(fmt::format("{}{}", kInvalidUtf8, utf8::describe(valid.error())));
        }
        return std::string(text);
    }
    invalid_type(marker, expected);
}

bool MsgpackReader::read_bool() {
    const std::uint8_t marker = take_marker();
    if (markers::is_bool(marker)) return marker == 0xc3;
    // Nil, integers and floats get a message with their value; other markers, such as 0x92, are
    // reported as "wrong msgpack marker FixArray(2)".
    if (markers::is_nil(marker) || markers::is_integer(marker) || markers::is_float(marker)) {
        invalid_type(marker, "a boolean");
    }
    wrong_marker(marker);
}

void MsgpackReader::skip_value() { skip_marker_value(take_marker()); }

// Containers count against the nesting budget, so the recursion is bounded.
void MsgpackReader::skip_marker_value(std::uint8_t marker) {
    if (markers::is_integer(marker)) {
        read_integer(marker);
    } else if (markers::is_float(marker)) {
        read_float(marker);
    } else if (markers::is_str(marker) || markers::is_bin(marker)) {
        read_payload(marker);
    } else if (markers::is_array(marker) || markers::is_map(marker)) {
        enter();
        // A map of 3 pairs holds 6 values. The factor is 64-bit so that doubling 2^32 - 1 pairs
        // cannot wrap; such a count still stops at the input's end, where take_marker fails.
        const std::uint64_t count = container_length(marker) * (markers::is_map(marker) ? 2ull : 1ull);
        for (std::uint64_t i = 0; i < count; ++i) skip_value();
        leave();
    } else if (markers::is_ext(marker)) {
        enter();
        std::size_t length = 0;
        if (marker >= 0xd4 && marker <= 0xd8) {
            // 0xd4 to 0xd8 mean 1, 2, 4, 8 or 16 bytes. The other forms hold the length in 1, 2 or
            // 4 bytes, and the type byte after it is not part of that length.
            length = std::size_t{1} << (marker - 0xd4);
        } else {
            length = read_big_endian(std::size_t{1} << (marker - 0xc7));
        }
        read_big_endian(1);  // the type byte
        read_data(length, false);
        leave();
    } else if (!markers::is_nil(marker) && !markers::is_bool(marker)) {
        wrong_marker(marker);
    }
}

// Re-encodes raw bytes as MessagePack integers: 0x05 stays one byte, while 0xff becomes 0xcc 0xff
// because a lone byte above 0x7f would be read as another marker. The reserve covers the case
// where each byte doubles.
std::vector<std::uint8_t> bytes_as_integers(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> encoded;
    encoded.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        if (byte > 0x7f) encoded.push_back(0xcc);
        encoded.push_back(byte);
    }
    return encoded;
}

void refuse_non_sequence(MsgpackReader& reader, std::uint8_t marker, std::string_view expected) {
    reader.invalid_type(marker, expected);
}

void read_linear_transform(MsgpackReader& reader, korvane_scene_descriptor::tools::affine_trans::LinearTransform& out) {
    using korvane_scene_descriptor::tools::affine_trans::kLinearExpectation;
    const std::uint8_t marker = reader.take_marker();
    if (!markers::is_array(marker) && !markers::is_bin(marker)) reader.invalid_type(marker, kLinearExpectation);
    std::array<float, 9> values{};
    std::size_t count = 0;
    read_elements(reader, marker, 0, true, [&](MsgpackReader& source, std::size_t) {
        // Refuses a tenth element before it is read, which keeps the index within `values`.
        if (count == 9) MsgpackReader::fail(fmt::format("invalid length 10, expected {}", kLinearExpectation));
        read(source, values[count++]);
    });
    // The count goes along because missing elements are zero in the array and could not be told
    // from zeros in the input. `out` is untouched if this throws.
    out = kvr_loader::detail::linear_transform_from(
        values, count, [](std::string message) { MsgpackReader::fail(std::move(message)); });
}

}  // namespace kvr_loader::msgpack
