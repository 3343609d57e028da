/*
 * Reads JSON straight from a byte buffer with one byte of lookahead, handing out typed values
 * instead of building a tree. The readers share one cursor, a lookahead flag, a line and column, a
 * nesting budget and a scratch buffer for decoded strings. Typed reads such as `read_string` begin
 * at `value_start`, which skips whitespace and leaves the first byte peeked, so that the reader
 * can choose by it. Faults are thrown as `ReadError`, with the current position or with none, in
 * which case `place` adds it later. Skipping and counting move the same cursor but decode nothing.
 */
#include "kvr_loader/json/json_reader.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "kvr_loader/utf8.hpp"
#include "velor_utils/format.hpp"

namespace kvr_loader::json {
namespace {

// The end-of-input texts differ by what was still missing: an array cut off as `[1` reports a
// list, while `[1,` reports a value, because the comma promises one.
constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
constexpr std::string_view kControlCharacter = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kUnexpectedEndOfEscape = "unexpected end of hex escape";
constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

bool is_whitespace(std::uint8_t byte) { return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r'; }
bool is_digit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

// Gives -1 for a byte that is no hex digit; callers must test for it before they shift the result
// into a code unit.
int hex_value(std::uint8_t byte) {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    return -1;
}

// Encodes without checking, so the caller must have joined surrogate pairs and kept the value at
// or below 0x10FFFF. Example: 0xE9 takes the two-byte branch, where 0xE9 >> 6 is 3 and the low six
// bits are 0x29, giving the bytes C3 A9.
void append_utf8(std::string& out, std::uint32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

std::string describe_number(const Number& number) {
    switch (number.kind) {
        case Number::Kind::Unsigned:
            return "integer `" + std::to_string(number.unsigned_value) + "`";
        case Number::Kind::Signed:
            return "integer `" + std::to_string(number.signed_value) + "`";
        case Number::Kind::Float:
            return kvr_loader::detail::describe_float(number.float_value);
    }
    // Reached only when `kind` holds none of the listed values.
    return {};
}

}  // namespace

// Looks at the current byte without moving on. Line and column are advanced here and not on
// consumption, so an error raised after a peek points at the byte that was looked at. At the end
// of the input nothing changes, and the position stays on the last byte seen.
std::optional<std::uint8_t> JsonReader::peek() {
    if (index_ >= input_.size()) return std::nullopt;
    const std::uint8_t byte = input_[index_];
    // The flag lets a byte count only once, however often it is peeked before it is consumed.
    if (!peeked_) {
        peeked_ = true;
        // A newline itself sits at column 0 of the line it opens, so the first byte after it gets
        // column 1. With two spaces of indentation the next byte is at column 3.
        if (byte == '\n') {
            ++line_;
            column_ = 0;
        } else {
            ++column_;
        }
    }
    return byte;
}

std::optional<std::uint8_t> JsonReader::next() {
    const auto byte = peek();
    if (byte) consume();
    return byte;
}

std::optional<std::uint8_t> JsonReader::skip_whitespace() {
    while (true) {
        const auto byte = peek();
        if (!byte || !is_whitespace(*byte)) return byte;
        consume();
    }
}

// The byte stays peeked, so calling this again returns the same byte; `type_mismatch` relies on
// that after a reader has already looked.
std::uint8_t JsonReader::value_start() {
    const auto byte = skip_whitespace();
    if (!byte) fail(std::string(kEofValue));
    return *byte;
}

// The position is that of the byte peeked last, which is the offending one when the check directly
// follows `peek` or `next`.
void JsonReader::fail(std::string message) const { throw ReadError{std::move(message), line_, column_, true}; }

// For faults in the data rather than the syntax, raised where no reader is at hand. The zeros are
// placeholders: `positioned` is false, so `place` replaces them.
void JsonReader::fail_data(std::string message) { throw ReadError{std::move(message), 0, 0, false}; }

// A position that is already set is kept, because the cursor may have moved since the fault was
// found.
void JsonReader::place(ReadError& error) const {
    if (error.positioned) return;
    error.line = line_;
    error.column = column_;
    error.positioned = true;
}

// The budget is lowered before the test, so a budget of 3 admits two entries and fails on the
// third.
void JsonReader::enter() {
    if (--budget_ == 0) fail(std::string(kRecursionLimit));
}

// The separator before the next member of an array or object: false at the
// closing bracket (left peeked).
bool JsonReader::next_member(bool& first, std::uint8_t close, std::string_view eof, std::string_view missing_comma) {
    auto byte = skip_whitespace();
    if (!byte) fail(std::string(eof));
    if (*byte == close) return false;
    // No comma is looked for before the first member. The caller keeps `first` and must start it
    // as true for each container.
    if (!first) {
        if (*byte != ',') fail(std::string(missing_comma));
        consume();
        byte = skip_whitespace();
        if (!byte) fail(std::string(kEofValue));
        // The comma is already consumed, so a closing bracket here means input like `[1,]`.
        if (*byte == close) fail(std::string(kTrailingComma));
    }
    first = false;
    return true;
}

bool JsonReader::next_object_key(bool& first) {
    if (!next_member(first, '}', kEofObject, kExpectedObjectCommaOrEnd)) return false;
    // The dereference holds because `next_member` returns true only with a byte peeked. The quote
    // is left for the string reader.
    if (*peek() != '"') fail(std::string(kKeyMustBeString));
    return true;
}

bool JsonReader::next_array_element(bool& first) { return next_member(first, ']', kEofList, kExpectedListCommaOrEnd); }

void JsonReader::expect_colon() {
    const auto byte = skip_whitespace();
    if (!byte) fail(std::string(kEofObject));
    if (*byte != ':') fail(std::string(kExpectedColon));
    consume();
}

// Closes an object whose expected members have all been read, so a comma is an error here and not
// a separator.
void JsonReader::end_object() {
    const auto byte = skip_whitespace();
    if (!byte) fail(std::string(kEofObject));
    if (*byte == ',') fail(std::string(kTrailingComma));
    if (*byte != '}') fail(std::string(kTrailingCharacters));
    consume();
}

void JsonReader::end_array() {
    const auto byte = skip_whitespace();
    if (!byte) fail(std::string(kEofList));
    if (*byte == ',') {
        // The comma is consumed to see what follows it: `[1,2,]` is reported as a trailing comma,
        // `[1,2,3]` as trailing characters when only two elements were wanted.
        consume();
        const auto after = skip_whitespace();
        if (after && *after == ']') fail(std::string(kTrailingComma));
        fail(std::string(kTrailingCharacters));
    }
    if (*byte != ']') fail(std::string(kTrailingCharacters));
    consume();
}

// Takes the letters after the first, which the caller has consumed. What follows the word is not
// looked at, so `nullx` fails only at the next read.
void JsonReader::parse_literal(std::string_view rest) {
    for (char expected : rest) {
        const auto byte = next();
        if (!byte) fail(std::string(kEofValue));
        if (*byte != static_cast<std::uint8_t>(expected)) fail(std::string(kExpectedIdent));
    }
}

// Reads the number at the peeked '-' or digit. The grammar is RFC 8259's; an
// integer without fraction and exponent stays exact when it fits.
Number JsonReader::parse_number() {
    // The number is converted where it stands in the input, once its grammar
    // has been checked byte by byte.
    const std::size_t start = index_;
    const bool negative = *peek() == '-';
    // Scanning moves the cursor past the number, so `start` and `index_` then enclose exactly its
    // text, sign included.
    const bool integer = scan_number();
    const char* first = reinterpret_cast<const char*>(input_.data()) + start;
    const char* last = reinterpret_cast<const char*>(input_.data()) + index_;
    Number number;
    if (integer) {
        std::uint64_t magnitude = 0;
        // The sign is skipped because an unsigned target accepts none; it is applied below.
        const auto [end, error] = std::from_chars(first + (negative ? 1 : 0), last, magnitude);
        if (error == std::errc()) {
            if (!negative) {
                number.kind = Number::Kind::Unsigned;
                number.unsigned_value = magnitude;
                return number;
            }
            // An integer zero has no sign, so `-0` is kept as a float to preserve it.
            if (magnitude == 0) {
                number.kind = Number::Kind::Float;
                number.float_value = -0.0;
                return number;
            }
            // The negative range reaches one further than the positive: a magnitude of
            // 9223372036854775808 is still accepted and gives the smallest signed value.
            if (magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
                number.kind = Number::Kind::Signed;
                // Negating in unsigned arithmetic avoids signed overflow at that limit. For `-5`,
                // 0 - 5 wraps to 2^64 - 5, which converts to -5.
                number.signed_value = static_cast<std::int64_t>(0 - magnitude);
                return number;
            }
        }
    }
    // Integers that fit neither 64-bit form also end up here and may lose digits:
    // `18446744073709551616` is one above the unsigned maximum and becomes a float.
    number.kind = Number::Kind::Float;
    const auto [end, error] = std::from_chars(first, last, number.float_value);
    if (error == std::errc::result_out_of_range) {
        // Overflow fails; underflow reads as zero of its sign.
        const std::string text(first, last);
        // `from_chars` reports overflow and underflow with the same error and leaves the value
        // untouched, so `strtod` tells them apart: `1e400` gives infinity and fails, `-1e-400` is
        // accepted. The copy supplies the terminating null that `strtod` needs.
        const double value = std::strtod(text.c_str(), nullptr);
        if (std::isinf(value)) fail(std::string(kNumberOutOfRange));
        number.float_value = value;
    }
    return number;
}

// Decodes into `scratch_` and returns a view of it, so the text lasts only until the next string
// is read through this reader. Copy it to keep it longer.
std::string_view JsonReader::read_string_at_quote() {
    consume();  // the opening quote
    scratch_.clear();
    while (true) {
        const auto byte = next();
        if (!byte) fail(std::string(kEofString));
        if (*byte == '"') break;
        if (*byte < 0x20) fail(std::string(kControlCharacter));
        if (*byte != '\\') {
            // Bytes of 0x80 and above are taken as they come; whether they form valid UTF-8 is
            // decided once, after the closing quote.
            scratch_ += static_cast<char>(*byte);
            continue;
        }
        const auto escape = next();
        if (!escape) fail(std::string(kEofString));
        switch (*escape) {
            case '"':
            case '\\':
            case '/':
                scratch_ += static_cast<char>(*escape);
                break;
            case 'b':
                scratch_ += '\b';
                break;
            case 'f':
                scratch_ += '\f';
                break;
            case 'n':
                scratch_ += '\n';
                break;
            case 'r':
                scratch_ += '\r';
                break;
            case 't':
                scratch_ += '\t';
                break;
            case 'u': {
                auto hex4 = [&] {
                    std::uint32_t value = 0;
                    for (int i = 0; i < 4; ++i) {
                        const auto digit = next();
                        if (!digit) fail(std::string(kEofString));
                        const int v = hex_value(*digit);
                        if (v < 0) fail(std::string(kInvalidEscape));
                        value = value * 16 + static_cast<std::uint32_t>(v);
                    }
                    return value;
                };
                std::uint32_t code_point = hex4();
                // A low surrogate means something only after a high one, so it cannot come first.
                if (code_point >= 0xDC00 && code_point <= 0xDFFF) fail(std::string(kLoneSurrogate));
                if (code_point >= 0xD800 && code_point <= 0xDBFF) {
                    const auto backslash = peek();
                    if (!backslash || *backslash != '\\') fail(std::string(kUnexpectedEndOfEscape));
                    consume();
                    const auto u = peek();
                    if (!u || *u != 'u') fail(std::string(kUnexpectedEndOfEscape));
                    consume();
                    const std::uint32_t low = hex4();
                    if (low < 0xDC00 || low > 0xDFFF) fail(std::string(kLoneSurrogate));
                    code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
                }
                append_utf8(scratch_, code_point);
                break;
            }
            default:
                fail(std::string(kInvalidEscape));
        }
    }
    // Runs on the decoded text, so raw bytes and decoded escapes are checked together.
    if (!utf8::validate(scratch_).has_value()) fail(std::string(kInvalidCodePoint));
    return scratch_;
}

std::string_view JsonReader::read_string(std::string_view expected) {
    // `type_mismatch` does not return, so the quote is certain to be peeked on the next line.
    if (value_start() != '"') type_mismatch(expected);
    return read_string_at_quote();
}

Number JsonReader::read_number_value(std::string_view expected) {
    const std::uint8_t byte = value_start();
    // A leading `+` or `.` is not accepted as the start of a number.
    if (byte != '-' && !is_digit(byte)) type_mismatch(expected);
    return parse_number();
}

bool JsonReader::read_bool() {
    const std::uint8_t byte = value_start();
    if (byte == 't') {
        consume();
        parse_literal("rue");
        return true;
    }
    if (byte == 'f') {
        consume();
        parse_literal("alse");
        return false;
    }
    type_mismatch("a boolean");
}

void JsonReader::read_null_or_fail(std::string_view expected) {
    if (value_start() != 'n') type_mismatch(expected);
    consume();
    parse_literal("ull");
}

// Builds the error for a well-formed value of the wrong type, and always ends by throwing. Scalars
// are read in full so that the message can show them; a malformed one therefore raises its own
// syntax error first, as `trux` gives `expected ident`. Arrays and objects are only named, not
// read.
void JsonReader::type_mismatch(std::string_view expected) {
    const std::uint8_t byte = value_start();
    std::string found;
    switch (byte) {
        case 'n':
            consume();
            parse_literal("ull");
            found = "null";
            break;
        case 't':
            consume();
            parse_literal("rue");
            found = "boolean `true`";
            break;
        case 'f':
            consume();
            parse_literal("alse");
            found = "boolean `false`";
            break;
        case '"':
            // The quoted text is built from `scratch_`, so any view returned by an earlier string
            // read is overwritten here.
            found = "string " + velor_utils::format::quoted(read_string_at_quote());
            break;
        case '[':
            found = "sequence";
            break;
        case '{':
            found = "map";
            break;
        default:
            if (byte == '-' || is_digit(byte)) {
                found = describe_number(parse_number());
            } else {
                fail(std::string(kExpectedValue));
            }
    }
    fail("invalid type: " + found + ", expected " + std::string(expected));
}

// Moves past a string without storing it, leaving `scratch_` alone. Control characters and the
// form of escapes are checked as in `read_string_at_quote`, but surrogate pairing and UTF-8 are
// not, so a skipped string can pass where a decoded one would fail.
void JsonReader::skip_string() {
    consume();
    while (true) {
        const auto byte = next();
        if (!byte) fail(std::string(kEofString));
        if (*byte == '"') return;
        if (*byte < 0x20) fail(std::string(kControlCharacter));
        if (*byte != '\\') continue;
        const auto escape = next();
        if (!escape) fail(std::string(kEofString));
        switch (*escape) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                break;
            case 'u':
                for (int i = 0; i < 4; ++i) {
                    const auto digit = next();
                    if (!digit) fail(std::string(kEofString));
                    if (hex_value(*digit) < 0) fail(std::string(kInvalidEscape));
                }
                break;
            default:
                fail(std::string(kInvalidEscape));
        }
    }
}

// Checks the grammar of the number at the peeked '-' or digit and moves past
// it; true when it has neither fraction nor exponent.
bool JsonReader::scan_number() {
    // After the optional minus a digit is required, so a lone `-` fails.
    if (*peek() == '-') consume();
    auto digit_or_fail = [&] {
        const auto byte = next();
        if (!byte) fail(std::string(kEofValue));
        if (!is_digit(*byte)) fail(std::string(kInvalidNumber));
        return *byte;
    };
    auto more_digits = [&] {
        while (true) {
            const auto byte = peek();
            if (!byte || !is_digit(*byte)) break;
            consume();
        }
    };
    const std::uint8_t lead = digit_or_fail();
    // A leading zero must stand alone before any fraction or exponent: `0.5` and `0e1` pass, `01`
    // fails.
    if (lead == '0') {
        const auto after = peek();
        if (after && is_digit(*after)) fail(std::string(kInvalidNumber));
    } else {
        more_digits();
    }
    bool integer = true;
    if (const auto byte = peek(); byte && *byte == '.') {
        integer = false;
        consume();
        // One digit is required after the point, and likewise after the exponent and its sign, so
        // `1.` and `1e+` fail.
        digit_or_fail();
        more_digits();
    }
    if (const auto byte = peek(); byte && (*byte == 'e' || *byte == 'E')) {
        integer = false;
        consume();
        if (const auto sign = peek(); sign && (*sign == '+' || *sign == '-')) consume();
        digit_or_fail();
        more_digits();
    }
    return integer;
}

// After a value inside an open container: true when it closes here, false
// after the comma that leads to the next member (both consumed).
bool JsonReader::closed_or_comma(std::uint8_t close, std::string_view eof, std::string_view missing_comma) {
    const auto byte = skip_whitespace();
    if (!byte) fail(std::string(eof));
    if (*byte != close && *byte != ',') fail(std::string(missing_comma));
    // Both outcomes consume the byte, unlike `next_member`, which leaves the closing bracket for
    // its caller.
    consume();
    return *byte == close;
}

// Counts ahead and then rewinds, so the caller can still read the elements. Call it after the
// opening bracket and before the first element. Elements are counted at this level only: `1, [2,
// 3], 4]` gives 3. A syntax fault gives no count instead of an error.
std::optional<std::size_t> JsonReader::count_array_elements() {
    const std::size_t index = index_;
    const bool peeked = peeked_;
    const std::uint64_t line = line_;
    const std::uint64_t column = column_;
    std::optional<std::size_t> count = 0;
    try {
        bool first = true;
        while (next_array_element(first)) {
            skip_value();
            ++*count;
        }
    } catch (ReadError&) {
        // The array is read as it comes, which meets the same fault in its place.
        count.reset();
    }
    // All four go back together; restoring the index without the flag and position would count the
    // current byte twice or not at all. The budget needs no restoring, as skipping spends none.
    index_ = index, peeked_ = peeked, line_ = line, column_ = column;
    return count;
}

// Iterative: nesting is limited by memory only, and uses no budget.
void JsonReader::skip_value() {
    // One entry per container still open, innermost last. It replaces the call stack and tells
    // which separator, closing bracket and message apply next.
    std::vector<std::uint8_t> open;  // '[' or '{'
    // Consumes an opening bracket: the first byte inside (left peeked), or
    // nothing when the container is empty (its closing bracket consumed too).
    auto open_container = [&](std::uint8_t close, std::string_view eof) -> std::optional<std::uint8_t> {
        consume();
        const auto after = skip_whitespace();
        if (!after) fail(std::string(eof));
        if (*after != close) return after;
        consume();
        return std::nullopt;
    };
    // The loop has two states: a value is due, or one has just ended and a separator or closing
    // bracket is due.
    bool expect_value = true;
    while (true) {
        if (expect_value) {
            const std::uint8_t byte = value_start();
            switch (byte) {
                case 'n':
                    consume();
                    parse_literal("ull");
                    break;
                case 't':
                    consume();
                    parse_literal("rue");
                    break;
                case 'f':
                    consume();
                    parse_literal("alse");
                    break;
                case '"':
                    skip_string();
                    break;
                case '[':
                    // An empty array is already a finished value, so it breaks out to the step
                    // after a value. Otherwise it is pushed and the loop goes on to its first
                    // element.
                    if (!open_container(']', kEofList)) break;
                    open.push_back('[');
                    continue;
                case '{': {
                    const auto after = open_container('}', kEofObject);
                    if (!after) break;
                    if (*after != '"') fail(std::string(kKeyMustBeString));
                    // The key and colon are consumed before the push, so inside an object, too,
                    // the loop next meets a plain value.
                    skip_string();
                    expect_colon();
                    open.push_back('{');
                    continue;
                }
                default:
                    if (byte == '-' || is_digit(byte)) {
                        scan_number();
                    } else {
                        fail(std::string(kExpectedValue));
                    }
            }
            expect_value = false;
        }
        // Nothing is open any more, so the value the caller wanted skipped has ended; the bytes
        // after it are untouched.
        if (open.empty()) return;
        // After a value inside an open container: a separator or the end.
        const bool in_list = open.back() == '[';
        if (closed_or_comma(in_list ? ']' : '}', in_list ? kEofList : kEofObject,
                            in_list ? kExpectedListCommaOrEnd : kExpectedObjectCommaOrEnd)) {
            // The closed container is itself a finished value of the one around it, so
            // `expect_value` stays false. In `[[1]]` the second `]` is thus handled by the next
            // pass.
            open.pop_back();
            continue;
        }
        if (in_list) {
            const auto after = skip_whitespace();
            if (after && *after == ']') fail(std::string(kExpectedValue));
        } else {
            // After a comma in an object, the next key and its colon are taken here, as the
            // opening step did for the first key.
            const auto key = skip_whitespace();
            if (!key) fail(std::string(kEofValue));
            if (*key != '"') fail(std::string(kKeyMustBeString));
            skip_string();
            expect_colon();
        }
        expect_value = true;
    }
}

// Call this once the top-level value is read: whitespace may follow it, but a second value as in
// `1 2` is an error.
void JsonReader::finish() {
    const auto byte = skip_whitespace();
    if (byte) fail(std::string(kTrailingCharacters));
}

std::string JsonReader::failure_text(ReadError error) const {
    // The error is a local copy, so giving it a position does not alter the caller's.
    place(error);
    return error.message + " at line " + std::to_string(error.line) + " column " + std::to_string(error.column);
}

// Collects up to nine numbers and leaves it to `linear_transform_from` to interpret them by their
// count. `out` is assigned only after that succeeds, so a failed read leaves it unchanged.
void read_linear_transform(JsonReader& reader, korvane_scene_descriptor::tools::affine_trans::LinearTransform& out) {
    using korvane_scene_descriptor::tools::affine_trans::kLinearExpectation;
    std::array<float, 9> values{};
    std::size_t count = 0;
    read_sequence(reader, kLinearExpectation, [&] {
        // Tested before the store, because a tenth element would be written past the end of
        // `values`.
        if (count == 9) {
            JsonReader::fail_data("invalid length 10, expected " + std::string(kLinearExpectation));
        }
        read(reader, values[count++]);
    });
    // The count is passed along because unread entries are zero and cannot be told from zeros in
    // the input.
    out = kvr_loader::detail::linear_transform_from(values, count,
                                                    [&](std::string message) { reader.fail(std::move(message)); });
}

}  // namespace kvr_loader::json
