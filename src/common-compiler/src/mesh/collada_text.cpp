/*
 * Turns the bytes of an XML document into UTF-8 text. detect picks the encoding and the offset
 * where the text starts, and utf8_text acts on both. UTF-8 input is passed on as a view of the
 * caller's bytes, while UTF-16 input is decoded into storage that the caller supplies. The
 * returned span therefore depends on either buffer staying alive and unchanged.
 */
#include "common_compiler/mesh/collada_text.hpp"

#include <fmt/format.h>

namespace common_compiler::mesh::collada {

namespace {

enum class Encoding { Utf8, Utf16Le, Utf16Be };

struct Detected {
    Encoding encoding;
    size_t text_start;  // past the byte-order mark
};

// By the byte-order mark, else by the '<' an XML document opens with (as XML
// tells encodings apart when a file has no mark).
Detected detect(std::span<const uint8_t> bytes) {
    // The size test comes first in each condition, so short or empty input is never indexed past
    // its end and falls through to UTF-8 at offset 0.
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) return {Encoding::Utf8, 3};
    if (bytes.size() >= 2) {
        if (bytes[0] == 0xFF && bytes[1] == 0xFE) return {Encoding::Utf16Le, 2};
        if (bytes[0] == 0xFE && bytes[1] == 0xFF) return {Encoding::Utf16Be, 2};
        if (bytes[0] == '<' && bytes[1] == 0) return {Encoding::Utf16Le, 0};
        if (bytes[0] == 0 && bytes[1] == '<') return {Encoding::Utf16Be, 0};
    }
    return {Encoding::Utf8, 0};
}

bool is_high_surrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Expects a code point up to 0x10FFFF that is no surrogate, which decode_utf16 ensures. U+00E9
// takes the two-byte form: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
void append_utf8(uint32_t code_point, std::vector<uint8_t>& out) {
    if (code_point < 0x80) {
        out.push_back(uint8_t(code_point));
    } else if (code_point < 0x800) {
        out.push_back(uint8_t(0xC0 | (code_point >> 6)));
        out.push_back(uint8_t(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(uint8_t(0xE0 | (code_point >> 12)));
        out.push_back(uint8_t(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(uint8_t(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(uint8_t(0xF0 | (code_point >> 18)));
        out.push_back(uint8_t(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(uint8_t(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(uint8_t(0x80 | (code_point & 0x3F)));
    }
}

velor_utils::Result<void, std::string> decode_utf16(std::span<const uint8_t> bytes, size_t start, bool big_endian,
                                                    std::vector<uint8_t>& out) {
    // An even remainder lets unit_at read two bytes at every step of the loop. The subtraction
    // can't wrap, as detect returns a start of 2 only when two bytes exist.
    if ((bytes.size() - start) % 2 != 0) return velor_utils::error(fmt::format(kUtf16OddLength, bytes.size()));
    const auto unit_at = [&](size_t at) {
        return big_endian ? uint32_t(bytes[at]) << 8 | bytes[at + 1] : uint32_t(bytes[at + 1]) << 8 | bytes[at];
    };
    out.clear();
    out.reserve(bytes.size() - start);  // most markup is ASCII: one byte per unit
    for (size_t at = start; at < bytes.size(); at += 2) {
        const uint32_t unit = unit_at(at);
        uint32_t code_point = unit;
        if (is_high_surrogate(unit) && at + 2 < bytes.size() && is_low_surrogate(unit_at(at + 2))) {
            // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The extra step below skips the low half just consumed.
            code_point = 0x10000 + ((unit - 0xD800) << 10) + (unit_at(at + 2) - 0xDC00);
            at += 2;
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            // The offset counts from the start of the input, mark included. Text decoded so far
            // stays in out, so its content means nothing after a failure.
            return velor_utils::error(fmt::format(kUtf16LoneSurrogate, unit, at));
        }
        append_utf8(code_point, out);
    }
    return {};
}

}  // namespace

velor_utils::Result<std::span<const uint8_t>, std::string> utf8_text(std::span<const uint8_t> bytes,
                                                                     std::vector<uint8_t>& storage) {
    const Detected detected = detect(bytes);
    if (detected.encoding == Encoding::Utf8) return bytes.subspan(detected.text_start);
    if (auto decoded = decode_utf16(bytes, detected.text_start, detected.encoding == Encoding::Utf16Be, storage);
        !decoded) {
        return velor_utils::error(std::move(decoded.error()));
    }
    // Valid only until storage is next changed or destroyed.
    return std::span<const uint8_t>(storage);
}

}  // namespace common_compiler::mesh::collada
