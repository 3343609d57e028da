#include "kvr_loader/utf8.hpp"

#include <fmt/format.h>

namespace kvr_loader::utf8 {
namespace {

constexpr const char kInvalidSequence[] = "invalid utf-8 sequence of {} bytes from index {}";
constexpr const char kIncompleteSequence[] = "incomplete utf-8 byte sequence from index {}";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

velor_utils::Result<void, Utf8Error> validate(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char first = bytes[i];
        if (first < 0x80) {
            ++i;
            continue;
        }
        std::size_t width = 0;
        if (first >= 0xC2 && first <= 0xDF) width = 2;
        if (first >= 0xE0 && first <= 0xEF) width = 3;
        if (first >= 0xF0 && first <= 0xF4) width = 4;
        if (width == 0) return velor_utils::error(Utf8Error{i, 1});
        // The second byte's range depends on the first (no overlong forms,
        // no surrogates, nothing above U+10FFFF).
        unsigned char low = 0x80, high = 0xBF;
        if (first == 0xE0) low = 0xA0;
        if (first == 0xED) high = 0x9F;
        if (first == 0xF0) low = 0x90;
        if (first == 0xF4) high = 0x8F;
        for (std::size_t k = 1; k < width; ++k) {
            if (i + k >= size) return velor_utils::error(Utf8Error{i, std::nullopt});
            const unsigned char byte = bytes[i + k];
            const bool ok = k == 1 ? (byte >= low && byte <= high) : continuation(byte);
            if (!ok) return velor_utils::error(Utf8Error{i, k});
        }
        i += width;
    }
    return {};
}

std::string describe(const Utf8Error& error) {
    if (error.error_length) return fmt::format(kInvalidSequence, *error.error_length, error.valid_up_to);
    return fmt::format(kIncompleteSequence, error.valid_up_to);
}

std::string to_lossy(std::string_view bytes) {
    std::string out;
    while (true) {
        const auto valid = validate(bytes);
        if (valid) {
            out += bytes;
            return out;
        }
        out += bytes.substr(0, valid.error().valid_up_to);
        out += kReplacement;
        const std::size_t skip = valid.error().error_length.value_or(bytes.size() - valid.error().valid_up_to);
        bytes.remove_prefix(valid.error().valid_up_to + skip);
    }
}

}  // namespace kvr_loader::utf8
