/*
 * Checks and repairs UTF-8 held in byte strings, and converts Latin-1 to it. sequence_at judges
 * the bytes at one position by the lead byte's rules; first_invalid, to_lossy and validate go
 * through it, so they agree on what is valid and on how many bytes a bad sequence spans. describe
 * words the error that validate returns.
 */
#include "velor_utils/utf8.hpp"

#include <cstdint>
#include <cstring>

#include <fmt/format.h>

namespace velor_utils::utf8 {

namespace {

constexpr const char kInvalidSequence[] = "invalid utf-8 sequence of {} bytes from index {}";
constexpr const char kIncompleteSequence[] = "incomplete utf-8 byte sequence from index {}";

// A lead byte's sequence length (0: not a lead byte) and the range its second
// byte must fall in, which is where overlong forms, surrogates and code
// points above U+10FFFF are excluded.
struct Lead {
    std::size_t length;
    unsigned char second_min;
    unsigned char second_max;
};

Lead lead_of(unsigned char lead) {
    if (lead < 0x80) return {1, 0, 0};
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if (lead == 0xED) return {3, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    // Continuation bytes (0x80 to 0xBF), 0xC0 and 0xC1, which could start only overlong forms, and
    // 0xF5 upwards cannot begin a sequence.
    return {0, 0, 0};
}

}  // namespace

// Needs at < bytes.size(). For a bad sequence the length covers the bytes that did fit, at least
// 1, so a caller that adds it always moves on. E2 82 at the end of the text gives length 2 and
// truncated; E2 28 gives length 1 and leaves the 28 to be read next.
Sequence sequence_at(std::string_view bytes, std::size_t at) {
    const Lead lead = lead_of(static_cast<unsigned char>(bytes[at]));
    if (lead.length == 0) return {1, false};
    std::size_t taken = 1;
    while (taken < lead.length && at + taken < bytes.size()) {
        const auto next = static_cast<unsigned char>(bytes[at + taken]);
        const bool fits = taken == 1 ? next >= lead.second_min && next <= lead.second_max : next >= 0x80 && next <= 0xBF;
        if (!fits) break;
        ++taken;
    }
    const bool valid = taken == lead.length;
    return {taken, valid, !valid && at + taken == bytes.size()};
}

std::optional<std::size_t> first_invalid(std::string_view bytes) {
    std::size_t at = 0;
    // ASCII runs eight bytes at a time.
    for (std::uint64_t word; bytes.size() - at >= 8; at += 8) {
        std::memcpy(&word, bytes.data() + at, 8);
        // A set top bit marks a non-ASCII byte somewhere in these eight; the loop below finds it
        // and handles the rest of the text without coming back here.
        if (word & 0x8080808080808080ull) break;
    }
    while (at < bytes.size()) {
        if (static_cast<unsigned char>(bytes[at]) < 0x80) {
            ++at;
            continue;
        }
        const Sequence sequence = sequence_at(bytes, at);
        if (!sequence.valid) return at;
        at += sequence.length;
    }
    return std::nullopt;
}

std::string to_lossy(std::string_view bytes) {
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string text;
    text.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const Sequence sequence = sequence_at(bytes, at);
        if (sequence.valid) {
            text.append(bytes.substr(at, sequence.length));
        } else {
            // One U+FFFD stands for a whole bad sequence, not for each of its bytes: a cut-off E2
            // 82 gives a single mark.
            text += kReplacement;
        }
        at += sequence.length;
    }
    return text;
}

std::string from_latin1(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (value < 0x80) {
            text += byte;
        } else {
            // Latin-1 values equal their code points, so 0x80 to 0xFF take two bytes: 0xE9 becomes
            // 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
            text += static_cast<char>(0xC0 | (value >> 6));
            text += static_cast<char>(0x80 | (value & 0x3F));
        }
    }
    return text;
}

Result<void, Utf8Error> validate(std::string_view text) {
    const std::optional<std::size_t> at = first_invalid(text);
    if (!at) return {};
    const Sequence sequence = sequence_at(text, *at);
    // An absent length says that the text ended inside a character, which more bytes could still
    // complete; describe picks its message by it.
    if (sequence.truncated) return error(Utf8Error{*at, std::nullopt});
    return error(Utf8Error{*at, sequence.length});
}

std::string describe(const Utf8Error& error) {
    if (error.error_length) return fmt::format(kInvalidSequence, *error.error_length, error.valid_up_to);
    return fmt::format(kIncompleteSequence, error.valid_up_to);
}

}  // namespace velor_utils::utf8
