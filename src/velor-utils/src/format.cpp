/*
 * Turns floats, strings and optional values into text, in a plain display form and a debug form. A
 * finite non-zero float is first split into decimal digits and a point position, then laid out
 * positionally or with an exponent; zeros, infinities and NaN branch off before that. Strings are
 * quoted with escapes, and the forms for spans and optionals are built from the scalar and string
 * ones.
 */
#include "velor_utils/format.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "velor_utils/utf8.hpp"

namespace velor_utils::format {
namespace {

// Characters that a message would show as nothing or that would join the
// quote before them: the C1 controls, combining diacritics, the soft hyphen,
// zero-width and direction marks, the line and paragraph separators, word
// joiners and the byte-order mark. They are written as \u{..}.
bool is_invisible(std::uint32_t code_point) {
    return (code_point >= 0x80 && code_point <= 0x9F) || (code_point >= 0x300 && code_point <= 0x36F) ||
           code_point == 0xAD || (code_point >= 0x200B && code_point <= 0x200F) ||
           (code_point >= 0x2028 && code_point <= 0x202E) || (code_point >= 0x2060 && code_point <= 0x2064) ||
           code_point == 0xFEFF;
}

// Expects exactly one valid character of one to four bytes, because its length indexes the mask
// table. For C3 A9 the lead byte gives 3, and (3 << 6) | 0x29 is 0xE9.
std::uint32_t code_point_of(std::string_view bytes) {
    static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    std::uint32_t value = static_cast<unsigned char>(bytes[0]) & kLeadMask[bytes.size()];
    for (std::size_t i = 1; i < bytes.size(); ++i) value = (value << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
    return value;
}

// Shortest round-trip digits and decimal exponent of a finite, non-zero value:
// value == 0.<digits> * 10^point.
struct Decimal {
    std::string digits;
    int point = 0;
    bool negative = false;
};

template <class Float>
Decimal decompose(Float value) {
    char buffer[64];
    // Without a precision, to_chars writes the fewest digits that read back as the same Float. The
    // type therefore matters: 0.1f gives "1e-01", while the same value widened to double would
    // need many more digits.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    (void)ec;
    std::string_view text(buffer, static_cast<size_t>(end - buffer));
    Decimal decimal;
    if (text.front() == '-') {
        decimal.negative = true;
        text.remove_prefix(1);
    }
    const size_t e = text.find('e');
    for (char c : text.substr(0, e)) {
        if (c != '.') decimal.digits.push_back(c);
    }
    // Scientific text has one digit before its dot and Decimal has none, hence the + 1: 150
    // arrives as "1.5e+02" and becomes digits "15" with point 3. atoi accepts the plus sign and
    // the leading zero.
    decimal.point = std::atoi(std::string(text.substr(e + 1)).c_str()) + 1;
    while (decimal.digits.size() > 1 && decimal.digits.back() == '0') decimal.digits.pop_back();
    return decimal;
}

std::string positional(const Decimal& decimal, bool force_fraction) {
    std::string out = decimal.negative ? "-" : "";
    const int n = static_cast<int>(decimal.digits.size());
    // The value is below 0.1, so zeros go between the dot and the digits: 0.0015 has digits "15"
    // and point -2, giving "0." then "00" then "15".
    if (decimal.point <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-decimal.point), '0');
        out += decimal.digits;
    } else if (decimal.point >= n) {
        // A whole number: digits "15" with point 3 are padded with one zero to "150", and
        // force_fraction makes it "150.0".
        out += decimal.digits;
        out.append(static_cast<size_t>(decimal.point - n), '0');
        if (force_fraction) out += ".0";
    } else {
        // The point falls inside the digits: "125" with point 1 gives "1.25".
        out += decimal.digits.substr(0, static_cast<size_t>(decimal.point));
        out += '.';
        out += decimal.digits.substr(static_cast<size_t>(decimal.point));
    }
    return out;
}

std::string exponential(const Decimal& decimal) {
    std::string out = decimal.negative ? "-" : "";
    out += decimal.digits[0];
    if (decimal.digits.size() > 1) {
        out += '.';
        out += decimal.digits.substr(1);
    }
    out += 'e';
    // Takes back the shift made in decompose: 1e16 has point 17 and prints as "1e16", without a
    // plus sign or padding.
    out += std::to_string(decimal.point - 1);
    return out;
}

// Callers must rule out finite non-zero values first, as whatever is neither NaN nor infinite is
// written as zero. The sign of zero needs signbit, since -0.0 < 0 is false; the sign of a NaN is
// dropped.
template <class Float>
std::string special(Float value, bool debug_form) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // zero
    std::string out = std::signbit(value) ? "-0" : "0";
    if (debug_form) out += ".0";
    return out;
}

template <class Float>
std::string display_of(Float value) {
    if (!std::isfinite(value) || value == 0) return special(value, false);
    // Display never switches to an exponent, so 1e20 is written out with its twenty zeros.
    return positional(decompose(value), false);
}

template <class Float>
std::string debug_of(Float value) {
    if (!std::isfinite(value) || value == 0) return special(value, true);
    const Decimal decimal = decompose(value);
    const int exponent = decimal.point - 1;
    // Magnitudes from 1e-4 up to but not including 1e16 stay positional: 0.0001 prints as is,
    // 0.00001 as "1e-5".
    if (exponent < -4 || exponent >= 16) return exponential(decimal);
    return positional(decimal, true);
}

}  // namespace

std::string display(float value) { return display_of(value); }
std::string display(double value) { return display_of(value); }
std::string debug(float value) { return debug_of(value); }
std::string debug(double value) { return debug_of(value); }

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) {
            // Valid visible characters as they are; the bytes of an invalid one
            // escaped, so that the text stays UTF-8 and shows what was there.
            const utf8::Sequence sequence = utf8::sequence_at(text, at);
            if (sequence.valid) {
                const std::string_view character = text.substr(at, sequence.length);
                const std::uint32_t code_point = code_point_of(character);
                if (is_invisible(code_point)) {
                    char escape[16];
                    std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(code_point));
                    out += escape;
                } else {
                    out.append(character);
                }
            } else {
                // One escape per byte, with two hex digits each, so a stray FF becomes \xff.
                for (std::size_t i = 0; i < sequence.length; ++i) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(text[at + i]));
                    out += escape;
                }
            }
            // A sequence is at least one byte long even when invalid, so the loop always advances.
            at += sequence.length;
            continue;
        }
        ++at;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char escape[16];
                    std::snprintf(escape, sizeof escape, "\\u{%x}", c);
                    out += escape;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

// Elements use the debug form, so 1 and 2.5 give "[1.0, 2.5]"; an empty span gives "[]".
std::string debug(std::span<const float> values) {
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) out += ", ";
        out += debug(values[i]);
    }
    out += ']';
    return out;
}

std::string debug(const std::optional<float>& value) { return value ? "Some(" + debug(*value) + ")" : "None"; }

// Quoting inside Some(...) keeps a name that reads None apart from an absent one: Some("None")
// against None.
std::string debug_name(const std::optional<std::string>& name) { return name ? "Some(" + quoted(*name) + ")" : "None"; }

}  // namespace velor_utils::format
