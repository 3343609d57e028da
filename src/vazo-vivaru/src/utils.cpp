/*
 * Turns attribute text into numbers and lists of numbers, independent of how the text was
 * produced. A list is cut at white space and each item goes through the same single-number parser,
 * which picks the integer or the float routine by type. Those routines report only success or
 * nothing, so the list parser works out the reason for its message afterwards, from the refused
 * item.
 */
#include "vazo_vivaru/utils.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include <fmt/format.h>

namespace vazo_vivaru::utils {

namespace {

constexpr const char kFaildToParseVec[] = "faild to parse vec from:{} {}";
constexpr const char kInvalidFloat[] = "invalid float literal";
constexpr const char kInvalidDigit[] = "invalid digit found in string";
constexpr const char kTooLarge[] = "number too large to fit in target type";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

template <class T>
std::optional<T> parse_integer(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // from_chars takes a '-' for signed types only, which is what is wanted;
    // a sign must still be followed by a digit.
    const size_t first_digit = (!text.empty() && text.front() == '-') ? 1 : 0;
    // Refuses an empty text or a lone sign before any conversion.
    if (text.size() <= first_digit || !is_digit(text[first_digit])) return std::nullopt;
    T value{};
    auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "12x" stops at the x and is refused. "300" as uint8_t is out
    // of range and also gives nothing.
    if (status != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Only text is folded, and only its ASCII letters, so word must be given in lower case.
bool equals_ignoring_case(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != word[i]) return false;
    }
    return true;
}

template <class T>
std::optional<T> parse_float(std::string_view text) {
    bool negative = false;
    std::string_view body = text;
    // The sign is taken off by hand because from_chars refuses a leading '+'. It is put back at
    // each return.
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (body.empty()) return std::nullopt;
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
        return negative ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
    }
    if (equals_ignoring_case(body, "nan")) {
        return negative ? -std::numeric_limits<T>::quiet_NaN() : std::numeric_limits<T>::quiet_NaN();
    }
    // Only the decimal grammar from here: digits, '.', exponent.
    if (!is_digit(body.front()) && body.front() != '.') return std::nullopt;
    T value{};
    auto [end, status] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    // Tested before the range, so "1e999x" is refused as malformed rather than read as infinity.
    if (end != body.data() + body.size()) return std::nullopt;
    if (status == std::errc::result_out_of_range) {
        // Beyond the type's range: infinite when large, the nearest tiny value
        // (or zero) when small. strtod tells which; this path is rare.
        const std::string copy(body);
        // strtod needs a terminated string, which a view does not promise. For float, "1e39"
        // exceeds the maximum and becomes infinity, while "1e-60" is narrowed to zero.
        const double wide = std::strtod(copy.c_str(), nullptr);
        value = std::fabs(wide) > static_cast<double>(std::numeric_limits<T>::max())
                    ? std::numeric_limits<T>::infinity()
                    : static_cast<T>(wide);
    } else if (status != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Unicode white space, as the split of number lists uses it.
size_t white_space_length(std::string_view text, size_t at) {
    // Returns the byte length of the white space character at this position, or 0 if there is
    // none; at must lie inside text.
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
    if (c == 0xc2 && at + 1 < text.size()) {
        const auto d = static_cast<unsigned char>(text[at + 1]);
        if (d == 0x85 || d == 0xa0) return 2;
    }
    // substr shortens at the end of the text, so a cut-off sequence simply compares unequal.
    if (c == 0xe1 && text.substr(at, 3) == "\xe1\x9a\x80") return 3;
    if (c == 0xe2 && at + 2 < text.size()) {
        const auto d = static_cast<unsigned char>(text[at + 1]);
        const auto e = static_cast<unsigned char>(text[at + 2]);
        if (d == 0x80 && ((e >= 0x80 && e <= 0x8a) || e == 0xa8 || e == 0xa9 || e == 0xaf)) return 3;
        if (d == 0x81 && e == 0x9f) return 3;
    }
    if (c == 0xe3 && text.substr(at, 3) == "\xe3\x80\x80") return 3;
    return 0;
}

// Expects an item that parse_number has already refused; the reason is found by elimination. For
// uint32_t, "-5" has a character that is no digit, while "4294967296" is all digits and so must be
// too large.
template <class T>
const char* failure_reason(std::string_view item) {
    if constexpr (std::is_floating_point_v<T>) {
        return kInvalidFloat;
    } else {
        std::string_view digits = item;
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        if (digits.empty()) return kInvalidDigit;
        for (char c : digits) {
            if (!is_digit(c)) return kInvalidDigit;
        }
        return kTooLarge;
    }
}

}  // namespace

template <class T>
std::optional<T> parse_number(std::string_view text) {
    if constexpr (std::is_floating_point_v<T>) {
        return parse_float<T>(text);
    } else {
        return parse_integer<T>(text);
    }
}

// Empty or blank text gives an empty list, not an error. The first bad item ends the parse and
// drops the values read before it.
template <class T>
velor_utils::Result<std::vector<T>, error::ParseError> parse_vec(std::string_view text) {
    std::vector<T> values;
    size_t at = 0;
    while (at < text.size()) {
        if (size_t blank = white_space_length(text, at)) {
            at += blank;
            continue;
        }
        // An item has at least one byte, since white space was ruled out at this position, so the
        // outer loop always advances.
        size_t end = at;
        while (end < text.size() && white_space_length(text, end) == 0) ++end;
        const std::string_view item = text.substr(at, end - at);
        std::optional<T> value = parse_number<T>(item);
        if (!value) {
            return velor_utils::error(
                error::ParseError::validation(fmt::format(kFaildToParseVec, item, failure_reason<T>(item))));
        }
        values.push_back(*value);
        at = end;
    }
    return values;
}

// The templates are defined in this source file, so other sources can link only against the types
// instantiated here; a new type needs its own line.
template std::optional<float> parse_number<float>(std::string_view);
template std::optional<double> parse_number<double>(std::string_view);
template std::optional<int32_t> parse_number<int32_t>(std::string_view);
template std::optional<uint8_t> parse_number<uint8_t>(std::string_view);
template std::optional<uint32_t> parse_number<uint32_t>(std::string_view);
template std::optional<uint64_t> parse_number<uint64_t>(std::string_view);
template velor_utils::Result<std::vector<float>, error::ParseError> parse_vec<float>(std::string_view);
template velor_utils::Result<std::vector<uint32_t>, error::ParseError> parse_vec<uint32_t>(std::string_view);

}  // namespace vazo_vivaru::utils
