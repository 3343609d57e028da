/*
 * Finds the first break in a text's UTF-8 and words it for error messages; describe picks its
 * wording by whether validate recorded a length for the bad sequence.
 */
#include "kvr_loader/utf8.hpp"

#include <fmt/format.h>

#include "velor_utils/utf8.hpp"

namespace kvr_loader::utf8 {
namespace {

constexpr const char kInvalidSequence[] = "invalid utf-8 sequence of {} bytes from index {}";
constexpr const char kIncompleteSequence[] = "incomplete utf-8 byte sequence from index {}";

}  // namespace

velor_utils::Result<void, Utf8Error> validate(std::string_view text) {
    const std::optional<std::size_t> at = velor_utils::utf8::first_invalid(text);
    if (!at) return {};
    const velor_utils::utf8::Sequence sequence = velor_utils::utf8::sequence_at(text, *at);
    // No length is recorded when the text ends inside a sequence, since further bytes could still
    // have completed it.
    if (sequence.truncated) return velor_utils::error(Utf8Error{*at, std::nullopt});
    return velor_utils::error(Utf8Error{*at, sequence.length});
}

std::string describe(const Utf8Error& error) {
    if (error.error_length) return fmt::format(kInvalidSequence, *error.error_length, error.valid_up_to);
    return fmt::format(kIncompleteSequence, error.valid_up_to);
}

}  // namespace kvr_loader::utf8
