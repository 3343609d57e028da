/*
 * Finds the first ampersand in raw XML text that does not start a well-formed reference, and
 * returns the bad piece as a view into that text. The scan measures the name after each ampersand
 * and hands it on to be judged: either one of five predefined entity names, or a decimal or
 * hexadecimal code that XML allows as a character. No state is kept between calls.
 */
#include "vazo_vivaru/xml_references.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vazo_vivaru::xml_references {

namespace {

constexpr std::array<std::string_view, 5> kPredefined{"lt", "gt", "amp", "quot", "apos"};

bool is_name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' || c == '_' ||
           c == '.' || c == ':' || c == '-';
}

std::optional<uint32_t> digit_value(char c, uint32_t base) {
    uint32_t value = 0;
    if (c >= '0' && c <= '9') {
        value = uint32_t(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
        value = uint32_t(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
        value = uint32_t(c - 'A' + 10);
    } else {
        return std::nullopt;
    }
    return value;
}

// XML's Char production.
bool is_xml_character(uint32_t code) {
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// Zero passes the digit check but is no XML character, so "&#0;" counts as malformed.
bool is_character_reference(std::string_view digits, uint32_t base) {
    if (digits.empty()) return false;
    uint32_t code = 0;
    for (char c : digits) {
        const auto digit = digit_value(c, base);
        if (!digit) return false;
        // Anything past U+10FFFF is refused alike; stop before the value overflows.
        code = std::min<uint32_t>(code * base + *digit, 0x110000);
    }
    return is_xml_character(code);
}

bool is_reference(std::string_view name) {
    // The hexadecimal prefix must be tested first: "#x41" also starts with '#', and read as
    // decimal it would fail at the x.
    if (name.starts_with("#x")) return is_character_reference(name.substr(2), 16);
    if (name.starts_with('#')) return is_character_reference(name.substr(1), 10);
    return std::find(kPredefined.begin(), kPredefined.end(), name) != kPredefined.end();
}

}  // namespace

// The result points into raw, so it is valid only as long as the storage behind raw.
std::optional<std::string_view> first_malformed(std::string_view raw) {
    for (size_t at = raw.find('&'); at != std::string_view::npos; at = raw.find('&', at + 1)) {
        size_t end = at + 1;
        while (end < raw.size() && is_name_character(raw[end])) ++end;
        const bool closed = end < raw.size() && raw[end] == ';';
        // The semicolon is part of the result only when present: "&foo;" comes back whole, "a & b"
        // gives just "&".
        if (!closed || !is_reference(raw.substr(at + 1, end - at - 1)))
            return raw.substr(at, end - at + (closed ? 1 : 0));
        at = end;
    }
    return std::nullopt;
}

}  // namespace vazo_vivaru::xml_references
