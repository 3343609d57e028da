#pragma once
// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates,
// nothing above U+10FFFF. Every reader of outside text checks with these.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "velor_utils/result.hpp"

namespace velor_utils::utf8 {

// The sequence starting at `at`: either a whole valid character, or the
// maximal subpart of an invalid one (at least one byte), which is what a
// lossy decoder replaces by one U+FFFD.
struct Sequence {
    std::size_t length = 0;
    bool valid = false;
    bool truncated = false;  // invalid because the text ends inside it
};
Sequence sequence_at(std::string_view bytes, std::size_t at);

// The index of the first byte that does not start a valid character.
std::optional<std::size_t> first_invalid(std::string_view bytes);
inline bool is_valid(std::string_view bytes) { return !first_invalid(bytes).has_value(); }

// The text with each maximal invalid subpart replaced by U+FFFD.
std::string to_lossy(std::string_view bytes);

// Each byte as the character whose code point is its value (ISO 8859-1):
// bytes of unknown encoding shown so that every byte can be told apart.
std::string from_latin1(std::string_view bytes);

// The first bad sequence: its position and length (its maximal valid prefix).
struct Utf8Error {
    std::size_t valid_up_to = 0;              // index of the first bad byte
    std::optional<std::size_t> error_length;  // none: the text ends inside a sequence
};

Result<void, Utf8Error> validate(std::string_view bytes);

// "invalid utf-8 sequence of {} bytes from index {}" or
// "incomplete utf-8 byte sequence from index {}".
std::string describe(const Utf8Error& error);

}  // namespace velor_utils::utf8
